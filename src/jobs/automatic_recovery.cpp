// The sending by itself as the sessions of a desk decide it together: a round under the job lock, the wait after
// an outage with its tries again, a refusal that waits for a person, and the desk's record that each job leaves.

#include "exchange/field_tokenizer.h"
#include "jobs/sync_jobs.h"
#include "platform/local_time.h"
#include "platform/machine_lock.h"
#include "platform/scope_exit.h"
#include "platform/text_file.h"

#include <algorithm>
#include <ctime>

namespace ruvelta {

namespace {

using namespace std::chrono_literals;
using Clock = OutboxReadiness::Clock;

// An outage waited out or a refusal: no job starts, and the log says why.
bool waitsForSomething(const DeskStanding& standing)
{
    return standing.state == DeskStanding::State::waitingForServer || standing.state == DeskStanding::State::refused;
}

// "14:05", local time, so many seconds from now.
std::u16string clockTimeIn(Clock::duration fromNow)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(std::max<Clock::duration>(fromNow, 0s)).count();
    return localDateTime(std::time(nullptr) + static_cast<std::time_t>(seconds)).substr(11, 5);
}

// The first line's route id is what asks the server to clear a route before its loans come again.
bool firstLineHasNoRoute(const std::u16string& path)
{
    const Lines lines = loadTextLines(path);
    if (lines.empty())
        return false;  // waits for the user already, as a file with no line
    const std::vector<std::u16string> fields = SeparaCampos(lines.front());
    return fields.empty() || fields.front().empty();
}

}  // namespace

RetryWaits standardRetryWaits()
{
    return {1min, 2min, 4min, 8min, 15min};
}

bool SyncJobs::stoppedByOutage() const
{
    const std::optional<RecordVerdict>& verdict = exchange_.lastVerdict();
    return aborta && verdict && verdict->mayTryAgain();
}

void SyncJobs::tryAgainNow()
{
    if (stoppedByOutage())
        aborta = false;
}

SyncJobs::AutomaticRound SyncJobs::runWhenReady(OutboxReadiness& outbox, Clock::time_point now)
{
    if (aborta && !stoppedByOutage())
        return {};
    // Another session that sends says nothing here: this one looks again later. A lock that cannot be had is no
    // failure of a job: the sending by itself names it and looks again later too.
    const MachineLockAttempt lock = MachineLock::tryTake(paths_.jobLock);
    if (lock.refusal == MachineLock::Refusal::unavailable)
        return {JobOutcome::refused, {}, {}, lock.why};
    if (!lock)
        return {JobOutcome::refused, {}, {}, {}};
    if (std::exchange(forgetRefusal_, false))
        desk_.update([](SendingRecord& record) { record.refused = false; });
    // A record from before a restart of the computer, or written by hand, never puts the try further off than the
    // longest wait: brought back in the record itself, so that the try comes due. It keeps milliseconds.
    const Clock::time_point latest =
        std::chrono::ceil<std::chrono::milliseconds>(now + *std::max_element(retryWaits_.begin(), retryWaits_.end()));
    desk_.update([&](SendingRecord& record) {
        if (record.nextTry && *record.nextTry > latest)
            record.nextTry = latest;
    });
    const SendingRecord desk = desk_.load();
    AutomaticRound round{std::nullopt, {}, standingOf(desk, now), {}};
    if (waitsForSomething(*round.standing)) {
        // Looked at all the same, so that what came meanwhile has settled when the try is due.
        round.verdict = outbox.look(now);
        for (const std::u16string& name : round.verdict.newlyWaitingForUser)
            sayWaitingForUser(name);
        sayWhatTheRoundSaw(round.verdict, outbox.settleTime());
        sayStanding(*round.standing);
        return round;
    }
    // Trying again is what a restart would do; every file still in the outbox goes again from its first line.
    const bool tryingAgain = desk.nextTry.has_value() || stoppedByOutage();
    if (tryingAgain)
        aborta = false;
    round.verdict = outbox.look(now);
    for (const std::u16string& name : round.verdict.newlyWaitingForUser)
        sayWaitingForUser(name);
    sayWhatTheRoundSaw(round.verdict, outbox.settleTime());
    if (!desk.fileInHand.empty())
        holdBackCutFile(round.verdict, desk.fileInHand);
    if (round.verdict.next == OutboxVerdict::Next::nothing || round.verdict.files.empty()) {
        // Nothing left to try with: the outage has nothing more to wait for.
        if (tryingAgain && !round.verdict.lookAgainIn) {
            desk_.update([](SendingRecord& record) {
                record.failedTries = 0;
                record.nextTry.reset();
                record.outageSince.clear();
            });
            round.standing = DeskStanding{};
        }
        return round;
    }
    const Job job = round.verdict.next == OutboxVerdict::Next::designs ? Job::designs : Job::portfolio;
    sayStartedByItself(job, round.verdict.files);
    readyFiles_ = &round.verdict;
    const ScopeExit buttonsAgain([this] { readyFiles_ = nullptr; });
    round.outcome = runLocked(job, now);
    round.standing = standingOf(desk_.load(), now);
    if (waitsForSomething(*round.standing))
        sayStanding(*round.standing);
    return round;
}

