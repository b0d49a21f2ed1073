// The sending that starts by itself: when the outbox's files count as complete, which job goes first, and that a
// job started so is the button's job, under the same lock, that leaves what it has not begun in the outbox.

#include "job_test_support.h"
#include "support/lock_held_elsewhere.h"

#include "jobs/outbox_readiness.h"
#include "platform/machine_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;
using Next = OutboxVerdict::Next;
using Clock = OutboxReadiness::Clock;

constexpr auto kSettle = 3s;

std::vector<std::string> utf8Names(const std::vector<std::u16string>& names)
{
    std::vector<std::string> result;
    for (const std::u16string& name : names)
        result.push_back(toUtf8(name));
    return result;
}

class AutomaticRoundTest : public JobsTest {
protected:
    OutboxReadiness outbox{paths.outbox, kSettle};
    const Clock::time_point start = Clock::now();
};

TEST_F(AutomaticRoundTest, AFileIsReadyOnlyOnceItHasHeldStillForTheSettleTime)
{
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));
    OutboxVerdict first = outbox.look(start);
    EXPECT_EQ(first.next, Next::nothing);
    EXPECT_EQ(first.lookAgainIn, kSettle);

    const OutboxVerdict almost = outbox.look(start + kSettle - 1ms);
    EXPECT_EQ(almost.next, Next::nothing);
    EXPECT_EQ(almost.lookAgainIn, 1ms);

    // It grew meanwhile: its settle time starts again from the look that saw the change.
    putOutbox("cartera.txt", crlfFile({"R1,uno,", "R1,dos,"}));
    const OutboxVerdict grown = outbox.look(start + kSettle);
    EXPECT_EQ(grown.next, Next::nothing);
    EXPECT_EQ(grown.lookAgainIn, kSettle);

    const OutboxVerdict settled = outbox.look(start + 2 * kSettle);
    EXPECT_EQ(settled.next, Next::portfolio);
    EXPECT_EQ(utf8Names(settled.files), std::vector<std::string>{"cartera.txt"});
    EXPECT_EQ(settled.lookAgainIn, std::nullopt);
}

TEST_F(AutomaticRoundTest, WhatTheOutboxHoldsDecidesTheNextJob)
{
    const std::string line = crlfFile({"R1,uno,"});
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settledFiles;
        std::vector<std::string> freshFiles;  // written just now: still settling
        Next next;
        std::vector<std::string> files;
        bool waitsForUser;
    } cases[] = {
        {"an empty outbox", {}, {}, Next::nothing, {}, false},
        {"one portfolio file", {{"a.txt", line}}, {}, Next::portfolio, {"a.txt"}, false},
        {"the design file goes before the portfolio",
         {{"a.txt", line}, {"TICKETS_TESMORA.txt", line}},
         {},
         Next::designs,
         {"TICKETS_TESMORA.txt"},
         false},
        {"the design file's name in other letters",
         {{"tickets_tesmora.TXT", line}},
         {},
         Next::designs,
         {"tickets_tesmora.TXT"},
         false},
        {"a design file still settling holds the portfolio back",
         {{"a.txt", line}},
         {"TICKETS_TESMORA.txt"},
         Next::nothing,
         {},
         false},
        {"a portfolio file still settling does not hold a ready one back",
         {{"a.txt", line}},
         {"b.txt"},
         Next::portfolio,
         {"a.txt"},
         false},
        {"an empty file waits for the user, and the portfolio with it",
         {{"a.txt", line}, {"vacio.txt", ""}},
         {},
         Next::nothing,
         {},
         true},
        {"a byte order mark alone is no line either", {{"bom.txt", "\xEF\xBB\xBF"}}, {}, Next::nothing, {}, true},
        {"nor is a text that a NUL ends at once",
         {{"corto.txt", std::string("\xEF\xBB\xBF\0abc\r\n", 8)}},
         {},
         Next::nothing,
         {},
         true},
        {"a lone line end is one empty line, and is sent",
         {{"salto.txt", "\r\n"}},
         {},
         Next::portfolio,
         {"salto.txt"},
         false},
        {"an empty design file waits for the user too",
         {{"a.txt", line}, {"TICKETS_TESMORA.txt", ""}},
         {},
         Next::nothing,
         {},
         true},
        {"other files are no concern", {{"a.txt", line}, {"notas.doc", line}}, {}, Next::portfolio, {"a.txt"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp.path() / "Ruvelta/out");
        std::filesystem::create_directories(temp.path() / "Ruvelta/out");
        OutboxReadiness fresh(paths.outbox, kSettle);
        for (const auto& [name, bytes] : c.settledFiles)
            putOutbox(name, bytes);
        fresh.look(start);
        for (const std::string& name : c.freshFiles)
            putOutbox(name, line);
        const OutboxVerdict verdict = fresh.look(start + kSettle);
        EXPECT_EQ(verdict.next, c.next);
        EXPECT_EQ(utf8Names(verdict.files), c.files);
        EXPECT_EQ(verdict.waitsForUser, c.waitsForUser);
    }
}

