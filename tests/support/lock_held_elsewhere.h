#pragma once
// A machine-wide lock held on a thread of its own until released, as another session's job would hold it: through a
// handle of its own, so the test's own tries are refused as another process's would be.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ruvelta::test {

class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::u16string& name);  // returns once the holder has tried to take it
    ~LockHeldElsewhere();
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    bool taken() const { return taken_; }
    void release();  // returns once the lock is let go

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool taken_ = false;
    bool released_ = false;
    std::thread holder_;
};

}  // namespace ruvelta::test
