#include "platform/machine_lock.h"

#include "platform/error.h"
#include "platform/text_codec.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ruvelta {

namespace {

// An abstract socket name lives as long as a socket is bound to it and leaves no file behind: the kernel frees it
// when its holder closes it or ends, whatever the way.
Error cannotTake(const std::u16string& name, int code)
{
    return Error(u"The lock \"" + name + u"\" that keeps two sessions from sending at once cannot be taken. "
                 + fromUtf8(std::strerror(code)));
}

}  // namespace

std::optional<MachineLock> MachineLock::tryTake(const std::u16string& name)
{
    const std::string id = toUtf8(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (id.empty() || id.size() + 1 > sizeof address.sun_path)
        throw cannotTake(name, ENAMETOOLONG);
    std::memcpy(address.sun_path + 1, id.data(), id.size());  // sun_path[0] stays 0: the abstract namespace
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw cannotTake(name, errno);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return MachineLock(Held(new int(socket), [](void* held) {
            const int* bound = static_cast<int*>(held);
            ::close(*bound);
            delete bound;
        }));
    const int failure = errno;
    ::close(socket);
    if (failure == EADDRINUSE)
        return std::nullopt;
    throw cannotTake(name, failure);
}

}  // namespace ruvelta