// A file that ends in the middle of a line may be one its writer will finish later: it waits the longer wait, says so
// once, and then goes as it is with a line that says so. One that ends with its line end keeps the settle time.
TEST_F(AutomaticRoundTest, AFileThatEndsMidLineWaitsLongerAndSaysSo)
{
    constexpr auto longWait = kSettle * OutboxReadiness::kLongWaitFactor;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ANSI", "R1,uno,\r\nR1,do"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFR1,uno,\r\nR1,do"},
        {"UTF-16",
         std::string("\xFF\xFER\0"
                     "1\0,\0\n\0R\0",
                     12)},
        {"UTF-16 cut inside a character",
         std::string("\xFF\xFER\0"
                     "1\0,\0\n",
                     9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp.path() / "Ruvelta/out");
        std::filesystem::create_directories(temp.path() / "Ruvelta/out");
        window.log.clear();
        OutboxReadiness fresh(paths.outbox, kSettle);
        putOutbox("cartera.txt", c.bytes);
        EXPECT_EQ(jobs.runWhenReady(fresh, start).verdict.lookAgainIn, kSettle);

        const SyncJobs::AutomaticRound settled = jobs.runWhenReady(fresh, start + kSettle);
        EXPECT_EQ(settled.outcome, std::nullopt);
        EXPECT_EQ(settled.verdict.lookAgainIn, longWait - kSettle);
        EXPECT_EQ(settled.verdict.waits, (std::vector<FileWait>{{u"cartera.txt", FileWait::Why::lastLineOpen}}));
        EXPECT_EQ(jobs.runWhenReady(fresh, start + longWait - 1ms).outcome, std::nullopt);
        EXPECT_EQ(window.log,
                  Log{std::string(kDate)
                      + " cartera.txt termina a media línea: espera 18 segundos sin cambios, por si "
                        "quien lo escribe no terminó"})
            << "said once";

        window.log.clear();
        const SyncJobs::AutomaticRound goes = jobs.runWhenReady(fresh, start + longWait);
        EXPECT_EQ(goes.outcome, JobOutcome::done);
        ASSERT_FALSE(window.log.empty());
        EXPECT_EQ(window.log[0],
                  std::string(kDate) + " cartera.txt termina a media línea y no cambió en 18 segundos: se envía tal "
                                       "como está");
        EXPECT_TRUE(exists("Ruvelta/send/cartera.txt"));
    }
    // The same lines with their line end go after the settle time, with nothing said.
    window.log.clear();
    putOutbox("entero.txt", crlfFile({"R1,uno,", "R1,dos,"}));
    jobs.runWhenReady(outbox, start);
    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).outcome, JobOutcome::done);
    EXPECT_EQ(window.log[0], std::string(kDate) + " Envío automático, sin pulsar \"Enviar la cartera generada\": "
                                                  "entero.txt");
}

// A file rewritten every few seconds never settles: once it has kept changing for the longer wait, that is said
// once, and a file beside it that is ready goes meanwhile.
TEST_F(AutomaticRoundTest, AFileThatKeepsChangingIsSaidOnceAndHoldsNoOtherBack)
{
    putOutbox("listo.txt", crlfFile({"R1,uno,"}));
    jobs.runWhenReady(outbox, start);
    putOutbox("cambia.txt", crlfFile({"R2,0,"}));
    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).outcome, JobOutcome::done);
    EXPECT_TRUE(exists("Ruvelta/send/listo.txt"));
    window.log.clear();

    std::vector<FileWait> waits;
    for (int second = 4; second <= 40; second += 2) {
        putOutbox("cambia.txt", crlfFile({"R2," + std::to_string(second) + ","}));
        const SyncJobs::AutomaticRound round = jobs.runWhenReady(outbox, start + std::chrono::seconds(second));
        EXPECT_EQ(round.outcome, std::nullopt);
        waits = round.verdict.waits;
    }
    EXPECT_EQ(waits, (std::vector<FileWait>{{u"cambia.txt", FileWait::Why::keepsChanging}}));
    EXPECT_EQ(
        window.log,
        Log{std::string(kDate) + " cambia.txt cambia una y otra vez: se enviará cuando no cambie durante 3 segundos"});
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 43s).outcome, JobOutcome::done);
    EXPECT_TRUE(jobs.runWhenReady(outbox, start + 44s).verdict.waits.empty());
}

