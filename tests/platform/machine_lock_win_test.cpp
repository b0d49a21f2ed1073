// The machine-wide lock on Windows: a holder that ends without letting go (a program killed mid-job) leaves the
// lock free.

#include "platform/machine_lock.h"
#include "platform/work_paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace ruvelta::test {
namespace {

TEST(MachineLock, HolderThatEndsWithoutLettingGoDoesNotKeepIt)
{
    const TempFolder base;
    const std::u16string name = WorkPaths::under(base.u16()).jobLock;
    bool taken = false;
    std::thread([&] {
        // Never released: the mutex is abandoned when its thread ends, as when the system ends a process.
        taken = (new std::optional<MachineLock>(MachineLock::tryTake(name)))->has_value();
    }).join();
    ASSERT_TRUE(taken);

    EXPECT_TRUE(MachineLock::tryTake(name).has_value());
}

}  // namespace
}  // namespace ruvelta::test
