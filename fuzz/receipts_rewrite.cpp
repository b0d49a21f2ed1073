// The receipts file rewrite on any file: the bytes it writes, taken in the code page they are written in, hold no
// separator and the text between them (as that code page holds each piece). The file is written without a byte order mark,
// whatever the text: one whose text begins with "ÿþ", "þÿ" or "ï»¿" therefore begins with the bytes of a mark and is
// read back as such. Every other file reads back as written, and a second rewrite leaves it as it is.

#include "fuzz_property.h"
#include "jobs/sync_jobs.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ruvelta;

namespace {

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string joined(const Lines& lines)
{
    std::u16string text;
    for (const std::u16string& line : lines)
        text += line;
    return text;
}

// The text between the separators as the code page keeps it, each piece on its own: a lone surrogate that ends one
// piece (or line) and one that begins the next are two characters the code page cannot hold, not one pair.
std::u16string piecesInCodePage(const Lines& lines, char16_t separator)
{
    std::u16string text;
    for (const std::u16string_view line : lines) {
        for (std::size_t start = 0;;) {
            const std::size_t end = line.find(separator, start);
            text += fromAnsi(toAnsi(line.substr(start, end == std::u16string_view::npos ? end : end - start)));
            if (end == std::u16string_view::npos)
                break;
            start = end + 1;
        }
    }
    return text;
}

bool beginsWithByteOrderMark(std::string_view bytes)
{
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::filesystem::path file = fuzz::writeScratchFile("receipts.txt", bytes);
    const std::u16string path = file.u16string();
    const Lines before = loadTextLines(path);

    AcomodaFileRecibos(path, u";");
    const std::string rewritten = readBytes(file);
    const Lines written = splitLines(fromAnsi(rewritten));
    for (const std::u16string& line : written)
        fuzz::require(line.find(u';') == std::u16string::npos, "a line still holds a separator");
    fuzz::require(joined(written) == piecesInCodePage(before, u';'), "text was lost or added");

    if (!beginsWithByteOrderMark(rewritten)) {
        fuzz::require(loadTextLines(path) == written, "the file does not read back as written");
        AcomodaFileRecibos(path, u";");
        fuzz::require(readBytes(file) == rewritten, "a second rewrite changed the file");
    }
    std::filesystem::remove(file);
    return 0;
}