// A portfolio file that the outage cut whose first line names no route carries no request to clear what its first
// part already stored: sent again, those rows would be stored twice.
void SyncJobs::holdBackCutFile(OutboxVerdict& verdict, const std::u16string& name)
{
    if (!fileExists(joinPath(paths_.outbox, name))) {
        desk_.update([](SendingRecord& record) { record.fileInHand.clear(); });
        return;
    }
    const auto found = std::find(verdict.files.begin(), verdict.files.end(), name);
    if (verdict.next != OutboxVerdict::Next::portfolio || found == verdict.files.end()
        || !firstLineHasNoRoute(joinPath(paths_.outbox, name)))
        return;
    verdict.files.erase(found);
    verdict.stamps.erase(name);
    if (std::exchange(saidHeldBack_, name) == name)
        return;
    window_.appendLog(window_.datedPrefix() + u" !! El archivo " + name
                      + u" se cortó al perderse la conexión y su primera línea no lleva ruta: no se envía de nuevo por "
                        u"sí solo, pues el servidor guardaría dos veces lo que ya recibió; espera a que usted lo "
                        u"revise");
}

// What a job leaves on the desk's record: an outage to wait out, a refusal, or the sending as it should be.
void SyncJobs::noteOnDesk(bool byPerson, Clock::time_point now)
{
    const bool forgetRefusal = std::exchange(forgetRefusal_, false);
    const std::u16string& fileInHand = inHand_.file;
    // Only what the server said to this job counts; one that began with the flag set sent nothing.
    const std::optional<RecordVerdict>& verdict = exchange_.jobVerdict();
    const bool outage = aborta && verdict && verdict->mayTryAgain();
    bool resumed = false;
    desk_.update([&](SendingRecord& record) {
        if (forgetRefusal)
            record.refused = false;
        // Only a person clears what waits for a person.
        if (byPerson && !outage) {
            record.refused = false;
            record.fileInHand.clear();
        }
        if (outage) {
            if (record.outageSince.empty())
                record.outageSince = clockTimeIn(0s);
            const std::size_t index = std::min<std::size_t>(record.failedTries, retryWaits_.size() - 1);
            ++record.failedTries;
            record.nextTry = now + retryWaits_.at(index);
            record.fileInHand = fileInHand;
            return;
        }
        const bool refusal = aborta && verdict && !verdict->accepted();
        // Stopped otherwise (a file with no line, a fault), or nothing sent: the server said nothing of itself.
        if (!refusal && (aborta || !verdict))
            return;
        record.refused = record.refused || refusal;
        resumed = !refusal && record.nextTry.has_value();
        record.failedTries = 0;
        record.nextTry.reset();
        record.outageSince.clear();
    });
    if (resumed)
        window_.appendLog(window_.datedPrefix() + u" El servidor responde de nuevo: el envío automático se reanudó");
}

DeskStanding SyncJobs::standingOf(const SendingRecord& record, Clock::time_point now) const
{
    DeskStanding standing;
    if (record.refused) {
        standing.state = DeskStanding::State::refused;
    } else if (record.nextTry && *record.nextTry <= now) {
        standing.state = DeskStanding::State::tryDue;
    } else if (record.nextTry) {
        standing.state = DeskStanding::State::waitingForServer;
        standing.nextTry = *record.nextTry;
        standing.since = record.outageSince.empty() ? clockTimeIn(0s) : record.outageSince;
        standing.nextAt = clockTimeIn(standing.nextTry - now);
    }
    return standing;
}

// One dated line for each wait and for a refusal seen by another session; nothing while it stays as it was said.
void SyncJobs::sayStanding(const DeskStanding& standing)
{
    const bool sameWait = standing.state == DeskStanding::State::waitingForServer && saidNextTry_ == standing.nextTry;
    if (saidState_ == standing.state && (standing.state != DeskStanding::State::waitingForServer || sameWait))
        return;
    saidState_ = standing.state;
    saidNextTry_ = standing.nextTry;
    if (standing.state == DeskStanding::State::waitingForServer)
        window_.appendLog(window_.datedPrefix() + u" !! Sin conexión con el servidor desde las " + standing.since
                          + u": el envío automático lo intentará de nuevo a las " + standing.nextAt);
    else if (standing.state == DeskStanding::State::refused && !(aborta && !stoppedByOutage()))
        window_.appendLog(window_.datedPrefix()
                          + u" !! El servidor rechazó un envío de este equipo: nada se envía por sí solo hasta que "
                            u"alguien lo revise y pulse el botón del envío");
}

}  // namespace ruvelta
