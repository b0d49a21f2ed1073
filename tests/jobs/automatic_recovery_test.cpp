// The sending by itself after the server was lost or refused a record: it waits and tries again by itself, as a
// restart would, for every session of the desk at once, and leaves a refusal to a person. The clock is the tests'
// own: each round is given its time, so no test waits for a real minute.

#include "job_test_support.h"

#include "jobs/outbox_readiness.h"
#include "jobs/sending_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;
using Clock = OutboxReadiness::Clock;
using State = DeskStanding::State;

constexpr auto kSettle = 3s;
const std::string kRouteCleared = "w_elimina=1";

bool contains(const Log& log, const std::string& text)
{
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

int linesContaining(const Log& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log)
        count += line.find(text) != std::string::npos;
    return count;
}

class AutomaticRecoveryTest : public JobsTest {
protected:
    // A round of this session at so long after the start.
    SyncJobs::AutomaticRound roundAt(Clock::duration after) { return jobs.runWhenReady(outbox, start + after); }
    // The file is seen, then found settled: the round that sends it.
    SyncJobs::AutomaticRound firstRound(const std::string& name, const std::string& bytes)
    {
        putOutbox(name, bytes);
        roundAt(0s);
        return roundAt(kSettle);
    }

    OutboxReadiness outbox{paths.outbox, kSettle};
    // Whole milliseconds, as the desk's record keeps its times.
    const Clock::time_point start = std::chrono::ceil<std::chrono::milliseconds>(Clock::now());
};

// A 503 in the middle of a file: the round waits a minute, sends nothing before, and then sends the file again
// from its first line, whose request clears the route so that its first part is stored once.
TEST_F(AutomaticRecoveryTest, AnOutageIsWaitedOutAndTheFileGoesAgainFromItsFirstLine)
{
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    const SyncJobs::AutomaticRound failed = firstRound("cartera.txt", crlfFile({"R1,uno,", "R1,dos,", "R1,tres,"}));

    EXPECT_EQ(failed.outcome, JobOutcome::failed);
    EXPECT_TRUE(jobs.aborta);
    EXPECT_TRUE(jobs.stoppedByOutage());
    ASSERT_EQ(failed.standing.value().state, State::waitingForServer);
    EXPECT_EQ(failed.standing.value().nextTry, start + kSettle + 1min);
    EXPECT_EQ(linesContaining(window.log, " !! Sin conexión con el servidor desde las "), 1);
    EXPECT_TRUE(contains(
        window.log, ": el envío automático lo intentará de nuevo a las " + toUtf8(failed.standing.value().nextAt)));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(exists("Ruvelta/out/cartera.txt"));

    const SyncJobs::AutomaticRound early = roundAt(kSettle + 1min - 1ms);
    EXPECT_EQ(early.outcome, std::nullopt);
    EXPECT_EQ(early.standing.value().state, State::waitingForServer);
    EXPECT_EQ(server.requests().size(), 2u) << "nothing is tried before its time";
    EXPECT_EQ(linesContaining(window.log, " !! Sin conexión con el servidor desde las "), 1) << "said once a wait";

    window.log.clear();
    const SyncJobs::AutomaticRound again = roundAt(kSettle + 1min);
    EXPECT_EQ(again.outcome, JobOutcome::done);
    EXPECT_EQ(again.standing.value().state, State::sending);
    EXPECT_FALSE(jobs.aborta);
    const std::vector<std::string> sent = bodies();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2].substr(0, 20), "idruta=R1&rutanombre");
    EXPECT_NE(sent[2].find(kRouteCleared), std::string::npos) << sent[2];
    EXPECT_TRUE(exists("Ruvelta/send/cartera.txt"));
    EXPECT_FALSE(exists("Ruvelta/out/cartera.txt"));
    EXPECT_FALSE(exists("Ruvelta/err/cartera.txt"));
    EXPECT_EQ(window.log.back(), std::string(kDate) + " El servidor responde de nuevo: el envío automático se reanudó");
    EXPECT_EQ(loadSendingRecord(paths.sendingRecord).nextTry, std::nullopt);
}

