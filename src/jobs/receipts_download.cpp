// The receipts job: fetch what the collectors reported into the inbox, one piece of the reply per line.

#include "jobs/receipts_download.h"
#include "jobs/job_log.h"
#include "net/url.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/scope_exit.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ruvelta {

namespace {

bool matchesAt(std::u16string_view text, std::size_t at, std::u16string_view toFind)
{
    if (text.size() - at < toFind.size())
        return false;
    for (std::size_t k = 0; k < toFind.size(); ++k) {
        if (foldLetterCase(text[at + k]) != foldLetterCase(toFind[k]))
            return false;
    }
    return true;
}

// Cuts the text of each line at every occurrence of the text to find (left to right, without overlaps, letter
// case ignored), writing the pieces as lines. Fed piece by piece, it holds back only what may be the start of an
// occurrence and passes its bytes on in pieces, so a large reply is never held whole.
class LineCutter {
public:
    using Output = std::function<void(std::string_view)>;

    LineCutter(std::u16string_view toFind, Output output) : toFind_(toFind), output_(std::move(output)) {}

    void take(std::u16string_view piece, bool endsLine)
    {
        pending_.append(piece);
        std::size_t start = 0;
        std::size_t i = 0;
        // Without the line's end in sight, a match might still begin in the last toFind.size() - 1 units.
        const std::size_t decided = endsLine || toFind_.empty()
            ? pending_.size()
            : pending_.size() - std::min(pending_.size(), toFind_.size() - 1);
        while (i < decided) {
            if (!toFind_.empty() && matchesAt(pending_, i, toFind_)) {
                rewritten_ += toAnsi(std::u16string_view(pending_).substr(start, i - start));
                rewritten_ += "\r\n";
                i += toFind_.size();
                start = i;
            } else {
                ++i;
            }
        }
        std::size_t kept = endsLine ? pending_.size() : std::min(i, pending_.size());
        if (!endsLine && kept > start && isHighSurrogate(pending_[kept - 1]))
            --kept;  // a pair is converted as one character
        rewritten_ += toAnsi(std::u16string_view(pending_).substr(start, kept - start));
        if (endsLine)
            rewritten_ += "\r\n";
        pending_.erase(0, kept);
        if (rewritten_.size() >= kOutputPiece)
            flush();
    }

    void flush()
    {
        if (!rewritten_.empty())
            output_(rewritten_);
        rewritten_.clear();
    }

private:
    static constexpr std::size_t kOutputPiece = 64 * 1024;

    std::u16string_view toFind_;
    Output output_;
    std::u16string pending_;
    std::string rewritten_;
};

// Names of the kept receipts: the prefix, then the local date and time, so that names sort as their times do.
constexpr std::u16string_view kDownloadedPrefix = u"kdrecibos-descargado-";
constexpr std::u16string_view kEarlierPrefix = u"kdrecibos-anterior-";
constexpr std::u16string_view kIncompletePrefix = u"kdrecibos-incompleto-";
// Earlier receipts files are kept two months: long enough for anyone to notice a batch that was never applied. The
// newest few stay whatever their names say, so a clock far ahead cannot take them all.
constexpr std::time_t kKeepCopiesFor = 60 * 24 * 60 * 60;
constexpr std::size_t kNewestCopiesKept = 10;

// Gives file a dated name in folder, with a number after the time when that name is taken; returns its path.
std::u16string completeUnderDatedName(NewFile& file, const std::u16string& folder, std::u16string_view prefix)
{
    const std::u16string name = std::u16string(prefix) + localTimeStamp(std::time(nullptr));
    for (int taken = 0;; ++taken) {
        std::u16string candidate = name;
        if (taken)
            candidate.append(u"-").append(fromAscii(std::to_string(taken)));
        const std::u16string path = joinPath(folder, candidate.append(u".txt"));
        if (file.complete(path, false))
            return path;
    }
}

// The dated name, or the temporary one when that fails: bytes the server may have marked handed over are never lost.
std::u16string keepUnderDatedName(NewFile& file, const std::u16string& folder, std::u16string_view prefix)
{
    try {
        return completeUnderDatedName(file, folder, prefix);
    } catch (const Error&) {
        return file.keepAsIs();
    }
}

}  // namespace

