#include "platform/text_file.h"

#include "platform/file_system.h"
#include "platform/text_codec.h"

namespace ruvelta {

namespace {

// Calls onLine with each line of text: lines end at CR LF, a lone CR or a lone LF, and a NUL ends the text.
template <typename Char, typename OnLine>
void forEachLine(std::basic_string_view<Char> text, OnLine onLine)
{
    if (const auto nul = text.find(Char{0}); nul != text.npos)
        text = text.substr(0, nul);

    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != Char{'\r'} && text[i] != Char{'\n'})
            continue;
        onLine(text.substr(start, i - start));
        if (text[i] == Char{'\r'} && i + 1 < text.size() && text[i + 1] == Char{'\n'})
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        onLine(text.substr(start));
}

}  // namespace

Lines splitLines(std::u16string_view text)
{
    Lines lines;
    forEachLine(text, [&](std::u16string_view line) { lines.emplace_back(line); });
    return lines;
}

Lines loadTextLines(const std::u16string& path)
{
    const std::string bytes = readWholeFile(path);
    const std::string_view view = bytes;
    // In the 8-bit encodings a CR, LF or NUL byte is always that character, so the bytes are cut into lines first
    // and each line decoded on its own: a large file is never held as one decoded text beside its lines.
    const bool utf8 = view.starts_with("\xEF\xBB\xBF");
    if (!utf8 && (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")))
        return splitLines(decodeTextFile(view));
    Lines lines;
    forEachLine(utf8 ? view.substr(3) : view,
                [&](std::string_view line) { lines.push_back(utf8 ? fromUtf8(line) : fromAnsi(line)); });
    return lines;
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