// The waiting file is taken away during the wait: the round at its time has nothing to try and ends the outage, for
// the desk's record and for what the round says. A try that is due but finds a file still settling keeps it.
TEST_F(AutomaticRecoveryTest, AnOutageWithNothingLeftToTryEndsAndOneWithAFileSettlingIsKept)
{
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    ASSERT_EQ(firstRound("cartera.txt", crlfFile({"R1,uno,"})).standing.value().state, State::waitingForServer);
    std::filesystem::remove(temp.path() / "Ruvelta/out/cartera.txt");
    putOutbox("otra.txt", crlfFile({"R2,dos,"}));

    const SyncJobs::AutomaticRound settling = roundAt(kSettle + 1min);
    EXPECT_EQ(settling.outcome, std::nullopt);
    EXPECT_EQ(settling.standing.value().state, State::tryDue);
    EXPECT_TRUE(loadSendingRecord(paths.sendingRecord).nextTry.has_value());

    std::filesystem::remove(temp.path() / "Ruvelta/out/otra.txt");
    const SyncJobs::AutomaticRound empty = roundAt(kSettle + 1min + 1s);
    EXPECT_EQ(empty.outcome, std::nullopt);
    EXPECT_EQ(empty.standing.value().state, State::sending);
    EXPECT_FALSE(loadSendingRecord(paths.sendingRecord).nextTry.has_value());
    EXPECT_EQ(server.requests().size(), 1u);
}

// A record from before a restart of the computer names a try ten hours off: it is brought back to the longest wait,
// said once, and the try comes then.
TEST_F(AutomaticRecoveryTest, ATryRecordedFarOffIsBroughtBackToTheLongestWaitAndComesThen)
{
    SendingRecord far;
    far.failedTries = 3;
    far.nextTry = start + 10h;
    far.outageSince = u"02:14";
    std::filesystem::create_directories(std::filesystem::path(paths.logs));
    saveSendingRecord(paths.sendingRecord, far);
    putOutbox("cartera.txt", crlfFile({"R1,uno,"}));

    EXPECT_EQ(roundAt(0s).standing.value().nextTry, start + 15min);
    EXPECT_EQ(roundAt(kSettle).outcome, std::nullopt);
    EXPECT_EQ(roundAt(15min).outcome, JobOutcome::done);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(linesContaining(window.log, " !! Sin conexión con el servidor desde las 02:14"), 1);
}

// This session waits out an outage when another's try at the due time is refused: this one says the refusal too.
TEST_F(AutomaticRecoveryTest, ARefusalAnotherSessionMetDuringThisOnesWaitIsSaidHere)
{
    FormClient otherClient;
    SyncJobs other(window, otherClient, paths);
    OutboxReadiness otherOutbox(paths.outbox, kSettle);
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    ASSERT_EQ(firstRound("cartera.txt", crlfFile({"R1,uno,"})).standing.value().state, State::waitingForServer);
    server.queueReply(LoopbackHttpServer::reply(200, "[{\"Resultado\":\"2\"}]"));
    other.runWhenReady(otherOutbox, start + kSettle + 1min);
    EXPECT_EQ(other.runWhenReady(otherOutbox, start + 2 * kSettle + 1min).standing.value().state, State::refused);
    ASSERT_EQ(server.requests().size(), 2u);

    window.log.clear();
    EXPECT_EQ(roundAt(2 * kSettle + 2min).standing.value().state, State::refused);
    EXPECT_TRUE(contains(window.log, " !! El servidor rechazó un envío de este equipo"));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AutomaticRecoveryTest, EachTryThatFailsWaitsLongerUpToAQuarterOfAnHourAndThenEveryQuarter)
{
    window.host = closedPortUrl();
    SyncJobs::AutomaticRound round = firstRound("cartera.txt", crlfFile({"R1,uno,"}));
    std::vector<Clock::duration> waits;
    Clock::time_point tried = start + kSettle;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(round.standing.value().state, State::waitingForServer);
        waits.push_back(round.standing.value().nextTry - tried);
        tried = round.standing.value().nextTry;
        round = jobs.runWhenReady(outbox, tried);
        EXPECT_EQ(round.outcome, JobOutcome::failed);
    }
    EXPECT_EQ(waits, (std::vector<Clock::duration>{1min, 2min, 4min, 8min, 15min, 15min, 15min}));
    EXPECT_TRUE(exists("Ruvelta/out/cartera.txt"));
    EXPECT_FALSE(exists("Ruvelta/err/cartera.txt"));
}

// "0" says the service is not available: waited out. Any other reply than the success reply refuses the record:
// nothing goes by itself again, a file that comes later neither.
struct ReplyCase {
    const char* what;
    std::string reply;
    State standing;
};

class ReplyAfterWhichTest : public AutomaticRecoveryTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyAfterWhichTest, TheSendingBySelfWaitsOrStopsForAPerson)
{
    server.queueReply(LoopbackHttpServer::reply(200, GetParam().reply));
    EXPECT_EQ(firstRound("cartera.txt", crlfFile({"R1,uno,"})).standing.value().state, GetParam().standing);

