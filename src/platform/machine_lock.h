#pragma once
// A lock that every process of the machine sees, whichever user runs it and in whichever logon session: the jobs
// of two sessions of one desk take it, so that they never send the same outbox at the same time.

#include <memory>
#include <optional>
#include <string>

namespace ruvelta {

class MachineLock {
public:
    // Takes the lock of that name when nobody holds it; nothing when another holder has it. A holder that ended
    // without releasing it (a process that was killed) does not keep it. On Windows the lock is a mutex in the
    // Global namespace that users of every session may take; natively an abstract Unix socket bound to the name.
    // Throws Error when the system cannot make the lock.
    static std::optional<MachineLock> tryTake(const std::u16string& name);

    MachineLock(MachineLock&&) noexcept;
    MachineLock& operator=(MachineLock&&) noexcept;
    ~MachineLock();  // releases it

    struct Held;  // what the platform holds while the lock is taken

private:
    explicit MachineLock(std::unique_ptr<Held> held);

    std::unique_ptr<Held> held_;
};

}  // namespace ruvelta
