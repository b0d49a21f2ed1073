/*
 * Keeps an on/off choice as a one-line file. Loading compares the first line with the same
 * constant that saving writes, so both sides must change together; whatever does not match exactly
 * reads as off.
 */
#include "settings/auto_send_choice.h"

#include "platform/error.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvelta {

namespace {

constexpr std::string_view kOn = "EnvioAutomatico=1";
constexpr std::string_view kOff = "EnvioAutomatico=0";
// Far more than the one line, little enough that a stray large file is never read whole.
constexpr std::uint64_t kLongestFile = 256;

}  // namespace

bool loadAutoSendChoice(const std::u16string& path)
{
    // The size is checked before reading, so an oversized file is turned down unread.
    const std::optional<FileStamp> stamp = fileStamp(path);
    if (!stamp || stamp->size > kLongestFile)
        return false;
    std::string text;
    try {
        text = readWholeFile(path, OtherWriters::Allowed);
    } catch (const Error&) {
        return false;
    }
    // Without a line end find_first_of gives npos, and substr then takes the whole text.
    const std::string_view firstLine = std::string_view(text).substr(0, text.find_first_of("\r\n"));
    return firstLine == kOn;
}

std::string autoSendChoiceText(bool on)
{
    return std::string(on ? kOn : kOff) + "\r\n";
}

void saveAutoSendChoice(const std::u16string& path, bool on)
{
    replaceFile(path, autoSendChoiceText(on));
}

}  // namespace ruvelta
