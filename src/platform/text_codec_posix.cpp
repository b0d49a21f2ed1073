#include "platform/text_codec.h"

namespace ruvelta {

// The native build stands in for a Western-European Windows: code page 1252.

std::u16string fromAnsi(std::string_view bytes)
{
    return fromWindows1252(bytes);
}

std::string toAnsi(std::u16string_view text)
{
    return toWindows1252(text);
}

}  // namespace ruvelta
