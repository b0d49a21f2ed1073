/*
 * Formats a moment as local time in one of three fixed patterns, all through one helper.
 */
#include "platform/local_time.h"

#include "platform/text_codec.h"

namespace ruvelta {

namespace {

std::u16string localTimeText(std::time_t when, const char* format)
{
    // Holds the longest result, 19 characters and the terminator, and stays empty when localtime
    // gives null.
    char text[32] = {};
    if (const std::tm* local = std::localtime(&when))
        std::strftime(text, sizeof text, format, local);
    return fromAscii(text);
}

}  // namespace

std::u16string localTimeStamp(std::time_t when)
{
    return localTimeText(when, "%Y%m%d-%H%M%S");
}

std::u16string localDateTime(std::time_t when)
{
    return localTimeText(when, "%Y-%m-%d %H:%M:%S");
}

std::u16string localDate(std::time_t when)
{
    return localTimeText(when, "%Y-%m-%d");
}

}  // namespace ruvelta
