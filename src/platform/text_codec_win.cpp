/*
 * Converts through the system's ANSI code page, calling Windows twice each way: once to measure
 * the result, once to fill a string of that size.
 */
#include "platform/text_codec.h"

#include "platform/wide_text_win.h"

#include <windows.h>

namespace ruvelta {

std::u16string fromAnsi(std::string_view bytes)
{
    // Windows treats a length of zero as an error, so empty input is answered here.
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, asWide(text.data()), length);
    return text;
}

std::string toAnsi(std::u16string_view text)
{
    if (text.empty())
        return {};
    const wchar_t* units = asWide(text.data());
    const int size = static_cast<int>(text.size());
    // The explicit input length means no terminator is counted or written.
    const int length = WideCharToMultiByte(CP_ACP, 0, units, size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, units, size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace ruvelta
