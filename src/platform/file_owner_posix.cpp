#include "platform/file_owner.h"

#include "platform/text_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace ruvelta {

namespace {

std::u16string unixUserSid(uid_t user)
{
    return fromAscii("S-1-22-1-" + std::to_string(user));
}

}  // namespace

std::optional<std::u16string> fileOwnerSid(const std::u16string& path)
{
    struct stat status {};
    if (::stat(toUtf8(path).c_str(), &status) != 0)
        return std::nullopt;
    return unixUserSid(status.st_uid);
}

std::u16string currentUserSid()
{
    return unixUserSid(::geteuid());
}

}  // namespace ruvelta
