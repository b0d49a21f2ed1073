#pragma once
// A lock that every process of the machine sees, whichever user runs it and in whichever logon session: the jobs
// of two sessions of one desk take it, so that they never send the same outbox at the same time.

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ruvelta {

struct MachineLockAttempt;

class MachineLock {
public:
    // Why the lock was not had.
    enum class Refusal {
        none,
        heldElsewhere,  // another session (or process) holds it now
        unavailable,    // it cannot be had at all: the file is missing its folder, refused, or kept open by another
    };

    // Takes the lock on the file at path when nobody holds it. The lock is a byte-range lock on the file (an advisory
    // one natively), so any holder, even one that is killed, lets go when its handle closes; a user can hold it as a
    // session does, but cannot make a lock of their own that the program's sessions would wait on: the file is the
    // installer's placeholder in the settings folder, which users may read and nothing more. A file that is missing is made,
    // for a desk (or a test) without it. The lock is let go when the object is destroyed.
    static MachineLockAttempt tryTake(const std::u16string& path);

private:
    // What the platform holds while the lock is taken, with the way to let it go; releasing it releases the lock.
    using Held = std::unique_ptr<void, void (*)(void*)>;

    explicit MachineLock(Held held) : held_(std::move(held)) {}

    Held held_;
};

struct MachineLockAttempt {
    std::optional<MachineLock> lock;
    MachineLock::Refusal refusal = MachineLock::Refusal::none;
    std::u16string why;  // for an unavailable lock: which file, and what the system said

    explicit operator bool() const { return lock.has_value(); }
    bool has_value() const { return lock.has_value(); }
    void reset() { lock.reset(); }
};

}  // namespace ruvelta
