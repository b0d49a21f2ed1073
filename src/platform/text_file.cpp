#include "platform/text_file.h"

#include "platform/file_system.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Cuts the bytes of a text file into lines as they are read, so that a large file is held only a piece at a time.
// In the 8-bit encodings a CR, LF or NUL byte is always that character, so the bytes are cut into lines first and
// each line decoded on its own. A UTF-16 file is rare (none comes from Kredanto or the server) and decoded whole.
class LineReader {
public:
    using OnPiece = std::function<void(std::u16string_view, bool)>;

    explicit LineReader(const OnPiece& onPiece) : onPiece_(onPiece) {}

    // False once a NUL has ended the text: the rest is not read.
    bool take(std::string_view bytes)
    {
        if (encoding_ == Encoding::Unknown) {
            head_.append(bytes);
            if (head_.size() < kLongestMark)
                return true;
            return takeAfterMark();
        }
        return takeBytes(bytes);
    }

    void finish()
    {
        if (encoding_ == Encoding::Unknown)
            takeAfterMark();
        if (encoding_ == Encoding::Utf16) {
            forEachLine(std::u16string_view(decodeTextFile(whole_)),
                        [this](std::u16string_view line) { onPiece_(line, true); });
        } else if (!line_.empty() || linePassedOn_) {
            endLine();  // the last line, without a line end, even when all its bytes went on in pieces already
        }
    }

private:
    enum class Encoding { Unknown, Utf8, Ansi, Utf16 };
    static constexpr std::size_t kLongestMark = 3;

    bool takeAfterMark()
    {
        std::string_view head = head_;
        if (head.starts_with("\xEF\xBB\xBF")) {
            encoding_ = Encoding::Utf8;
            head.remove_prefix(3);
        } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
            encoding_ = Encoding::Utf16;
        } else {
            encoding_ = Encoding::Ansi;
        }
        const bool more = takeBytes(head);
        head_ = {};
        return more;
    }

    bool takeBytes(std::string_view bytes)
    {
        if (encoding_ == Encoding::Utf16) {
            whole_.append(bytes);
            return true;
        }
        if (const auto nul = bytes.find('\0'); nul != bytes.npos) {
            bytes = bytes.substr(0, nul);
            ended_ = true;
        }
        std::size_t start = 0;
        if (afterCr_ && !bytes.empty()) {
            afterCr_ = false;
            if (bytes.front() == '\n')
                start = 1;  // the LF of a CR LF cut between two pieces
        }
        for (std::size_t i = start; i < bytes.size(); ++i) {
            if (bytes[i] != '\r' && bytes[i] != '\n')
                continue;
            line_.append(bytes.substr(start, i - start));
            endLine();
            if (bytes[i] == '\r' && i + 1 == bytes.size())
                afterCr_ = true;
            else if (bytes[i] == '\r' && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        line_.append(bytes.substr(start));
        passOnLongLine();
        return !ended_;
    }

    void endLine()
    {
        forEachPiece(
            line_, [this](std::string_view piece) { return decode(piece); }, onPiece_);
        line_.clear();
        searchedFrom_ = 0;
        linePassedOn_ = false;
    }

    // A line longer than a piece goes on in pieces before its end is read, each cut just after a byte below 0x40.
    void passOnLongLine()
    {
        while (line_.size() > kPieceBytes) {
            const auto low =
                std::find_if(line_.begin() + static_cast<std::ptrdiff_t>(std::max(kPieceBytes - 1, searchedFrom_)),
                             line_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x40; });
            if (low == line_.end()) {
                searchedFrom_ = line_.size();
                return;
            }
            const std::size_t cut = static_cast<std::size_t>(low - line_.begin()) + 1;
            onPiece_(decode(std::string_view(line_).substr(0, cut)), false);
            line_.erase(0, cut);
            searchedFrom_ = 0;
            linePassedOn_ = true;
        }
    }

    std::u16string decode(std::string_view bytes) const
    {
        return encoding_ == Encoding::Utf8 ? fromUtf8(bytes) : fromAnsi(bytes);
    }

    const OnPiece& onPiece_;
    Encoding encoding_ = Encoding::Unknown;
    std::string head_;              // the first bytes, until it is known whether they are a byte-order mark
    std::string whole_;             // a UTF-16 file
    std::string line_;              // the bytes of the line being read, not passed on yet
    std::size_t searchedFrom_ = 0;  // line_ holds no byte below 0x40 from kPieceBytes - 1 up to here
    bool linePassedOn_ = false;     // part of the line being read went on already
    bool afterCr_ = false;          // the last byte taken was a CR
    bool ended_ = false;            // a NUL ended the text
};

}  // namespace

void forEachTextLinePiece(const std::u16string& path,
                          const std::function<void(std::u16string_view, bool endsLine)>& onPiece)
{
    LineReader reader(onPiece);
    readFileInPieces(path, [&reader](std::string_view bytes) { return reader.take(bytes); });
    reader.finish();
}

bool holdsNoLine(const std::u16string& path)
{
    bool line = false;
    const LineReader::OnPiece sawLine = [&line](std::u16string_view, bool) { line = true; };
    LineReader reader(sawLine);
    readFileInPieces(path, [&](std::string_view bytes) { return reader.take(bytes) && !line; });
    if (!line)
        reader.finish();
    return !line;
}

namespace {

// Whether a file whose first bytes are head and last bytes (two at most) are tail ends in a line with no line end.
bool openAtEnd(std::string_view head, std::string_view tail, std::uint64_t size)
{
    const bool utf16 = head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF");
    const std::uint64_t mark = head.starts_with("\xEF\xBB\xBF") ? 3 : utf16 ? 2 : 0;
    if (size <= mark)
        return false;  // no line at all
    if (!utf16)
        return tail.back() != '\r' && tail.back() != '\n';
    if (size % 2 != 0)
        return true;  // cut inside a character
    const bool littleEndian = head.starts_with("\xFF\xFE");
    const char low = littleEndian ? tail[0] : tail[1];
    const char high = littleEndian ? tail[1] : tail[0];
    return high != '\0' || (low != '\r' && low != '\n');
}

}  // namespace

bool lastLineIsOpen(std::string_view bytes)
{
    return openAtEnd(bytes.substr(0, 3), bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 2)),
                     bytes.size());
}

bool lastLineIsOpen(const std::u16string& path)
{
    std::string head, tail;
    std::uint64_t size = 0;
    readFileInPieces(
        path,
        [&](std::string_view bytes) {
            head.append(bytes.substr(0, 3 - std::min<std::size_t>(head.size(), 3)));
            tail.append(bytes);
            tail.erase(0, tail.size() - std::min<std::size_t>(tail.size(), 2));
            size += bytes.size();
            return true;
        },
        OtherWriters::Allowed);
    return openAtEnd(head, tail, size);
}

Lines textLines(std::string_view bytes)
{
    Lines lines;
    std::u16string line;
    const LineReader::OnPiece onPiece = [&](std::u16string_view piece, bool endsLine) {
        line.append(piece);
        if (endsLine)
            lines.push_back(std::exchange(line, {}));
    };
    LineReader reader(onPiece);
    reader.take(bytes);
    reader.finish();
    return lines;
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
