// The machine-wide lock: one holder at a time for each name, free again once its holder lets go.

#include "platform/machine_lock.h"
#include "platform/work_paths.h"
#include "support/lock_held_elsewhere.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

TEST(MachineLock, IsRefusedWhileHeldTakenOnceLetGoAndNamesDoNotMeet)
{
    const TempFolder base;
    const std::u16string name = WorkPaths::under(base.u16()).jobLock;
    const std::u16string otherName = WorkPaths::under(base.u16() + u"2").jobLock;
    ASSERT_NE(name, otherName);
    ASSERT_EQ(name, WorkPaths::under(base.u16()).jobLock) << "one base, one name";
    {
        const LockHeldElsewhere holder(name);
        ASSERT_TRUE(holder.taken());
        EXPECT_FALSE(MachineLock::tryTake(name).has_value());
        EXPECT_TRUE(MachineLock::tryTake(otherName).has_value());
    }
    std::optional<MachineLock> mine = MachineLock::tryTake(name);
    EXPECT_TRUE(mine.has_value());
    const LockHeldElsewhere refused(name);
    EXPECT_FALSE(refused.taken());
    mine.reset();
    const LockHeldElsewhere afterMine(name);
    EXPECT_TRUE(afterMine.taken());
}

}  // namespace
}  // namespace ruvelta::test
