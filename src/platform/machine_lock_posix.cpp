#include "platform/machine_lock.h"

#include "platform/text_codec.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruvelta {

namespace {

MachineLockAttempt unavailable(const std::u16string& path, int code)
{
    return {std::nullopt, MachineLock::Refusal::unavailable,
            u"The lock file \"" + path + u"\" that keeps two sessions from sending at once cannot be used. "
                + fromUtf8(std::strerror(code))};
}

}  // namespace

// flock belongs to the open file, not to the process: a second open in the same process is refused as another
// process would be, and the kernel lets go when the holder closes it or ends, whatever the way.
MachineLockAttempt MachineLock::tryTake(const std::u16string& path)
{
    const int file = ::open(toUtf8(path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return unavailable(path, errno);
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
        return {MachineLock(Held(new int(file),
                                 [](void* held) {
                                     const int* opened = static_cast<int*>(held);
                                     ::close(*opened);
                                     delete opened;
                                 })),
                Refusal::none,
                {}};
    const int failure = errno;
    ::close(file);
    if (failure == EWOULDBLOCK)
        return {std::nullopt, Refusal::heldElsewhere, {}};
    return unavailable(path, failure);
}

}  // namespace ruvelta
