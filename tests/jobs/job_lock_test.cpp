// The machine-wide job lock: while a job of another session of this computer runs, no job here starts.

#include "job_test_support.h"

#include "support/lock_held_elsewhere.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

// Expected whole, date included: RecordingWindow returns the same date on every call, so a log
// line can be compared exactly.
const std::string kAnotherSessionLine =
    std::string(kDate) + " !! Otra sesión de este equipo está enviando archivos; vuelva a intentarlo cuando termine";

class JobLockTest : public JobsTest {};

TEST_F(JobLockTest, WhileAnotherSessionHoldsTheLockEveryJobEndsAtOnceWithOneDatedLineAndRunsOnceItIsFree)
{
    const std::string portfolio = crlfFile({"R1,x,"});
    const std::string designs = crlfFile({"A,\"a\",", "b;"});
    putOutbox("cartera.txt", portfolio);
    putOutbox("TICKETS_TESMORA.txt", designs);
    const struct {
        const char* name;
        SyncJobs::Job job;
    } buttons[] = {
        {"designs", SyncJobs::Job::designs},
        {"portfolio", SyncJobs::Job::portfolio},
        {"receipts", SyncJobs::Job::receipts},
    };
    LockHeldElsewhere otherSession(paths.jobLock);
    ASSERT_TRUE(otherSession.taken());

    for (const auto& button : buttons) {
        SCOPED_TRACE(button.name);
        window.log.clear();
        EXPECT_EQ(jobs.runWithJobLock(button.job), JobOutcome::refused);
        EXPECT_EQ(window.log, Log{kAnotherSessionLine});
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read("Ruvelta/out/cartera.txt"), portfolio);
    EXPECT_EQ(read("Ruvelta/out/TICKETS_TESMORA.txt"), designs) << "not even written back";
    EXPECT_EQ(folders(), (WorkFolders{.out = {"TICKETS_TESMORA.txt", "cartera.txt"}}));
    EXPECT_FALSE(jobs.aborta);

    otherSession.release();
    for (const auto& button : buttons)
        jobs.runWithJobLock(button.job);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/put_kdtickets");
    EXPECT_EQ(requests[1].target, "/put_kdcartera");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(folders(),
              (WorkFolders{.send = {"TICKETS_TESMORA.txt", "cartera.txt"}, .in = {"kdrecibos.txt", "respaldo/"}}));
}

// Two copies that share the work folders, each pressing the portfolio button while the other's job runs.
TEST_F(JobLockTest, TwoCopiesPressingTogetherSendEachLineOnceAndTheLaterOneSaysWhy)
{
    using namespace std::chrono_literals;
    putOutbox("cartera.txt", crlfFile({"R1,uno,", "R1,dos,", "R2,tres,"}));
    RecordingWindow otherWindow;
    otherWindow.host = server.baseUrl();
    FormClient otherClient;
    SyncJobs otherCopy(otherWindow, otherClient, paths);
    std::thread otherPress;
    ScriptedReply slow = LoopbackHttpServer::successReply();
    slow.delay = 1500ms;
    slow.onRequest = [&] { otherPress = std::thread([&] { otherCopy.runWithJobLock(SyncJobs::Job::portfolio); }); };
    server.queueReply(slow);

    jobs.runWithJobLock(SyncJobs::Job::portfolio);
    ASSERT_TRUE(otherPress.joinable());
    otherPress.join();

    EXPECT_EQ(bodies(),
              (Log{"idruta=R1&rutanombre=uno&llaveempresa=CLAVE123&w_elimina=1",
                   "idruta=R1&rutanombre=dos&llaveempresa=CLAVE123&w_elimina=0",
                   "idruta=R2&rutanombre=tres&llaveempresa=CLAVE123&w_elimina=1"}));
    EXPECT_EQ(otherWindow.log, Log{kAnotherSessionLine});
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}}));

    // The lock went with the job: the other copy's next press runs.
    putOutbox("cartera2.txt", crlfFile({"R3,cuatro,"}));
    otherCopy.runWithJobLock(SyncJobs::Job::portfolio);
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt", "cartera2.txt"}}));
}