ReceiptsDownload::ReceiptsDownload(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits limits)
    : window_(window),
      client_(client),
      paths_(std::move(paths)),
      receiptsLimits_(limits)
{}

std::u16string receiptsUrl(std::u16string_view host, std::u16string_view key)
{
    std::u16string url(host);
    url.append(u"/get_kdcartera/?llaveempresa=").append(fromAscii(encodeQueryValue(key)));
    return url.append(u"&llaveconexion=&procesados=1");
}

// Replacing the text by a line break and splitting the lines again is the same as cutting each line at the text,
// as long as the text holds no line break itself.
void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind,
                        const BetweenPieces& betweenPieces)
{
    if (textToFind.find_first_of(u"\r\n") != std::u16string_view::npos)
        throw std::invalid_argument("the text to find holds a line break");
    // The rewrite goes to a new file beside the old one, made once the old one could be read, and replaces it
    // only when complete.
    std::optional<NewFile> rewritten;
    LineCutter cutter(textToFind, [&](std::string_view bytes) {
        if (!rewritten)
            rewritten.emplace(folderOf(fileName), fileName);
        rewritten->write(bytes);
    });
    forEachTextLinePiece(fileName, [&](std::u16string_view piece, bool endsLine) {
        cutter.take(piece, endsLine);
        if (betweenPieces)
            betweenPieces();
    });
    cutter.flush();
    if (!rewritten)
        rewritten.emplace(folderOf(fileName), fileName);  // an empty file stays empty
    rewritten->complete(fileName, true);
}

// The server marks the receipts handed over as it serves them, so whatever arrived is kept on disk whatever else fails:
// the download lands under a dated name in the kept folder and is split into lines there; only then does one move put
// it over the receipts file, which so never holds anything but complete, split receipts. An earlier receipts file,
// perhaps never applied, is copied to the kept folder before it is replaced.
bool ReceiptsDownload::run()
{
    failed_ = false;
    window_.appendLog(window_.datedPrefix() + u"Descargando registros de pago...");
    std::optional<std::u16string> downloaded;
    try {
        downloaded = downloadReceipts();
        if (!downloaded)
            return false;
        AcomodaFileRecibos(*downloaded, u";", [this] { window_.keepResponsive(); });
    } catch (const std::exception& failure) {
        reportReceiptsFailure(failure);
        if (downloaded)
            logFailure(u" !! Los recibos descargados no pudieron separarse en líneas y \"" + paths_.receiptsFile
                     + u"\" no se cambió. Quedaron en \"" + *downloaded
                     + u"\" tal como los envió el servidor, sin separar: así no pueden aplicarse; consulte a soporte "
                       u"antes de la próxima descarga.");
        return false;
    }
    if (putReceiptsInPlace(*downloaded))
        window_.appendLog(u"Registros de pagos descargados, proceda a aplicarlos desde KredantoPro");
    return !failed_;
}

std::optional<std::u16string> ReceiptsDownload::keepWhatArrived()
{
    if (!receiptsInHand_ || !receiptsInHand_->isOpen() || receiptsInHand_->size() == 0)
        return std::nullopt;
    const std::uint64_t size = receiptsInHand_->size();
    return keptIncompleteText(keepCutReceipts(*receiptsInHand_).value(), size);
}

void ReceiptsDownload::reportReceiptsFailure(const std::exception& failure)
{
    failed_ = true;
    window_.appendLog(u">> Error al intentar descargar los recibos...");
    window_.appendLog(u">> Reporte de error = " + messageOf(failure));
    const auto* download = dynamic_cast<const DownloadError*>(&failure);
    if (download && download->transportFailure == TransportFailure::proxyRefusedLogin)
        window_.appendLog(kProxyRefusedLogin);
    if (download)
        noteCause(window_, download->cause);
}

