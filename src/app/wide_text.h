#pragma once
// The program's UTF-16 text as the Windows API takes it, and back (wchar_t is 16 bits on Windows).

#include <string>
#include <string_view>

namespace ruvelta {

inline std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

inline std::u16string utf16(std::wstring_view text)
{
    return std::u16string(text.begin(), text.end());
}

}  // namespace ruvelta