    putOutbox("otra.txt", crlfFile({"R2,dos,"}));
    roundAt(2h);
    roundAt(3h);
    const bool refused = GetParam().standing == State::refused;
    EXPECT_EQ(server.requests().size(), refused ? 1u : 3u);
    EXPECT_EQ(exists("Ruvelta/out/cartera.txt"), refused);
    EXPECT_EQ(exists("Ruvelta/out/otra.txt"), refused);
    EXPECT_EQ(jobs.aborta, refused);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyAfterWhichTest,
                         ::testing::Values(ReplyCase{"unavailable", "0", State::waitingForServer},
                                           ReplyCase{"refused", "[{\"Resultado\":\"2\"}]", State::refused},
                                           ReplyCase{"empty", "", State::refused}),
                         [](const auto& info) { return std::string(info.param.what); });

// Two sessions of the desk, each with its sending by itself: what one learnt, the other acts on.
TEST_F(AutomaticRecoveryTest, ARefusalSeenInOneSessionIsNotSentAgainByAnothersSendingByItself)
{
    FormClient otherClient;
    SyncJobs other(window, otherClient, paths);
    OutboxReadiness otherOutbox(paths.outbox, kSettle);
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(200, "[{\"Resultado\":\"2\"}]"));
    putOutbox("cartera.txt", crlfFile({"R1,uno,", "R1,dos,"}));
    other.runWhenReady(otherOutbox, start);
    EXPECT_EQ(firstRound("cartera.txt", crlfFile({"R1,uno,", "R1,dos,"})).standing.value().state, State::refused);
    ASSERT_EQ(server.requests().size(), 2u);

    window.log.clear();
    for (const Clock::duration after : {Clock::duration(kSettle + 1ms), Clock::duration(1h), Clock::duration(2h)}) {
        const SyncJobs::AutomaticRound round = other.runWhenReady(otherOutbox, start + after);
        EXPECT_EQ(round.outcome, std::nullopt);
        EXPECT_EQ(round.standing.value().state, State::refused);
    }
    EXPECT_EQ(server.requests().size(), 2u) << "the other session sent the refused file again";
    EXPECT_EQ(window.log,
              (Log{std::string(kDate)
                   + " !! El servidor rechazó un envío de este equipo: nada se envía por sí solo hasta que "
                     "alguien lo revise y pulse el botón del envío"}));

    // A person who sends it from the other session with its button decides for the desk.
    EXPECT_EQ(other.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);
    EXPECT_FALSE(loadSendingRecord(paths.sendingRecord).refused);
    putOutbox("nueva.txt", crlfFile({"R3,tres,"}));
    other.runWhenReady(otherOutbox, start + 3h);
    EXPECT_EQ(other.runWhenReady(otherOutbox, start + 3h + kSettle).outcome, JobOutcome::done);
    EXPECT_TRUE(exists("Ruvelta/send/nueva.txt"));
    EXPECT_TRUE(jobs.aborta) << "the session that was refused stays stopped until its restart";
}

TEST_F(AutomaticRecoveryTest, OnlyOneSessionTriesAgainAtATime)
{
    FormClient otherClient;
    SyncJobs other(window, otherClient, paths);
    OutboxReadiness otherOutbox(paths.outbox, kSettle);
    window.host = closedPortUrl();
    const SyncJobs::AutomaticRound failed = firstRound("cartera.txt", crlfFile({"R1,uno,"}));
    ASSERT_EQ(failed.standing.value().state, State::waitingForServer);

    // The other session knows of the wait before its own try would be due.
    other.runWhenReady(otherOutbox, start + 10s);
    const SyncJobs::AutomaticRound waiting = other.runWhenReady(otherOutbox, start + 10s + kSettle);
    EXPECT_EQ(waiting.outcome, std::nullopt);
    EXPECT_EQ(waiting.standing.value().nextTry, failed.standing.value().nextTry);

    // This session's try fails again: the other one waits for the next, and does not try at once on its own.
    const SyncJobs::AutomaticRound tried = jobs.runWhenReady(outbox, failed.standing.value().nextTry);
    EXPECT_EQ(tried.outcome, JobOutcome::failed);
    EXPECT_EQ(tried.standing.value().nextTry, failed.standing.value().nextTry + 2min);
    const SyncJobs::AutomaticRound stillWaiting =
        other.runWhenReady(otherOutbox, failed.standing.value().nextTry + 1ms);
    EXPECT_EQ(stillWaiting.outcome, std::nullopt);
    EXPECT_EQ(stillWaiting.standing.value().nextTry, tried.standing.value().nextTry);

    // The server is back; whichever session comes first sends, and the other finds the outage over.
    window.host = server.baseUrl();
    EXPECT_EQ(other.runWhenReady(otherOutbox, tried.standing.value().nextTry).outcome, JobOutcome::done);
    EXPECT_EQ(jobs.runWhenReady(outbox, tried.standing.value().nextTry + 1ms).standing.value().state, State::sending);
    EXPECT_FALSE(jobs.aborta) << "the outage's flag goes once the desk's sending works again";
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(exists("Ruvelta/send/cartera.txt"));
}

