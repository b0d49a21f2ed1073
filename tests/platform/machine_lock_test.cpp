// The machine-wide lock: one holder at a time for each file, free again once its holder lets go; one that cannot be
// had at all says so, apart from one that another session holds.

#include "platform/file_system.h"
#include "platform/machine_lock.h"
#include "platform/text_codec.h"
#include "platform/work_paths.h"
#include "support/lock_held_elsewhere.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ruvelta::test {
namespace {

std::u16string jobLockUnder(const TempFolder& base, const std::string& name)
{
    std::filesystem::create_directories(base.path() / name / "Pavesca");
    return WorkPaths::under(joinPath(base.u16(), fromAscii(name))).jobLock;
}

TEST(MachineLock, IsRefusedWhileHeldTakenOnceLetGoAndFilesDoNotMeet)
{
    const TempFolder base;
    const std::u16string path = jobLockUnder(base, "uno");
    const std::u16string otherPath = jobLockUnder(base, "dos");
    {
        const LockHeldElsewhere holder(path);
        ASSERT_TRUE(holder.taken());
        const MachineLockAttempt refused = MachineLock::tryTake(path);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.refusal, MachineLock::Refusal::heldElsewhere);
        EXPECT_TRUE(refused.why.empty());
        EXPECT_TRUE(MachineLock::tryTake(otherPath));
    }
    MachineLockAttempt mine = MachineLock::tryTake(path);
    EXPECT_TRUE(mine);
    EXPECT_EQ(mine.refusal, MachineLock::Refusal::none);
    const LockHeldElsewhere refused(path);
    EXPECT_FALSE(refused.taken());
    mine.reset();
    const LockHeldElsewhere afterMine(path);
    EXPECT_TRUE(afterMine.taken());
}

// Without its folder (a work folder gone, a path that leads nowhere) the lock cannot be had at all: the job learns
// why, instead of taking it for another session's.
TEST(MachineLock, ALockThatCannotBeHadAtAllSaysWhichFileAndWhy)
{
    const TempFolder base;
    const std::u16string path = WorkPaths::under(base.u16()).jobLock;  // its settings folder was never made

    const MachineLockAttempt attempt = MachineLock::tryTake(path);

    EXPECT_FALSE(attempt);
    EXPECT_EQ(attempt.refusal, MachineLock::Refusal::unavailable);
    EXPECT_NE(attempt.why.find(u"\"" + path + u"\""), std::u16string::npos);
}

// A lock file that is there already (the installer's placeholder) is used as it is: its content stays.
TEST(MachineLock, TheInstallersPlaceholderIsLockedAsItIs)
{
    const TempFolder base;
    const std::u16string path = jobLockUnder(base, "uno");
    base.write("uno/Pavesca/carpeta.ruvelta", "marca");

    {
        const MachineLockAttempt attempt = MachineLock::tryTake(path);
        ASSERT_TRUE(attempt);
        EXPECT_FALSE(MachineLock::tryTake(path));
    }
    EXPECT_EQ(base.read("uno/Pavesca/carpeta.ruvelta"), "marca");
    EXPECT_TRUE(MachineLock::tryTake(path));
}

}  // namespace
}  // namespace ruvelta::test