void ReceiptsDownload::logFailure(std::u16string_view message)
{
    failed_ = true;
    logDated(window_, message);
}

std::optional<std::u16string> ReceiptsDownload::downloadReceipts()
{
    if (!folderExists(paths_.keptReceipts))
        createFolder(paths_.keptReceipts);  // when this fails, the file below cannot be made and says so
    NewFile file(paths_.keptReceipts, paths_.keptReceipts);
    const std::u16string host = window_.storedHost();
    receiptsInHand_ = &file;
    const ScopeExit outOfHand([this] { receiptsInHand_ = nullptr; });  // whatever ends the download
    try {
        // The key stays out of every text the user may see.
        downloadUrl(
            receiptsUrl(host, window_.companyKey()), file, receiptsUrl(host, {}), receiptsLimits_,
            [this] { window_.keepResponsive(); }, &client_.proxies());
    } catch (const DownloadError& failure) {
        const std::optional<std::u16string> cut = keepCutReceipts(file);
        reportReceiptsFailure(failure);
        if (cut)
            logFailure(u" !! La descarga de recibos se cortó: " + keptIncompleteText(*cut, file.size()));
        return std::nullopt;
    }
    return keepUnderDatedName(file, paths_.keptReceipts, kDownloadedPrefix);
}

std::optional<std::u16string> ReceiptsDownload::keepCutReceipts(NewFile& file)
{
    if (file.size() == 0 || !file.isOpen())
        return std::nullopt;  // nothing arrived, or it is already kept
    return keepUnderDatedName(file, paths_.keptReceipts, kIncompletePrefix);
}

std::u16string ReceiptsDownload::keptIncompleteText(const std::u16string& kept, std::uint64_t size) const
{
    return u"los " + fromAscii(std::to_string(size)) + u" bytes que llegaron se guardaron en \"" + kept
        + u"\". Están incompletos: no los aplique ni los copie sobre \"" + paths_.receiptsFile
        + u"\" tal como están; consulte a soporte.";
}

bool ReceiptsDownload::putReceiptsInPlace(const std::u16string& downloaded)
{
    std::optional<std::u16string> earlierKept;
    try {
        earlierKept = keepEarlierReceipts();
        moveOver(downloaded, paths_.receiptsFile);
    } catch (const std::exception& failure) {
        // Kredanto or a virus scanner may hold the receipts file; the download waits where it is, split and ready.
        logFailure(u" !! Los recibos descargados no pudieron ponerse en \"" + paths_.receiptsFile + u"\" ("
                   + messageOf(failure) + u"). Quedaron guardados en \"" + downloaded
                   + u"\": cópielos sobre ese archivo y aplíquelos desde KredantoPro antes de la próxima descarga.");
        return false;
    }
    if (earlierKept)
        window_.appendLog(u"Los recibos anteriores se guardaron en \"" + *earlierKept + u"\"");
    removeOldCopies();
    return true;
}

std::optional<std::u16string> ReceiptsDownload::keepEarlierReceipts()
{
    // "Cannot tell" is no reason to replace receipts without a copy: it throws, and the download waits.
    if (!fileIsPresent(paths_.receiptsFile))
        return std::nullopt;
    const std::optional<FileStamp> earlier = fileStamp(paths_.receiptsFile);
    if (earlier && earlier->size == 0)
        return std::nullopt;
    NewFile copy(paths_.keptReceipts, paths_.receiptsFile);
    readFileInPieces(paths_.receiptsFile, [&copy](std::string_view piece) {
        copy.write(piece);
        return true;
    });
    return completeUnderDatedName(copy, paths_.keptReceipts, kEarlierPrefix);
}

void ReceiptsDownload::removeOldCopies()
{
    const std::u16string oldest = std::u16string(kEarlierPrefix) + localTimeStamp(std::time(nullptr) - kKeepCopiesFor);
    removeFilesNamedBefore(paths_.keptReceipts, std::u16string(kEarlierPrefix) + u"*.txt", oldest, kNewestCopiesKept);
}

}  // namespace ruvelta
