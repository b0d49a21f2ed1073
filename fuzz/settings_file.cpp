// The settings file: any bytes give either records or the program's own error, and records read back unchanged
// after they are written.

#include "fuzz_property.h"
#include "platform/error.h"
#include "settings/settings_file.h"

using namespace ruvelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<SettingsRecord> records;
    try {
        records = decodeSettingsFile(fuzz::bytesOf(data, size)).records;
    } catch (const Error&) {
        return 0;  // the unreadable-file error, with its sentence
    }
    // Any other exception escapes and ends the run: the start would fail with a raw library message.
    fuzz::require(decodeSettingsFile(encodeSettingsFile(records)).records == records, "records change when written back");
    return 0;
}