// A lock that cannot be had at all (here the settings folder, where its file lives, is gone) is the job's error,
// naming the file, for the button and for the sending by itself alike; it is never said to be another session's.
TEST_F(JobLockTest, ALockThatCannotBeHadIsNamedWithItsFileNotTakenForAnotherSessionsJob)
{
    std::filesystem::remove_all(temp.path() / "Pavesca");
    const std::u16string quotedLock = u"\"" + paths.jobLock + u"\"";
    // A button's job ends in the error box.
    try {
        jobs.runWithJobLock(SyncJobs::Job::portfolio);
        ADD_FAILURE() << "no error";
    } catch (const Error& failure) {
        EXPECT_NE(failure.message().find(quotedLock), std::u16string::npos) << toUtf8(failure.message());
    }
    EXPECT_EQ(window.log, Log{});
    // The sending by itself is told why, to name it as its wait and look again later.
    OutboxReadiness outbox(paths.outbox, std::chrono::seconds(5));
    const SyncJobs::AutomaticRound round = jobs.runWhenReady(outbox, OutboxReadiness::Clock::now());
    EXPECT_EQ(round.outcome, JobOutcome::refused);
    ASSERT_TRUE(round.lockUnavailable.has_value());
    EXPECT_NE(round.lockUnavailable->find(quotedLock), std::u16string::npos) << toUtf8(*round.lockUnavailable);
    EXPECT_EQ(window.log, Log{});
    EXPECT_TRUE(server.requests().empty());
}

// A user who can add files to a work folder could make it, once empty, a junction: every other user's job would then
// move and write files wherever it leads. A symbolic link is the nearest stand-in that a test can make.
TEST_F(JobLockTest, AWorkFolderThatBecameALinkStopsEveryJobWithOneDatedLineNamingIt)
{
    const std::filesystem::path elsewhere = temp.path() / "otro lugar";
    std::filesystem::create_directories(elsewhere);
    for (const std::u16string* folder :
         {&paths.outbox, &paths.sent, &paths.error, &paths.inbox, &paths.keptReceipts, &paths.logs, &paths.root}) {
        const std::filesystem::path link(*folder);
        SCOPED_TRACE(link.string());
        const std::filesystem::path setAside = link.string() + ".apartada";
        std::filesystem::create_directories(link);
        std::filesystem::rename(link, setAside);
        std::error_code error;
        std::filesystem::create_directory_symlink(elsewhere, link, error);
        if (error)
            GTEST_SKIP() << "no symbolic link here (Wine makes none): " << error.message();
        std::filesystem::create_directories(elsewhere / "out");
        const std::string portfolio = crlfFile({"R1,x,"});
        temp.write("otro lugar/cartera.txt", portfolio);
        putOutbox("cartera.txt", portfolio);

        for (const SyncJobs::Job job : {SyncJobs::Job::portfolio, SyncJobs::Job::designs, SyncJobs::Job::receipts}) {
            window.log.clear();
            EXPECT_EQ(jobs.runWithJobLock(job), JobOutcome::failed);
            EXPECT_EQ(
                window.log,
                Log{std::string(kDate)
                    + " !! Por seguridad no se hizo nada: esta carpeta de trabajo es un enlace a otro lugar (avise "
                      "al administrador del equipo): "
                    + toUtf8(*folder)});
        }
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(temp.read("otro lugar/cartera.txt"), portfolio);
        std::filesystem::remove(link);
        std::filesystem::rename(setAside, link);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
    }
    jobs.runWithJobLock(SyncJobs::Job::portfolio);
    EXPECT_EQ(server.requests().size(), 1u) << "once the folders are folders again, the job runs";
}

}  // namespace
}  // namespace ruvelta::test
