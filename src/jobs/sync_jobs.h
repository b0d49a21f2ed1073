#pragma once
// The three synchronisation jobs and the state they share while the program runs.

#include "exchange/form_client.h"
#include "jobs/job_window.h"
#include "jobs/outbox_readiness.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/transport_error.h"
#include "platform/url_download.h"
#include "platform/work_paths.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// How a job ended, for the window and its notice; the log says why in the user's words.
enum class JobOutcome {
    done,     // it ran to its end and reported no failure
    failed,   // a record, a file or the download failed, or the sending stopped on an error
    refused,  // another session of this computer was sending: nothing ran
};

class SyncJobs {
public:
    SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits = downloadLimits());

    using Job = void (SyncJobs::*)();
    // Runs one of the button handlers below while holding the machine-wide job lock, so that the jobs of two
    // sessions of this computer never overlap; when another session holds it, one dated line says so and nothing
    // runs. Throws Error when the lock cannot be made at all, and lets through what the handler lets escape.
    JobOutcome runWithJobLock(Job job);

    // A round of the sending that starts by itself. Under the machine-wide lock, taken before the outbox is listed so
    // that copies in several sessions never send a file twice, looks at the outbox and runs the upload it is ready
    // for, on the files found ready, after one dated line that says it started by itself. No job starts once the
    // abort flag is set, and a job started so that sets it leaves the files it has not begun in the outbox.
    struct AutomaticRound {
        std::optional<JobOutcome> outcome;  // none when no job ran; refused when another session holds the lock
        OutboxVerdict verdict;
        // Refused since the lock cannot be had at all: the system's reason.
        std::optional<std::u16string> lockUnavailable;
    };
    AutomaticRound runWhenReady(OutboxReadiness& outbox, OutboxReadiness::Clock::time_point now);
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

    // Line uploaders: post one record; true when the server took it. On false aborta is set and the reason is
    // already in the log.
    bool SubeLineaDetalle(const std::u16string& nArchivoCSV, const std::u16string& sLinea, int pNumLinea);
    bool SubeLineaDetalleTicket(const std::u16string& nArchivoCSV, const std::u16string& sLinea, int pNumLinea);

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
        bool (SyncJobs::*uploader)(const std::u16string&, const std::u16string&, int);
        std::u16string_view failureText;  // dated line, before the name, for a file sent to the error folder
        // A file with nothing to send goes to the error folder and leaves the flag alone; otherwise it stays in
        // the outbox and sets the flag.
        bool setsAsideFileWithNothingToSend;
        // A file that is the rest of the sent copy of its name is joined to it and sent whole.
        bool joinsRestOfSentFile = false;
    };

    using Runner = void (SyncJobs::*)(const std::u16string&, const std::u16string&, const std::u16string&);

    JobOutcome runLocked(Job job);
    void sayStartedByItself(Job job, const std::vector<std::u16string>& files);
    void sayWaitingForUser(const std::u16string& name);
    void sayWhatTheRoundSaw(const OutboxVerdict& verdict, OutboxReadiness::Clock::duration settle);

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
    // A job's dated line always reports a failure.
    void logDated(std::u16string_view message, std::u16string_view name = {});
    void resetPortfolioFile();
    void resetProgress();

    // Exchange step shared by the uploaders.
    bool guardedUpload(const std::u16string& fileName, const std::function<void()>& work);
    void exchangeRecord(std::u16string_view serverPath, const FieldList& fields,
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
    // The job in hand reported a failure in the log (the uploads' flag tells the rest).
    bool failureReported_ = false;
    std::size_t linesSent_ = 0;
    // A job started by itself takes only the files found ready, still as they were then, and none once the flag is
    // set; null for a button's.
    const OutboxVerdict* readyFiles_ = nullptr;

    // Where the job in hand is, for the report of its cut: the button's text, the file and the 0-based line.
    std::u16string_view jobInHand_;
    std::u16string fileInHand_;
    std::optional<std::size_t> lineInHand_;
    NewFile* receiptsInHand_ = nullptr;  // the receipts download being written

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
