// Loading a text file equals splitting its decoded text, and no loaded line holds a line break or a NUL.

#include "fuzz_property.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"

using namespace ruvelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::filesystem::path file = fuzz::writeScratchFile("text.txt", bytes);
    const Lines loaded = loadTextLines(file.u16string());
    std::filesystem::remove(file);

    fuzz::require(loaded == splitLines(decodeTextFile(bytes)), "loading differs from splitting the decoded text");
    for (const std::u16string& line : loaded)
        fuzz::require(line.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string::npos,
                      "a line holds a line break or a NUL");
    return 0;
}