TEST_F(AutomaticRoundTest, AFolderNamedLikeAPortfolioFileIsNoFileToWaitFor)
{
    std::filesystem::create_directories(temp.path() / "Ruvelta/out/carpeta.txt");
    putOutbox("a.txt", crlfFile({"R1,uno,"}));
    outbox.look(start);
    const OutboxVerdict verdict = outbox.look(start + kSettle);
    EXPECT_EQ(verdict.next, Next::portfolio);
    EXPECT_EQ(utf8Names(verdict.files), std::vector<std::string>{"a.txt"});
}

TEST_F(AutomaticRoundTest, AJobStartedByItselfIsTheButtonsJobAfterOneDatedLine)
{
    const std::string portfolio = crlfFile({"R1,uno,", "R1,dos,"});
    putOutbox("cartera_0412.txt", portfolio);
    jobs.runWhenReady(outbox, start);
    ASSERT_TRUE(window.log.empty());

    const SyncJobs::AutomaticRound round = jobs.runWhenReady(outbox, start + kSettle);
    EXPECT_EQ(round.outcome, JobOutcome::done);
    const Log automatic = window.log;
    const auto automaticBodies = bodies();
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera_0412.txt"}}));

    // The same file sent by its button, from a fresh start.
    std::filesystem::remove(temp.path() / "Ruvelta/send/cartera_0412.txt");
    putOutbox("cartera_0412.txt", portfolio);
    window.log.clear();
    SyncJobs buttons(window, client, paths);
    EXPECT_EQ(buttons.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);

    EXPECT_EQ(automatic,
              Log{std::string(kDate)
                  + " Envío automático, sin pulsar \"Enviar la cartera generada\": "
                    "cartera_0412.txt"}
                  + window.log);
    const auto allBodies = bodies();
    EXPECT_EQ(std::vector<std::string>(allBodies.begin() + 2, allBodies.end()), automaticBodies);
}

TEST_F(AutomaticRoundTest, TheDesignFileIsSentByTheDesignJobAndThePortfolioAfterIt)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"a\",", "b;"}));
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));
    jobs.runWhenReady(outbox, start);

    const SyncJobs::AutomaticRound designs = jobs.runWhenReady(outbox, start + kSettle);
    EXPECT_EQ(designs.verdict.next, Next::designs);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/put_kdtickets");
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}, .send = {"TICKETS_TESMORA.txt"}}));

    const SyncJobs::AutomaticRound portfolio = jobs.runWhenReady(outbox, start + kSettle + 1ms);
    EXPECT_EQ(portfolio.verdict.next, Next::portfolio);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/put_kdcartera");
    EXPECT_EQ(server.requests()[1].body.substr(0, 25), "idruta=R1&rutanombre=uno&");
    EXPECT_EQ(folders(), (WorkFolders{.send = {"TICKETS_TESMORA.txt", "cartera.txt"}}));
}

TEST_F(AutomaticRoundTest, AnEmptyFileIsSaidOnceAndWaitsForTheUser)
{
    putOutbox("vacio.txt", "");
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));
    jobs.runWhenReady(outbox, start);
    const SyncJobs::AutomaticRound first = jobs.runWhenReady(outbox, start + kSettle);
    const SyncJobs::AutomaticRound again = jobs.runWhenReady(outbox, start + 2 * kSettle);

    EXPECT_EQ(first.outcome, std::nullopt);
    EXPECT_EQ(utf8Names(first.verdict.newlyWaitingForUser), std::vector<std::string>{"vacio.txt"});
    EXPECT_TRUE(again.verdict.newlyWaitingForUser.empty());
    EXPECT_TRUE(again.verdict.waitsForUser);
    EXPECT_EQ(window.log,
              Log{std::string(kDate)
                  + " !! El archivo vacio.txt de la bandeja de salida está vacío: no se envía por sí solo y espera "
                    "a que usted lo revise; mientras esté ahí, la cartera no se envía automáticamente"});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(jobs.aborta);

    // Once the user has dealt with it, the portfolio goes.
    std::filesystem::remove(temp.path() / "Ruvelta/out/vacio.txt");
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 3 * kSettle).outcome, JobOutcome::done);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}}));
}

