// The receipts file rewrite on any file: the bytes it writes, taken in the code page they are written in, hold no
// separator and the text between them (as that code page holds it). The file is written without a byte order mark,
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

std::u16string joined(const Lines& lines, std::u16string_view dropped = {})
{
    std::u16string text;
    for (const std::u16string& line : lines)
        for (const char16_t c : line)
            if (dropped.find(c) == std::u16string_view::npos)
                text += c;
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
    fuzz::require(joined(written) == fromAnsi(toAnsi(joined(before, u";"))), "text was lost or added");

    if (!beginsWithByteOrderMark(rewritten)) {
        fuzz::require(loadTextLines(path) == written, "the file does not read back as written");
        AcomodaFileRecibos(path, u";");
        fuzz::require(readBytes(file) == rewritten, "a second rewrite changed the file");
    }
    std::filesystem::remove(file);
    return 0;
}
