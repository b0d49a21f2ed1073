// The settings file: any bytes give either records or the program's own error, and records, with the keys that
// could not be unprotected, read back unchanged after they are written.

#include "fuzz_property.h"
#include "platform/error.h"
#include "settings/settings_file.h"

using namespace ruvelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SettingsFileContent content;
    try {
        content = decodeSettingsFile(fuzz::bytesOf(data, size));
    } catch (const Error&) {
        return 0;  // the unreadable-file error, with its sentence
    }
    // Any other exception escapes and ends the run: the start would fail with a raw library message.
    const SettingsFileContent again = decodeSettingsFile(encodeSettingsFile(content.records, content.sealedKeys));
    fuzz::require(again.records == content.records, "records change when written back");
    fuzz::require(again.sealedKeys == content.sealedKeys, "keys that could not be read change when written back");
    return 0;
}
