#pragma once
// The program's text as the Windows API takes it, and back (Windows only). wchar_t is 16 bits there, so UTF-16 text
// is the API's text as it is: a pointer may be read as the other kind, and a copy changes no code unit.

#include "platform/text_codec.h"

#include <string>
#include <string_view>

namespace ruvelta {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wchar_t is UTF-16");

// The same characters, seen as the API's.
inline const wchar_t* asWide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

inline wchar_t* asWide(char16_t* text)
{
    return reinterpret_cast<wchar_t*>(text);
}

// Valid while the string lives unchanged, as its c_str() is.
inline const wchar_t* asWide(const std::u16string& text)
{
    return asWide(text.c_str());
}

// The same characters, seen as the program's.
inline const char16_t* asUtf16(const wchar_t* text)
{
    return reinterpret_cast<const char16_t*>(text);
}

inline std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

inline std::u16string utf16(std::wstring_view text)
{
    return std::u16string(text.begin(), text.end());
}

inline std::wstring toWide(std::string_view utf8)
{
    return wide(fromUtf8(utf8));
}

}  // namespace ruvelta
