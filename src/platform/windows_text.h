#pragma once
// UTF-8 text as the Windows API takes it.

#include "platform/text_codec.h"

#include <string>
#include <string_view>

namespace ruvelta {

inline std::wstring toWide(std::string_view utf8)
{
    const std::u16string text = fromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

}  // namespace ruvelta
