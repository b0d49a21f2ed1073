#pragma once
// The three synchronisation jobs as the window sees them: each under the machine-wide job lock, the sending that
// starts by itself, and what the jobs leave on the desk's shared record.

#include "exchange/form_client.h"
#include "jobs/desk_record.h"
#include "jobs/job_log.h"
#include "jobs/job_window.h"
#include "jobs/outbox_readiness.h"
#include "jobs/outbox_runner.h"
#include "jobs/outbox_upload.h"
#include "jobs/receipts_download.h"
#include "jobs/record_exchange.h"
#include "jobs/sending_record.h"
#include "net/url_download.h"
#include "platform/work_paths.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ruvelta {

struct MachineLockAttempt;

// How a job ended, for the window and its notice; the log says why in the user's words.
enum class JobOutcome {
    done,     // it ran to its end and reported no failure
    failed,   // a record, a file or the download failed, or the sending stopped on an error
    refused,  // another session of this computer was sending: nothing ran
};

// How long the sending by itself waits after each try that could not reach the server; the last wait repeats.
using RetryWaits = std::vector<std::chrono::steady_clock::duration>;
RetryWaits standardRetryWaits();  // 1, 2, 4, 8 and 15 minutes, then every 15 minutes

// Where the sending by itself stands for the whole desk, as its shared record says after a round.
struct DeskStanding {
    enum class State {
        sending,
        waitingForServer,  // the server could not be reached: a try is due at nextTry
        tryDue,            // the wait is over and no try has reached the server yet
        refused,           // a record was refused: it waits for a person
    };
    State state = State::sending;
    std::chrono::steady_clock::time_point nextTry{};
    std::u16string since;   // local time the outage began, "02:14"
    std::u16string nextAt;  // local time of the next try, "02:29"
};

class SyncJobs {
public:
    SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits = downloadLimits(),
             RetryWaits retryWaits = standardRetryWaits());

    // The three jobs, each behind its button.
    enum class Job { portfolio, designs, receipts };
    // Runs the job's button handler below while holding the machine-wide job lock, so that the jobs of two
    // sessions of this computer never overlap; when another session holds it, one dated line says so and nothing
    // runs. Throws Error when the lock cannot be made at all, and lets through what the handler lets escape.
    JobOutcome runWithJobLock(Job job);

    // A round of the sending that starts by itself. Under the machine-wide lock, taken before the outbox is listed so
    // that copies in several sessions never send a file twice, reads the desk's shared record, looks at the outbox
    // and runs the upload it is ready for, on the files found ready, after one dated line that says it started by
    // itself. No job starts while a refusal stands (in this session's flag or in the desk's record), nor while an
    // outage is waited out; once the wait is over, the round tries again as a restart would, with the flag cleared,
    // holding back only a file cut by the outage that would be stored twice. A job started so that sets the flag
    // leaves the files it has not begun in the outbox.
    struct AutomaticRound {
        std::optional<JobOutcome> outcome;  // none when no job ran; refused when another session holds the lock
        OutboxVerdict verdict;
        // None when the desk's record was not read: another session held the lock, or the round failed.
        std::optional<DeskStanding> standing;
        // Refused since the lock cannot be had at all: the system's reason.
        std::optional<std::u16string> lockUnavailable;
    };
    AutomaticRound runWhenReady(OutboxReadiness& outbox, OutboxReadiness::Clock::time_point now);
    // This session's sending stopped because the server could not be reached (or said it was not available), not
    // because it refused a record: trying again later may do.
    bool stoppedByOutage() const;
    // A person asks to try now during the wait for the server: the flag an outage set is cleared.
    void tryAgainNow();
    // The program starts: a refusal that stopped the desk's sending by itself is a person's to judge again, as a
    // restart always was; the desk's record forgets it under the next lock taken.
    void forgetRefusalAtNextJob() { forgetRefusal_ = true; }
    // The lines the server took in the last job (or the one in hand).
    std::size_t linesSentByLastJob() const { return inHand_.linesSent; }
    // The file the job in hand is sending, or sent last; empty between jobs.
    const std::u16string& fileInHand() const { return inHand_.file; }

    // At the end of the session in the middle of a job: keeps what a download has received so far, and says what was
    // cut: the job, its file and line, and where such bytes are. Empty when no job is in hand.
    std::u16string cutBySessionEnd();

    // Button handlers. The two uploads let a file that cannot be read or written back escape as Error, and a
    // failure no step expected escape once the run is over, for the error box; the receipts download reports every
    // failure in the log.
    void btnCarteraClick();
    void btnEnviarTicketsClick();
    void btnRecibirRecibosClick();

    // The uploads, each of which posts one record by itself too.
    PortfolioUpload& portfolio() { return portfolio_; }
    DesignsUpload& designs() { return designs_; }

    // Sticky failure state of both uploads: once set, nothing more is sent until the program restarts.
    bool aborta = false;

private:
    // The machine-wide job lock, or why another session has it; a lock that cannot be had at all throws Error.
    MachineLockAttempt takeJobLock() const;
    JobOutcome runLocked(Job job, OutboxReadiness::Clock::time_point now);
    OutboxRunner outboxRunner();
    void sayStartedByItself(Job job, const std::vector<std::u16string>& files);
    void sayWaitingForUser(const std::u16string& name);
    void sayWhatTheRoundSaw(const OutboxVerdict& verdict, OutboxReadiness::Clock::duration settle);

    // What a job leaves on the desk's record, and what the record says of the desk's sending by itself.
    void noteOnDesk(bool byPerson, OutboxReadiness::Clock::time_point now);
    DeskStanding standingOf(const SendingRecord& record, OutboxReadiness::Clock::time_point now) const;
    void sayStanding(const DeskStanding& standing);
    void holdBackCutFile(OutboxVerdict& verdict, const std::u16string& name);

    // A job started by itself takes only the files found ready, still as they were then, and none once the flag is
    // set; null for a button's.
    const OutboxVerdict* readyFiles_ = nullptr;
    JobInHand inHand_;

    // The sending by itself, as this session last said it in the log.
    RetryWaits retryWaits_;
    bool forgetRefusal_ = false;
    std::optional<DeskStanding::State> saidState_;
    std::chrono::steady_clock::time_point saidNextTry_{};
    std::u16string saidHeldBack_;

    JobWindow& window_;
    FormClient& IdHTTP1_;
    WorkPaths paths_;
    DeskRecord desk_;
    RecordExchange exchange_;
    PortfolioUpload portfolio_;
    DesignsUpload designs_;
    ReceiptsDownload receipts_;
};

}  // namespace ruvelta