TEST_F(AutomaticRoundTest, NothingStartsWhileAnotherSessionSendsOrOnceTheFlagIsSet)
{
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));
    {
        LockHeldElsewhere otherSession(paths.jobLock);
        ASSERT_TRUE(otherSession.taken());
        EXPECT_EQ(jobs.runWhenReady(outbox, start).outcome, JobOutcome::refused);
        EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).outcome, JobOutcome::refused);
        EXPECT_TRUE(window.log.empty()) << "another session sending is no news for a round nobody asked for";
    }
    // The outbox was not even looked at while the lock was held: its settle time starts now.
    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).verdict.lookAgainIn, kSettle);

    jobs.aborta = true;
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 3 * kSettle).outcome, std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}}));
}

// A lock that the system cannot make is no failure of a job: the round runs nothing, throws nothing, and hands the
// system's reason to whoever names the wait.
TEST_F(AutomaticRoundTest, AJobLockThatCannotBeHadIsHandedOnAsTheWait)
{
    // Names a system cannot make a lock of: too long for a socket's address, in a namespace that does not exist.
    WorkPaths unlockable = paths;
    for (const std::u16string& name : {std::u16string(400, u'x'), std::u16string(u"Global\\no-existe\\turno")}) {
        try {
            MachineLock::tryTake(name);
        } catch (const Error&) {
            unlockable.jobLock = name;
            break;
        }
    }
    if (unlockable.jobLock == paths.jobLock)
        GTEST_SKIP() << "this system makes a lock of every name tried";
    SyncJobs jobsWithoutLock(window, client, unlockable);
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));
    const SyncJobs::AutomaticRound round = jobsWithoutLock.runWhenReady(outbox, start + kSettle);
    EXPECT_EQ(round.outcome, JobOutcome::refused);
    ASSERT_TRUE(round.lockUnavailable.has_value());
    EXPECT_FALSE(round.lockUnavailable->empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(window.log.empty()) << "the sending by itself says it, once";
}

// The button files away the files after a failure unsent; a job nobody asked for leaves them for the user.
TEST_F(AutomaticRoundTest, AFailureLeavesTheFilesNotBegunInTheOutbox)
{
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    for (const std::string& name : names)
        putOutbox(name, crlfFile({"R1," + name + ","}));
    window.failProgressAt = 100;  // the window fails once the first file's only line was accepted
    jobs.runWhenReady(outbox, start);

    EXPECT_THROW(jobs.runWhenReady(outbox, start + kSettle), std::runtime_error);

    EXPECT_TRUE(jobs.aborta);
    EXPECT_EQ(server.requests().size(), 1u);
    const WorkFolders state = folders();
    ASSERT_EQ(state.err.size(), 1u) << "the file in hand is filed away as the button files it";
    std::vector<std::string> notBegun = names;
    std::erase(notBegun, state.err.front());
    EXPECT_EQ(state, (WorkFolders{.out = notBegun, .err = state.err}));
}

// Kredanto writes a later file again while the round sends an earlier one: the round leaves it, as it is, for the
// next round to find complete.
TEST_F(AutomaticRoundTest, AFileWrittenAgainDuringTheRoundIsLeftForTheNextOne)
{
    putOutbox("a.txt", crlfFile({"R1,uno,"}));
    putOutbox("b.txt", crlfFile({"R2,dos,"}));
    jobs.runWhenReady(outbox, start);
    std::string later;  // the file that waits while the first one is sent
    window.onWait = [&] {
        if (later.empty()) {
            later = toUtf8(jobs.fileInHand()) == "a.txt" ? "b.txt" : "a.txt";
            putOutbox(later, crlfFile({"R3,tres,", "R3,cuatro,"}));
        }
    };

    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).outcome, JobOutcome::done);
    window.onWait = nullptr;

    ASSERT_FALSE(later.empty());
    EXPECT_EQ(read("Ruvelta/out/" + later), crlfFile({"R3,tres,", "R3,cuatro,"}));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle + 1ms).outcome, std::nullopt) << "it settles anew";
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 2 * kSettle + 1ms).outcome, JobOutcome::done);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"a.txt", "b.txt"}}));
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace ruvelta::test
