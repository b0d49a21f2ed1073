// The machine-wide lock natively: another process holds it, and a process that ends without letting go (killed
// mid-job) leaves it free.

#include "platform/machine_lock.h"
#include "platform/work_paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace ruvelta::test {
namespace {

TEST(MachineLock, AnotherProcessHoldsItUntilItIsKilled)
{
    const TempFolder base;
    std::filesystem::create_directories(base.path() / "Pavesca");
    const std::u16string name = WorkPaths::under(base.u16()).jobLock;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const MachineLockAttempt lock = MachineLock::tryTake(name);
        const char taken = lock ? '1' : '0';
        if (write(ready[1], &taken, 1) != 1)
            _exit(2);
        pause();  // holds it until killed
        _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    EXPECT_EQ(taken, '1');
    EXPECT_FALSE(MachineLock::tryTake(name).has_value());

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(MachineLock::tryTake(name).has_value());
}

}  // namespace
}  // namespace ruvelta::test
