#include "platform/text_file.h"

#include "platform/file_system.h"
#include "platform/text_codec.h"

namespace ruvelta {

Lines splitLines(std::u16string_view text)
{
    if (const auto nul = text.find(u'\0'); nul != std::u16string_view::npos)
        text = text.substr(0, nul);

    Lines lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

Lines loadTextLines(const std::u16string& path)
{
    return splitLines(decodeTextFile(readWholeFile(path)));
}

std::string encodeTextLines(const Lines& lines)
{
    std::string bytes;
    for (const auto& line : lines) {
        bytes += toAnsi(line);
        bytes += "\r\n";
    }
    return bytes;
}

void saveTextLines(const std::u16string& path, const Lines& lines)
{
    replaceFile(path, encodeTextLines(lines));
}

}  // namespace ruvelta
