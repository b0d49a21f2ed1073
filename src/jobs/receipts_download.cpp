// The receipts job: fetch what the collectors reported into the inbox, one piece of the reply per line.

#include "exchange/form_encoding.h"
#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/url_download.h"

#include <algorithm>
#include <stdexcept>

namespace ruvelta {

namespace {

// Characters that keep their meaning literally inside a query value; all others go as %XX of their UTF-8 bytes,
// so a key can never add a parameter, end the query or break the URL.
bool passesInQueryValue(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return std::u16string_view(u"-._~!$'()*,:@/?").find(c) != std::u16string_view::npos;
}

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

std::u16string errorMessage(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure))
        return error->message();
    return fromUtf8(failure.what());
}

// Cuts the text of each line at every occurrence of the text to find (left to right, without overlaps, letter
// case ignored), writing the pieces as lines. Fed piece by piece, it holds back only what may be the start of an
// occurrence, so a large reply is held only as its bytes and the bytes of its rewrite.
class LineCutter {
public:
    explicit LineCutter(std::u16string_view toFind) : toFind_(toFind) {}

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
    }

    std::string& rewritten() { return rewritten_; }

private:
    static bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

    std::u16string_view toFind_;
    std::u16string pending_;
    std::string rewritten_;
};

}  // namespace

std::u16string receiptsUrl(std::u16string_view host, std::u16string_view key)
{
    std::u16string url(host);
    url.append(u"/get_kdcartera/?llaveempresa=").append(fromAscii(percentEncode(key, passesInQueryValue)));
    return url.append(u"&llaveconexion=&procesados=1");
}

// Replacing the text by a line break and splitting the lines again is the same as cutting each line at the text,
// as long as the text holds no line break itself.
void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind,
                        const BetweenPieces& betweenPieces)
{
    if (textToFind.find_first_of(u"\r\n") != std::u16string_view::npos)
        throw std::invalid_argument("the text to find holds a line break");
    LineCutter cutter(textToFind);
    // Each piece grows by at most one byte (a one-byte text becomes CR LF); room for that from the start spares
    // the copies of a growing string. Room never written takes no memory.
    if (const auto stamp = fileStamp(fileName))
        cutter.rewritten().reserve(static_cast<std::size_t>(stamp->size) * 2);
    forEachTextLinePiece(fileName, [&](std::u16string_view piece, bool endsLine) {
        cutter.take(piece, endsLine);
        if (betweenPieces)
            betweenPieces();
    });
    replaceFile(fileName, cutter.rewritten());
}

void SyncJobs::btnRecibirRecibosClick()
{
    window_.appendLog(window_.datedPrefix() + u"Descargando registros de pago...");
    try {
        const std::u16string host = window_.storedHost();
        // The key stays out of every text the user may see.
        downloadUrlToFile(receiptsUrl(host, window_.companyKey()), paths_.receiptsFile, receiptsUrl(host, {}),
                          receiptsLimits_, [this] { window_.keepResponsive(); });
        if (fileExists(paths_.receiptsFile)) {
            window_.appendLog(u"Registros de pagos descargados, proceda a aplicarlos desde KredantoPro");
            AcomodaFileRecibos(paths_.receiptsFile, u";", [this] { window_.keepResponsive(); });
        }
    } catch (const std::exception& failure) {
        window_.appendLog(u">> Error al intentar descargar los recibos...");
        window_.appendLog(u">> Reporte de error = " + errorMessage(failure));
    }
}

}  // namespace ruvelta
