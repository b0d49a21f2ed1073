/*
 * Holds each message as UTF-16 for display and as UTF-8 for what(), converted once so that the
 * pointer what() returns lives as long as the exception.
 */
#include "platform/error.h"

#include "platform/text_codec.h"

namespace ruvelta {

// message_ is declared before utf8_, so it is already filled when toUtf8 reads it.
Error::Error(std::u16string message) : message_(std::move(message)), utf8_(toUtf8(message_))
{}

std::u16string messageOf(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure))
        return error->message();
    return fromUtf8(failure.what());
}

Error cannotOpenFile(const std::u16string& path, const std::u16string& reason)
{
    return Error(u"Cannot open file \"" + path + u"\". " + reason);
}

Error cannotCreateFile(const std::u16string& path, const std::u16string& reason)
{
    return Error(u"Cannot create file \"" + path + u"\". " + reason);
}

}  // namespace ruvelta
