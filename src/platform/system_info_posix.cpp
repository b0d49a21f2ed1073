#include "platform/system_info.h"

#include "platform/text_codec.h"

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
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

// The 22nd field of /proc/<pid>/stat, in clock ticks since boot; the name in the second field may hold blanks and
// brackets, so the count starts after its last ')'.
std::optional<std::uint64_t> processStartTime(unsigned long process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number)
        if (number == 22)
            return std::stoull(field);
    return std::nullopt;
}

std::u16string systemVersion()
{
    utsname names{};
    if (::uname(&names) != 0)
        return u"?";
    return fromUtf8(std::string(names.sysname) + " " + names.release);
}

}  // namespace ruvelta
