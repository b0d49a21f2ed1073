#include "platform/system_info.h"

#include "platform/text_codec.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

namespace ruvelta {

std::u16string currentUserName()
{
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_name ? fromUtf8(user->pw_name) : u"?";
}

unsigned long currentSessionNumber()
{
    return static_cast<unsigned long>(::getsid(0));
}

std::u16string systemVersion()
{
    utsname names{};
    if (::uname(&names) != 0)
        return u"?";
    return fromUtf8(std::string(names.sysname) + " " + names.release);
}

}  // namespace ruvelta
