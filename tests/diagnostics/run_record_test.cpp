#include "diagnostics/run_record.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace ruvelta::test {
namespace {

// Process numbers of runs: one that is gone (no system hands out numbers this high), and this test's own, which runs.
constexpr unsigned long kGone = 2147483000;
constexpr unsigned long kGoneToo = 2147483001;
const unsigned long kRunning = currentProcessNumber();

// When the process started, as the program records it: the gone ones had a time of their own.
std::optional<std::uint64_t> startOf(unsigned long process)
{
    return process == kRunning ? processStartTime(process) : std::optional<std::uint64_t>(42);
}

TEST(RunRecord, TellsAWellEndedRunFromACrashedOneAndFromOneThatLeftNoReport)
{
    TempFolder temp;
    const std::u16string folder = joinPath(temp.u16(), u"registro");  // made by the first start
    const std::u16string report = joinPath(folder, u"fallo-20261216-140512.txt");

    RunRecord first(folder, u"ana", 1, kGone, startOf(kGone));
    EXPECT_FALSE(first.start());
    EXPECT_TRUE(fileExists(first.path()));
    first.endWell();

    RunRecord second(folder, u"ana", 1, kGoneToo, startOf(kGoneToo));
    EXPECT_FALSE(second.start()) << "the first run ended well";
    second.noteCrashReport(report);

    RunRecord third(folder, u"ana", 1, kGone, startOf(kGone));
    const auto afterCrash = third.start();
    ASSERT_TRUE(afterCrash);
    EXPECT_EQ(afterCrash->report, report);
    EXPECT_FALSE(fileExists(second.path())) << "told once";
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterCrash)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \"" + toUtf8(report)
                  + "\"");
    // third never ends: killed, or the power failed.

    RunRecord fourth(folder, u"ana", 1, kGoneToo, startOf(kGoneToo));
    const auto afterKill = fourth.start();
    ASSERT_TRUE(afterKill);
    EXPECT_EQ(afterKill->report, u"");
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterKill)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada, sin dejar informe");
}

TEST(RunRecord, OnlyTheRecordsOfGoneRunsOfTheSameUserAndSessionCount)
{
    TempFolder temp;
    RunRecord(temp.u16(), u"ana", 1, kGone, startOf(kGone)).start();  // never ended
    RunRecord running(temp.u16(), u"ana", 1, kRunning, startOf(kRunning));
    running.start();  // tells the gone one, and clears it

    RunRecord(temp.u16(), u"ana", 1, kGoneToo, startOf(kGoneToo)).start();
    EXPECT_FALSE(RunRecord(temp.u16(), u"beto", 1, kGone, startOf(kGone)).start()) << "another user";
    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 2, kGone, startOf(kGone)).start()) << "another session";
    EXPECT_TRUE(RunRecord(temp.u16(), u"ana", 1, kGone, startOf(kGone)).start())
        << "the gone run of the same user and session";
    EXPECT_TRUE(fileExists(running.path())) << "a running copy's record stays";
}

TEST(RunRecord, AUserWhoseNameStartsLikeAnothersRecordIsNotTakenForIt)
{
    TempFolder temp;
    RunRecord otherUser(temp.u16(), u"ana-1", 5, kGone,
                        startOf(kGone));  // "en-marcha-ana-1-5-…": starts as "ana"'s in session 1
    otherUser.start();

    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 1, kGoneToo, startOf(kGoneToo)).start());
    EXPECT_TRUE(fileExists(otherUser.path()));
}

// A process number that the system has given to another process since: the record's run is gone all the same.
TEST(RunRecord, ANumberNowTakenByAProcessStartedAtAnotherTimeIsAGoneRun)
{
    const std::optional<std::uint64_t> started = processStartTime(kRunning);
    ASSERT_TRUE(started) << "the system does not say when this process started";
    const struct {
        const char* what;
        std::optional<std::uint64_t> recordedStart;
        bool gone;
    } cases[] = {
        {"this very process", started, false},
        {"an earlier process with this number", *started - 1, true},
        {"a record of an earlier version, without the time", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        RunRecord(temp.u16(), u"ana", 1, kRunning, c.recordedStart).start();

        EXPECT_EQ(RunRecord(temp.u16(), u"ana", 1, kGone, startOf(kGone)).start().has_value(), c.gone);
    }
}

// The end of the session cut a job: the record stays with the line, and the next start says so.
TEST(RunRecord, ARunCutByTheEndOfTheSessionIsToldByTheNextStart)
{
    TempFolder temp;
    const std::u16string cut = u"\"Enviar la cartera generada\" se cortó en el archivo \"cartera.txt\", línea 2.";
    RunRecord cutRun(temp.u16(), u"ana", 1, kGone, startOf(kGone));
    cutRun.start();
    cutRun.noteSessionEnd(cut);

    const auto previous = RunRecord(temp.u16(), u"ana", 1, kGoneToo, startOf(kGoneToo)).start();

    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->cutBySessionEnd, cut);
    EXPECT_EQ(unexpectedEndLine(*previous),
              u" !! La ejecución anterior de Ruvelta se cortó al terminar la sesión de Windows: " + cut);
    EXPECT_FALSE(fileExists(cutRun.path())) << "told once";
}

// Records of other sessions are theirs to tell; once their runs are gone and the records older than the log files
// are kept, they go.
TEST(RunRecord, RecordsOfOtherSessionsThatAreGoneExpireLikeTheLogFiles)
{
    TempFolder temp;
    const auto recordOf = [&](const std::u16string& user, unsigned long session, unsigned long process) {
        RunRecord record(temp.u16(), user, session, process, startOf(process));
        record.start();
        return record.path();
    };
    const std::u16string oldGone = recordOf(u"beto", 2, kGone);
    const std::u16string recentGone = recordOf(u"ana", 3, kGone);
    const std::u16string oldRunning = recordOf(u"carla", 4, kRunning);
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 91);
    for (const std::u16string& path : {oldGone, oldRunning})
        std::filesystem::last_write_time(std::filesystem::path(path), longAgo);

    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 1, kGoneToo, startOf(kGoneToo)).start());

    EXPECT_FALSE(fileExists(oldGone));
    EXPECT_TRUE(fileExists(recentGone)) << "its session may still start again and tell it";
    EXPECT_TRUE(fileExists(oldRunning)) << "its run goes on";
}

}  // namespace
}  // namespace ruvelta::test
