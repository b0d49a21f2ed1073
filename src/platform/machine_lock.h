#pragma once
// A lock that every process of the machine sees, whichever user runs it and in whichever logon session: the jobs
// of two sessions of one desk take it, so that they never send the same outbox at the same time.

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ruvelta {

class MachineLock {
public:
    // Takes the lock of that name when nobody holds it; nothing when another holder has it. A holder that ended
    // without releasing it (a process that was killed) does not keep it. On Windows the lock is a mutex in the
    // Global namespace that users of every session may take; natively an abstract Unix socket bound to the name.
    // Throws Error when the system cannot make the lock. The lock is let go when the object is destroyed.
    static std::optional<MachineLock> tryTake(const std::u16string& name);

private:
    // What the platform holds while the lock is taken, with the way to let it go; releasing it releases the lock.
    using Held = std::unique_ptr<void, void (*)(void*)>;

    explicit MachineLock(Held held) : held_(std::move(held)) {}

    Held held_;
};

}  // namespace ruvelta
