// The receipts file rewrite on any file: no line keeps a separator, the text between them survives (in the code
// page the file is saved in), and a second rewrite changes nothing.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::filesystem::path file = fuzz::writeScratchFile("receipts.txt", bytes);
    const std::u16string path = file.u16string();
    const Lines before = loadTextLines(path);

    AcomodaFileRecibos(path, u";");
    const std::string rewritten = readBytes(file);
    const Lines after = loadTextLines(path);
    for (const std::u16string& line : after)
        fuzz::require(line.find(u';') == std::u16string::npos, "a line still holds a separator");
    fuzz::require(joined(after) == fromAnsi(toAnsi(joined(before, u";"))), "text was lost or added");

    AcomodaFileRecibos(path, u";");
    fuzz::require(readBytes(file) == rewritten, "a second rewrite changed the file");
    std::filesystem::remove(file);
    return 0;
}
