// The receipts job: fetch what the collectors reported into the inbox, one piece of the reply per line.

#include "exchange/form_encoding.h"
#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/url_download.h"

namespace ruvelta {

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";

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

// Left to right, without overlaps, letter case ignored.
std::u16string replaceAll(std::u16string_view text, std::u16string_view toFind, std::u16string_view replacement)
{
    if (toFind.empty())
        return std::u16string(text);
    std::u16string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (matchesAt(text, i, toFind)) {
            result.append(replacement);
            i += toFind.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

std::u16string errorMessage(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure))
        return error->message();
    return fromUtf8(failure.what());
}

}  // namespace

std::u16string receiptsUrl(std::u16string_view host, std::u16string_view key)
{
    std::u16string url(host);
    url.append(u"/get_kdcartera/?llaveempresa=").append(fromAscii(percentEncode(key, passesInQueryValue)));
    return url.append(u"&llaveconexion=&procesados=1");
}

void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind)
{
    std::u16string joined;
    for (const std::u16string& line : loadTextLines(fileName))
        joined.append(line).append(kLineBreak);
    saveTextLines(fileName, splitLines(replaceAll(joined, textToFind, kLineBreak)));
}

void SyncJobs::btnRecibirRecibosClick()
{
    window_.appendLog(window_.datedPrefix() + u"Descargando registros de pago...");
    try {
        const std::u16string host = window_.storedHost();
        // The key stays out of every text the user may see.
        downloadUrlToFile(receiptsUrl(host, window_.companyKey()), paths_.receiptsFile, receiptsUrl(host, {}));
        if (fileExists(paths_.receiptsFile)) {
            window_.appendLog(u"Registros de pagos descargados, proceda a aplicarlos desde KredantoPro");
            AcomodaFileRecibos(paths_.receiptsFile, u";");
        }
    } catch (const std::exception& failure) {
        window_.appendLog(u">> Error al intentar descargar los recibos...");
        window_.appendLog(u">> Reporte de error = " + errorMessage(failure));
    }
}

}  // namespace ruvelta
