/*
 * Holds a named machine lock on a helper thread: the constructor waits for the attempt, and
 * release() wakes the thread and waits for its end, when the lock goes.
 */
#include "support/lock_held_elsewhere.h"

#include "platform/machine_lock.h"

namespace ruvelta::test {

LockHeldElsewhere::LockHeldElsewhere(const std::u16string& name)
    : holder_([this, name] {
          const MachineLockAttempt lock = MachineLock::tryTake(name);
          std::unique_lock guard(mutex_);
          taken_ = lock.has_value();
          ready_ = true;
          changed_.notify_all();
          changed_.wait(guard, [this] { return released_; });
      })
{
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return ready_; });
}

LockHeldElsewhere::~LockHeldElsewhere()
{
    release();
}

void LockHeldElsewhere::release()
{
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Not joinable on a second call, such as the destructor's after an explicit release.
    if (holder_.joinable())
        holder_.join();
}

}  // namespace ruvelta::test