// A first line without a route carries no request to clear it: sent again, the part already stored would be stored
// twice. That file waits for the user; the others go.
TEST_F(AutomaticRecoveryTest, AFileCutByTheOutageWhoseFirstLineHasNoRouteWaitsForTheUser)
{
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    const SyncJobs::AutomaticRound failed = firstRound("a.txt", crlfFile({",uno,", ",dos,"}));
    ASSERT_EQ(failed.standing.value().state, State::waitingForServer);
    putOutbox("b.txt", crlfFile({"R2,dos,"}));
    roundAt(kSettle + 1s);  // during the wait

    window.log.clear();
    EXPECT_EQ(jobs.runWhenReady(outbox, failed.standing.value().nextTry).outcome, JobOutcome::done);
    EXPECT_EQ(jobs.runWhenReady(outbox, failed.standing.value().nextTry + 1h).outcome, std::nullopt);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(exists("Ruvelta/send/b.txt"));
    EXPECT_TRUE(exists("Ruvelta/out/a.txt"));
    EXPECT_EQ(linesContaining(window.log,
                              " !! El archivo a.txt se cortó al perderse la conexión y su primera línea no "
                              "lleva ruta"),
              1);

    // Its user sends it with the button, knowing what it does.
    EXPECT_EQ(jobs.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);
    EXPECT_TRUE(exists("Ruvelta/send/a.txt"));
    EXPECT_TRUE(loadSendingRecord(paths.sendingRecord).fileInHand.empty());
}

TEST_F(AutomaticRecoveryTest, AButtonPressedDuringTheWaitTriesAtOnce)
{
    window.host = closedPortUrl();
    ASSERT_EQ(firstRound("cartera.txt", crlfFile({"R1,uno,"})).standing.value().state, State::waitingForServer);
    window.host = server.baseUrl();

    jobs.tryAgainNow();
    EXPECT_EQ(jobs.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);
    EXPECT_TRUE(exists("Ruvelta/send/cartera.txt"));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(roundAt(kSettle + 1s).standing.value().state, State::sending);
}

// The receipts are downloaded by hand during the wait: the wait goes on, and its try comes as due.
TEST_F(AutomaticRecoveryTest, AnotherJobDuringTheWaitLeavesItsReasonAlone)
{
    window.host = closedPortUrl();
    const SyncJobs::AutomaticRound failed = firstRound("cartera.txt", crlfFile({"R1,uno,"}));
    ASSERT_EQ(failed.standing.value().state, State::waitingForServer);
    window.host = server.baseUrl();
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;"));
    EXPECT_EQ(jobs.runWithJobLock(SyncJobs::Job::receipts), JobOutcome::done);
    EXPECT_TRUE(jobs.stoppedByOutage());

    EXPECT_EQ(jobs.runWhenReady(outbox, failed.standing.value().nextTry).outcome, JobOutcome::done);
    EXPECT_TRUE(exists("Ruvelta/send/cartera.txt"));
}

// Kredanto exports the file again, or deletes it, while it is sent: the next round takes the new version.
TEST_F(AutomaticRecoveryTest, AFileExportedAgainOrDeletedWhileBeingSentIsNoFailure)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "exported again");
        const Clock::duration at = deleted ? 1h : 0s;
        putOutbox("cartera.txt", crlfFile({"R1,uno,", "R1,dos,"}));
        jobs.runWhenReady(outbox, start + at);
        ScriptedReply meanwhile = LoopbackHttpServer::successReply();
        meanwhile.onRequest = [&] {
            if (deleted)
                std::filesystem::remove(temp.path() / "Ruvelta/out/cartera.txt");
            else
                putOutbox("cartera.txt", crlfFile({"R1,uno,", "R1,dos,", "R1,tres,"}));
        };
        server.queueReply(meanwhile);
        EXPECT_EQ(jobs.runWhenReady(outbox, start + at + kSettle).outcome, JobOutcome::done);
        EXPECT_FALSE(jobs.aborta);
        EXPECT_FALSE(exists("Ruvelta/err/cartera.txt"));
        if (deleted)
            continue;
        jobs.runWhenReady(outbox, start + at + kSettle + 1ms);
        EXPECT_EQ(jobs.runWhenReady(outbox, start + at + 2 * kSettle + 1ms).outcome, JobOutcome::done);
        EXPECT_EQ(read("Ruvelta/send/cartera.txt"), crlfFile({"R1,uno,", "R1,dos,", "R1,tres,"}));
    }
}

}  // namespace
}  // namespace ruvelta::test
