#include "platform/system_info.h"

#include "platform/text_codec.h"

#include <cerrno>
#include <csignal>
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

unsigned long currentProcessNumber()
{
    return static_cast<unsigned long>(::getpid());
}

bool processIsRunning(unsigned long process)
{
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

std::u16string systemVersion()
{
    utsname names{};
    if (::uname(&names) != 0)
        return u"?";
    return fromUtf8(std::string(names.sysname) + " " + names.release);
}

}  // namespace ruvelta
