#include "platform/text_file.h"

#include "platform/file_system.h"
#include "platform/text_codec.h"

#include <utility>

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

namespace {

// Decoded pieces of an 8-bit line are cut just after a byte below 0x40: in UTF-8 and in every ANSI code page,
// double-byte ones included, such a byte is a character of its own, so each piece decodes the same on its own.
constexpr std::size_t kPieceBytes = 64 * 1024;

template <typename Decode>
void forEachPiece(std::string_view line, Decode decode, const std::function<void(std::u16string_view, bool)>& onPiece)
{
    do {
        std::size_t cut = line.size();
        if (cut > kPieceBytes) {
            cut = kPieceBytes;
            while (cut < line.size() && static_cast<unsigned char>(line[cut - 1]) >= 0x40)
                ++cut;
        }
        onPiece(decode(line.substr(0, cut)), cut == line.size());
        line.remove_prefix(cut);
    } while (!line.empty());
}

}  // namespace

void forEachTextLinePiece(const std::u16string& path,
                          const std::function<void(std::u16string_view, bool endsLine)>& onPiece)
{
    const std::string bytes = readWholeFile(path);
    const std::string_view view = bytes;
    // In the 8-bit encodings a CR, LF or NUL byte is always that character, so the bytes are cut into lines first
    // and each line decoded on its own: a large file is never held as one decoded text.
    const bool utf8 = view.starts_with("\xEF\xBB\xBF");
    if (!utf8 && (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF"))) {
        forEachLine(std::u16string_view(decodeTextFile(view)), [&](std::u16string_view line) { onPiece(line, true); });
        return;
    }
    const auto decode = [utf8](std::string_view piece) { return utf8 ? fromUtf8(piece) : fromAnsi(piece); };
    forEachLine(utf8 ? view.substr(3) : view, [&](std::string_view line) { forEachPiece(line, decode, onPiece); });
}

Lines loadTextLines(const std::u16string& path, const BetweenPieces& betweenPieces)
{
    Lines lines;
    std::u16string line;
    forEachTextLinePiece(path, [&](std::u16string_view piece, bool endsLine) {
        line.append(piece);
        if (endsLine)
            lines.push_back(std::exchange(line, {}));
        if (betweenPieces)
            betweenPieces();
    });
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
