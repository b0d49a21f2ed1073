// The batch procedure behind both uploads: walk the job's files in the outbox, hand their lines to the job's
// uploader, and file each one away once its last line has been handled.

#include "jobs/sync_jobs.h"
#include "jobs/written_in_pieces.h"
#include "platform/error.h"
#include "platform/file_system.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr std::u16string_view kMissingFolders =
    u" !! directorios de trabajo c:\\Ruvelta\\out, c:\\Ruvelta\\send no existen";
constexpr std::u16string_view kInvalidStructure = u" !! La estructura del archivo no es válida ";
constexpr std::u16string_view kCannotMoveToErrors = u" !! No se pudo mover el archivo a bandeja de errores: ";
constexpr std::u16string_view kCannotMoveToSent = u" !! No se pudo mover el archivo a bandeja de enviados: ";
constexpr std::u16string_view kChangedWhileSent =
    u" !! El archivo cambió mientras se enviaba, queda en la bandeja de salida para el próximo envío: ";
constexpr std::u16string_view kDeletedWhileSent =
    u" !! El archivo se borró de la bandeja de salida mientras se enviaba: ";
constexpr std::u16string_view kSentBeforeFiled =
    u" El archivo que el servidor ya había recibido entero pasó a la bandeja de enviados, sin enviarse de nuevo: ";
constexpr std::u16string_view kBannerRule = u"-------------------------------------";
constexpr std::u16string_view kBannerText = u" PROCESO DE SINCRONIZACIÓN CONCLUÍDO";

// A file keeps its name when filed away and replaces an older copy of that name.
bool moveReplacing(const std::u16string& source, const std::u16string& target)
{
    if (fileExists(target))
        deleteFile(target);  // when this fails, the move below fails and says so
    return moveFile(source, target);
}

}  // namespace

int progressAfterLine(std::size_t i, std::size_t n)
{
    if (n <= 1)
        return 100;
    return static_cast<int>(static_cast<double>(i) * 100.0 / static_cast<double>(n - 1));
}

void SyncJobs::btnCarteraClick()
{
    startUpload(&SyncJobs::ProcesaArchivos);
}

void SyncJobs::btnEnviarTicketsClick()
{
    startUpload(&SyncJobs::ProcesaTickets);
}

void SyncJobs::startUpload(Runner runner)
{
    // The server is not kept waiting on the connection opened for a record that never came, whatever ended the run.
    struct EndOfPosts {
        FormClient& client;
        ~EndOfPosts() { client.closeIdleConnection(); }
    } endOfPosts{IdHTTP1_};
    unexpectedFailure_ = nullptr;  // a run that ended in another error box does not hand its own to this one
    if (folderExists(paths_.outbox) && folderExists(paths_.sent))
        (this->*runner)(paths_.outbox, paths_.sent, paths_.error);
    else
        logFailure(kMissingFolders);
    if (std::exception_ptr failure = std::exchange(unexpectedFailure_, nullptr))
        std::rethrow_exception(failure);
}

void SyncJobs::runOutbox(const OutboxJob& job, const std::u16string& outbox, const std::u16string& sent,
                         const std::u16string& errors)
{
    for (const FolderEntry& entry : listFolder(outbox, job.pattern)) {
        if (entry.isFolder)
            continue;
        // Left in the outbox: not found ready, written again since (the next round sees it), or the sending stopped.
        if (readyFiles_ && (aborta || !OutboxReadiness::stillReady(*readyFiles_, outbox, entry.name)))
            continue;
        if (!processFile(job, entry.name, outbox, sent, errors))
            return;
    }
}

// False when a line was refused: the run stops there and the file stays where it is.
bool SyncJobs::processFile(const OutboxJob& job, const std::u16string& name, const std::u16string& outbox,
                           const std::u16string& sent, const std::u16string& errors)
{
    const std::u16string source = joinPath(outbox, name);
    fileInHand_ = name;
    lineInHand_.reset();
    // Stamped before the read: a version written after it then shows as a change, never as the version sent.
    std::optional<FileStamp> readStamp = fileStamp(source);
    // A version the server already took whole is only moved: joined to an older sent copy first, it would go twice.
    if (sentBefore(name, readStamp)) {
        fileSentBefore(name, source, sent);
        return true;
    }
    if (job.joinsRestOfSentFile && joinRestToSentPart(name, source, sent))
        readStamp = fileStamp(source);
    Lines lines = loadTextLines(source, [this] { window_.keepResponsive(); });
    if (job.recordsOf) {
        Lines records = job.recordsOf(lines);
        if (!records.empty() && records != lines) {
            saveTextLines(source, records);  // so that the file always shows what is being sent
            readStamp = fileStamp(source);
        }
        lines = std::move(records);
    }
    // Nothing to send is no success: such a file is never filed as sent.
    if (lines.empty()) {
        logFailure(kInvalidStructure, name);
        if (!job.setsAsideFileWithNothingToSend)
            aborta = true;
        else if (stillAsRead(name, source, readStamp))
            moveToErrors(name, source, errors);
        return true;
    }

    std::u16string announcement(job.announcement);
    window_.appendLog(announcement.append(name));
    (this->*job.reset)();

    if (!uploadLines(job, name, lines))
        return false;
    fileAway(job, name, source, readStamp, sent, errors);
    return true;
}

