// The outbox runner, written once over the two uploads.

#include "jobs/outbox_runner.h"
#include "jobs/written_in_pieces.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/scope_exit.h"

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

OutboxRunner::OutboxRunner(JobWindow& window, FormClient& client, const WorkPaths& paths, DeskRecord& desk,
                           JobInHand& inHand, bool& aborta, const OutboxVerdict* readyFiles)
    : window_(window),
      IdHTTP1_(client),
      paths_(paths),
      desk_(desk),
      inHand_(inHand),
      aborta_(aborta),
      readyFiles_(readyFiles)
{}

void OutboxRunner::run(OutboxUpload& upload)
{
    // The server is not kept waiting on the connection opened for a record that never came, whatever ended the run.
    const ScopeExit endOfPosts([this] { IdHTTP1_.closeIdleConnection(); });
    if (!folderExists(paths_.outbox) || !folderExists(paths_.sent)) {
        inHand_.logFailure(window_, kMissingFolders);
        return;
    }
    for (const FolderEntry& entry : listFolder(paths_.outbox, upload.traits.pattern)) {
        if (entry.isFolder)
            continue;
        // Left in the outbox: not found ready, written again since (the next round sees it), or the sending stopped.
        if (readyFiles_ && (aborta_ || !OutboxReadiness::stillReady(*readyFiles_, paths_.outbox, entry.name)))
            continue;
        if (!processFile(upload, entry.name))
            break;
    }
    if (unexpectedFailure_)
        std::rethrow_exception(unexpectedFailure_);
}

bool OutboxRunner::processFile(OutboxUpload& upload, const std::u16string& name)
{
    const std::u16string source = joinPath(paths_.outbox, name);
    inHand_.file = name;
    inHand_.line.reset();
    // Stamped before the read: a version written after it then shows as a change, never as the version sent.
    std::optional<FileStamp> readStamp = fileStamp(source);
    // A version the server already took whole is only moved: joined to an older sent copy first, it would go twice.
    if (desk_.sentBefore(name, readStamp)) {
        fileSentBefore(name, source);
        return true;
    }
    if (upload.traits.joinsRestOfSentFile && joinRestToSentPart(name, source))
        readStamp = fileStamp(source);
    Lines lines = loadTextLines(source, [this] { window_.keepResponsive(); });
    if (std::optional<Lines> records = upload.recordsOf(lines)) {
        if (!records->empty() && *records != lines) {
            saveTextLines(source, *records);  // so that the file always shows what is being sent
            readStamp = fileStamp(source);
        }
        lines = std::move(*records);
    }
    // Nothing to send is no success: such a file is never filed as sent.
    if (lines.empty()) {
        inHand_.logFailure(window_, kInvalidStructure, name);
        if (!upload.traits.setsAsideFileWithNothingToSend)
            aborta_ = true;
        else if (stillAsRead(name, source, readStamp))
            moveToErrors(name, source);
        return true;
    }

    std::u16string announcement(upload.traits.announcement);
    window_.appendLog(announcement.append(name));
    upload.startFile();

    if (!uploadLines(upload, name, lines))
        return false;
    fileAway(upload, name, source, readStamp);
    return true;
}

bool OutboxRunner::joinRestToSentPart(const std::u16string& name, const std::u16string& source)
{
    const std::optional<std::string> whole = wholeFileWithSentPart(joinPath(paths_.sent, name), source);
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

bool OutboxRunner::uploadLines(OutboxUpload& upload, const std::u16string& name, const Lines& lines)
{
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (aborta_)
            continue;
        inHand_.line = i;
        try {
            if (!upload.postRecord(name, lines[i], static_cast<int>(i)).accepted())
                return false;
            ++inHand_.linesSent;
            window_.setProgress(progressAfterLine(i, n));
        } catch (...) {
            // The uploaders handle the network's failures; anything else still must not send the rest of the file,
            // and is shown once the files are filed away.
            aborta_ = true;
            if (!unexpectedFailure_)
                unexpectedFailure_ = std::current_exception();
        }
    }
    return true;
}

// A file that Kredanto wrote anew while it was being sent stays for the next press: moving it would file a version
// that was never sent. One deleted meanwhile has nothing left to file.
void OutboxRunner::fileAway(const OutboxUpload& upload, const std::u16string& name, const std::u16string& source,
                            const std::optional<FileStamp>& readStamp)
{
    if (stillAsRead(name, source, readStamp)) {
        if (aborta_) {
            inHand_.logFailure(window_, upload.traits.failureText, name);
            moveToErrors(name, source);
        } else if (!moveReplacing(source, joinPath(paths_.sent, name))) {
            // Every line was taken: this version is moved later, never sent again.
            logDated(window_, kCannotMoveToSent, name);
            desk_.rememberSent(name, readStamp);
        }
    }
    window_.appendLog(kBannerRule);
    window_.appendLog(kBannerText);
    window_.appendLog(kBannerRule);
}

// Whether the file is still the version that was read; the log says what became of it otherwise.
bool OutboxRunner::stillAsRead(const std::u16string& name, const std::u16string& source,
                               const std::optional<FileStamp>& readStamp)
{
    const std::optional<FileStamp> stamp = fileStamp(source);
    // Kredanto's own doing, not a failure: the next round takes the new version.
    if (!stamp)
        logDated(window_, kDeletedWhileSent, name);
    else if (stamp != readStamp)
        logDated(window_, kChangedWhileSent, name);
    return stamp && stamp == readStamp;
}

// A version the server took whole before its move failed: only the move is tried again.
void OutboxRunner::fileSentBefore(const std::u16string& name, const std::u16string& source)
{
    if (!moveReplacing(source, joinPath(paths_.sent, name)))
        return;  // said when it first failed; tried again by the next run
    desk_.forgetSent(name);
    logDated(window_, kSentBeforeFiled, name);
}

void OutboxRunner::moveToErrors(const std::u16string& name, const std::u16string& source)
{
    if (!moveReplacing(source, joinPath(paths_.error, name)))
        inHand_.logFailure(window_, kCannotMoveToErrors, name);
}

}  // namespace ruvelta
