#pragma once
// The three synchronisation jobs and the state they share while the program runs.

#include "exchange/form_client.h"
#include "exchange/reply_check.h"
#include "jobs/job_window.h"
#include "jobs/outbox_readiness.h"
#include "jobs/sending_record.h"
#include "net/transport_error.h"
#include "net/url_download.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/work_paths.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

    using Job = void (SyncJobs::*)();
    // Runs one of the button handlers below while holding the machine-wide job lock, so that the jobs of two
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
        DeskStanding standing;
        // Refused since the lock cannot be had at all: the system's reason.
        std::optional<std::u16string> lockUnavailable;
    };
    AutomaticRound runWhenReady(OutboxReadiness& outbox, OutboxReadiness::Clock::time_point now);
    // This session's sending stopped because the server could not be reached (or said it was not available), not
    // because it refused a record: trying again later may do.
    bool stoppedByOutage() const { return aborta && lastVerdict_ && lastVerdict_->mayTryAgain(); }
    // A person asks to try now during the wait for the server: the flag an outage set is cleared.
    void tryAgainNow();
    // The program starts: a refusal that stopped the desk's sending by itself is a person's to judge again, as a
    // restart always was; the desk's record forgets it under the next lock taken.
    void forgetRefusalAtNextJob() { forgetRefusal_ = true; }
    // The lines the server took in the last job (or the one in hand).
    std::size_t linesSentByLastJob() const { return linesSent_; }
    // The file the job in hand is sending, or sent last; empty between jobs.
    const std::u16string& fileInHand() const { return fileInHand_; }

    // At the end of the session in the middle of a job: keeps what a download has received so far, and says what was
    // cut: the job, its file and line, and where such bytes are. Empty when no job is in hand.
    std::u16string cutBySessionEnd();

    // Button handlers. The two uploads let a file that cannot be read or written back escape as Error, and a
    // failure no step expected escape once the run is over, for the error box; the receipts download reports every
    // failure in the log.
    void btnCarteraClick();
    void btnEnviarTicketsClick();
    void btnRecibirRecibosClick();

    // Outbox runners: walk the job's files in Origen, send their lines, file them away in Desti or Err.
    void ProcesaArchivos(const std::u16string& Origen, const std::u16string& Desti, const std::u16string& Err);
    void ProcesaTickets(const std::u16string& Origen, const std::u16string& Desti, const std::u16string& Err);

    // Line uploaders: post one record and return the verdict on it, which aborta follows; the log already says it.
    RecordVerdict SubeLineaDetalle(const std::u16string& nArchivoCSV, const std::u16string& sLinea, int pNumLinea);
    RecordVerdict SubeLineaDetalleTicket(const std::u16string& nArchivoCSV, const std::u16string& sLinea,
                                         int pNumLinea);
    // The verdict on the last record sent while the flag was clear: the reason the flag is set, when it is.
    const std::optional<RecordVerdict>& lastVerdict() const { return lastVerdict_; }

    // Logs the server's verdict on one record.
    void putResultado(const std::u16string& resultado);

    // Sticky failure state of both uploads: once set, nothing more is sent until the program restarts.
    bool aborta = false;
    // Route id of the previous portfolio line of the file in hand.
    std::u16string w_idruta;