bool SyncJobs::joinRestToSentPart(const std::u16string& name, const std::u16string& source, const std::u16string& sent)
{
    const std::optional<std::string> whole = wholeFileWithSentPart(joinPath(sent, name), source);
    if (!whole)
        return false;
    try {
        replaceFile(source, *whole);
    } catch (const Error&) {
        return false;  // sent as it is, as before
    }
    window_.appendLog(window_.datedPrefix() + u" " + name
                      + u" sigue al archivo del mismo nombre ya enviado, que terminaba a media línea: se une a él y "
                        u"se envía entero otra vez");
    return true;
}

bool SyncJobs::uploadLines(const OutboxJob& job, const std::u16string& name, const Lines& lines)
{
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (aborta)
            continue;
        lineInHand_ = i;
        try {
            if (!(this->*job.uploader)(name, lines[i], static_cast<int>(i)).accepted())
                return false;
            ++linesSent_;
            window_.setProgress(progressAfterLine(i, n));
        } catch (...) {
            // The uploaders handle the network's failures; anything else still must not send the rest of the file,
            // and is shown once the files are filed away.
            aborta = true;
            if (!unexpectedFailure_)
                unexpectedFailure_ = std::current_exception();
        }
    }
    return true;
}

// A file that Kredanto wrote anew while it was being sent stays for the next press: moving it would file a version
// that was never sent. One deleted meanwhile has nothing left to file.
void SyncJobs::fileAway(const OutboxJob& job, const std::u16string& name, const std::u16string& source,
                        const std::optional<FileStamp>& readStamp, const std::u16string& sent,
                        const std::u16string& errors)
{
    if (stillAsRead(name, source, readStamp)) {
        if (aborta) {
            logFailure(job.failureText, name);
            moveToErrors(name, source, errors);
        } else if (!moveReplacing(source, joinPath(sent, name))) {
            // Every line was taken: this version is moved later, never sent again.
            logDated(kCannotMoveToSent, name);
            rememberSent(name, readStamp);
        }
    }
    window_.appendLog(kBannerRule);
    window_.appendLog(kBannerText);
    window_.appendLog(kBannerRule);
}

// Whether the file is still the version that was read; the log says what became of it otherwise.
bool SyncJobs::stillAsRead(const std::u16string& name, const std::u16string& source,
                           const std::optional<FileStamp>& readStamp)
{
    const std::optional<FileStamp> stamp = fileStamp(source);
    // Kredanto's own doing, not a failure: the next round takes the new version.
    if (!stamp)
        logDated(kDeletedWhileSent, name);
    else if (stamp != readStamp)
        logDated(kChangedWhileSent, name);
    return stamp && stamp == readStamp;
}

// A version the server took whole before its move failed: only the move is tried again.
void SyncJobs::fileSentBefore(const std::u16string& name, const std::u16string& source, const std::u16string& sent)
{
    if (!moveReplacing(source, joinPath(sent, name)))
        return;  // said when it first failed; tried again by the next run
    updateDeskRecord([&](SendingRecord& record) {
        std::erase_if(record.sentNotFiled,
                      [&](const SendingRecord::SentVersion& version) { return version.name == name; });
    });
    window_.appendLog(window_.datedPrefix().append(kSentBeforeFiled).append(name));
}

void SyncJobs::moveToErrors(const std::u16string& name, const std::u16string& source, const std::u16string& errors)
{
    if (!moveReplacing(source, joinPath(errors, name)))
        logFailure(kCannotMoveToErrors, name);
}

void SyncJobs::logFailure(std::u16string_view message, std::u16string_view name)
{
    failureReported_ = true;
    logDated(message, name);
}

void SyncJobs::logDated(std::u16string_view message, std::u16string_view name)
{
    std::u16string line = window_.datedPrefix();
    line.append(message).append(name);
    window_.appendLog(line);
}

void SyncJobs::resetProgress()
{
    window_.setProgress(0);
}

}  // namespace ruvelta
