#include "diagnostics/run_record.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

// Process numbers of runs: one that is gone (no system hands out numbers this high), and this test's own, which runs.
constexpr unsigned long kGone = 2147483000;
constexpr unsigned long kGoneToo = 2147483001;
const unsigned long kRunning = currentProcessNumber();

TEST(RunRecord, TellsAWellEndedRunFromACrashedOneAndFromOneThatLeftNoReport)
{
    TempFolder temp;
    const std::u16string folder = joinPath(temp.u16(), u"registro");  // made by the first start
    const std::u16string report = joinPath(folder, u"fallo-20261216-140512.txt");

    RunRecord first(folder, u"ana", 1, kGone);
    EXPECT_FALSE(first.start());
    EXPECT_TRUE(fileExists(first.path()));
    first.endWell();

    RunRecord second(folder, u"ana", 1, kGoneToo);
    EXPECT_FALSE(second.start()) << "the first run ended well";
    second.noteCrashReport(report);

    RunRecord third(folder, u"ana", 1, kGone);
    const auto afterCrash = third.start();
    ASSERT_TRUE(afterCrash);
    EXPECT_EQ(afterCrash->report, report);
    EXPECT_FALSE(fileExists(second.path())) << "told once";
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterCrash)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \"" + toUtf8(report)
                  + "\"");
    // third never ends: killed, or the power failed.

    RunRecord fourth(folder, u"ana", 1, kGoneToo);
    const auto afterKill = fourth.start();
    ASSERT_TRUE(afterKill);
    EXPECT_EQ(afterKill->report, u"");
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterKill)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada, sin dejar informe");
}

TEST(RunRecord, OnlyTheRecordsOfGoneRunsOfTheSameUserAndSessionCount)
{
    TempFolder temp;
    RunRecord(temp.u16(), u"ana", 1, kGone).start();  // never ended
    RunRecord running(temp.u16(), u"ana", 1, kRunning);
    running.start();  // tells the gone one, and clears it

    RunRecord(temp.u16(), u"ana", 1, kGoneToo).start();
    EXPECT_FALSE(RunRecord(temp.u16(), u"beto", 1, kGone).start()) << "another user";
    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 2, kGone).start()) << "another session";
    EXPECT_TRUE(RunRecord(temp.u16(), u"ana", 1, kGone).start()) << "the gone run of the same user and session";
    EXPECT_TRUE(fileExists(running.path())) << "a running copy's record stays";
}

TEST(RunRecord, AUserWhoseNameStartsLikeAnothersRecordIsNotTakenForIt)
{
    TempFolder temp;
    RunRecord otherUser(temp.u16(), u"ana-1", 5, kGone);  // "en-marcha-ana-1-5-…": starts as "ana"'s in session 1
    otherUser.start();

    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 1, kGoneToo).start());
    EXPECT_TRUE(fileExists(otherUser.path()));
}

}  // namespace
}  // namespace ruvelta::test