private:
    // What tells the two upload jobs apart; the runner is written once over it.
    struct OutboxJob {
        std::u16string_view pattern;  // names in the outbox that belong to the job
        // Turns a loaded file's lines into the records to send, which replace the file when they differ from its
        // lines; null: the lines as read.
        Lines (*recordsOf)(const Lines& lines);
        std::u16string_view announcement;  // first log line of a file, before its name
        void (SyncJobs::*reset)();         // at the start of every non-empty file
        RecordVerdict (SyncJobs::*uploader)(const std::u16string&, const std::u16string&, int);
        std::u16string_view failureText;  // dated line, before the name, for a file sent to the error folder
        // A file with nothing to send goes to the error folder and leaves the flag alone; otherwise it stays in
        // the outbox and sets the flag.
        bool setsAsideFileWithNothingToSend;
        // A file that is the rest of the sent copy of its name is joined to it and sent whole.
        bool joinsRestOfSentFile = false;
    };

    using Runner = void (SyncJobs::*)(const std::u16string&, const std::u16string&, const std::u16string&);

    // The machine-wide job lock, or why another session has it; a lock that cannot be had at all throws Error.
    MachineLockAttempt takeJobLock() const;
    JobOutcome runLocked(Job job, OutboxReadiness::Clock::time_point now);
    void sayStartedByItself(Job job, const std::vector<std::u16string>& files);
    void sayWaitingForUser(const std::u16string& name);
    void sayWhatTheRoundSaw(const OutboxVerdict& verdict, OutboxReadiness::Clock::duration settle);

    // The desk's shared record. Each change is read, made and written under the job lock.
    void updateDeskRecord(const std::function<void(SendingRecord&)>& change);
    void noteOnDesk(bool byPerson, OutboxReadiness::Clock::time_point now);
    DeskStanding standingOf(const SendingRecord& record, OutboxReadiness::Clock::time_point now) const;
    void sayStanding(const DeskStanding& standing);
    void holdBackCutFile(OutboxVerdict& verdict, const std::u16string& name);
    // A version of a file that the server took whole whose move to the sent folder failed: it is moved, not sent.
    bool sentBefore(const std::u16string& name, const std::optional<FileStamp>& stamp);
    void rememberSent(const std::u16string& name, const std::optional<FileStamp>& stamp);
    void fileSentBefore(const std::u16string& name, const std::u16string& source, const std::u16string& sent);

    // Outbox runner.
    void startUpload(Runner runner);
    void runOutbox(const OutboxJob& job, const std::u16string& outbox, const std::u16string& sent,
                   const std::u16string& errors);
    bool processFile(const OutboxJob& job, const std::u16string& name, const std::u16string& outbox,
                     const std::u16string& sent, const std::u16string& errors);
    // True when the file was the rest of its sent copy and now holds the whole file.
    bool joinRestToSentPart(const std::u16string& name, const std::u16string& source, const std::u16string& sent);
    bool uploadLines(const OutboxJob& job, const std::u16string& name, const Lines& lines);
    void fileAway(const OutboxJob& job, const std::u16string& name, const std::u16string& source,
                  const std::optional<FileStamp>& readStamp, const std::u16string& sent, const std::u16string& errors);
    bool stillAsRead(const std::u16string& name, const std::u16string& source,
                     const std::optional<FileStamp>& readStamp);
    void moveToErrors(const std::u16string& name, const std::u16string& source, const std::u16string& errors);
    void logDated(std::u16string_view message, std::u16string_view name = {});
    // A dated line that says the job in hand failed.
    void logFailure(std::u16string_view message, std::u16string_view name = {});
    void resetPortfolioFile();
    void resetProgress();

    // Exchange step shared by the uploaders.
    // Runs one record's work; a failure of the network on the way is its verdict too.
    RecordVerdict guardedUpload(const std::u16string& fileName, const std::function<RecordVerdict()>& work);
    RecordVerdict exchangeRecord(std::u16string_view serverPath, const FieldList& fields,
                                 const std::optional<std::u16string>& lineBeforeVerdict);
    void reportTransportFailure(const std::u16string& fileName, const TransportError& failure);
    // The technical cause of a failure, for the log file only.
    void noteCause(std::u16string_view cause);

    // Receipts: where what the server handed over is kept. The download's dated file, or none when the download
    // failed (reported, with where its received bytes are kept).
    std::optional<std::u16string> downloadReceipts();
    void reportReceiptsFailure(const std::exception& failure);
    // Keeps the bytes of a cut reply under a dated name that says they are incomplete; none when nothing arrived.
    std::optional<std::u16string> keepCutReceipts(NewFile& file);
    // "los N bytes que llegaron se guardaron en ..." and that they are not to be applied as they stand.
    std::u16string keptIncompleteText(const std::u16string& kept, std::uint64_t size) const;
    bool putReceiptsInPlace(const std::u16string& downloaded);
    std::optional<std::u16string> keepEarlierReceipts();  // where the earlier receipts file was copied, if it was
    void removeOldCopies();

    // The first failure of a run that no job step expected (a fault of the program, not of the network): the run
    // goes on as for any failed line, then lets it reach the error box.
    std::exception_ptr unexpectedFailure_;
    // The job in hand said in the log that it failed (the uploads' verdicts tell the rest).
    bool failureReported_ = false;
    std::optional<RecordVerdict> lastVerdict_;
    std::optional<RecordVerdict> jobVerdict_;  // the last of the job in hand
    std::size_t linesSent_ = 0;
    // A job started by itself takes only the files found ready, still as they were then, and none once the flag is
    // set; null for a button's.
    const OutboxVerdict* readyFiles_ = nullptr;

    // Where the job in hand is, for the report of its cut: the button's text, the file and the 0-based line.
    std::u16string_view jobInHand_;
    std::u16string fileInHand_;
    std::optional<std::size_t> lineInHand_;
    NewFile* receiptsInHand_ = nullptr;  // the receipts download being written

    // The sending by itself, as this session last said it in the log.
    RetryWaits retryWaits_;
    bool forgetRefusal_ = false;
    std::optional<DeskStanding::State> saidState_;
    std::chrono::steady_clock::time_point saidNextTry_{};
    std::u16string saidHeldBack_;
    bool saidRecordUnwritable_ = false;

    JobWindow& window_;
    FormClient& IdHTTP1_;
    WorkPaths paths_;
    HttpLimits receiptsLimits_;
};

// The line added to a failure's report when the proxy between the desk and the server refused the log-in, so the
// user knows to call whoever runs the office's network.
inline constexpr std::u16string_view kProxyRefusedLogin =
    u">> El proxy de la red rechazó el inicio de sesión: consulte al administrador de la red de su oficina";

// Progress bar position after line i of n has been accepted: i * 100 / (n - 1), truncated; 100 for one line.
int progressAfterLine(std::size_t i, std::size_t n);

// Regroups the design file's lines into one record per design.
Lines PreparaLineasTexto(const Lines& StrCFG);

// Rewrites a text file so that every occurrence of textToFind (letter case ignored) becomes a line break, calling
// betweenPieces after each piece of the file.
void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind,
                        const BetweenPieces& betweenPieces = {});

// The receipts request for a host and company key: the key goes percent-encoded, so nothing in it can change the
// query's shape. With an empty key it is also the URL that may be shown.
std::u16string receiptsUrl(std::u16string_view host, std::u16string_view key);

}  // namespace ruvelta
