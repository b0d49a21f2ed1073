// The exchange both uploaders end with: post the record's fields, judge the reply, keep aborta in step, and turn
// any failure on the way into the transport-failure report.

#include "exchange/reply_check.h"
#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/transport_error.h"

namespace ruvelta {

void SyncJobs::putResultado(const std::u16string& resultado)
{
    window_.appendLog(verdictLine(resultado));
}

// Runs one record's work; whatever escapes it ends as a transport failure. True when the server took the record.
bool SyncJobs::guardedUpload(const std::u16string& fileName, const std::function<void()>& work)
{
    try {
        work();
    } catch (const ProxyLoginRefused& failure) {
        reportTransportFailure(fileName, failure);
        window_.appendLog(kProxyRefusedLogin);
    } catch (const TransportError& failure) {
        reportTransportFailure(fileName, failure);
    }
    return !aborta;
}

void SyncJobs::exchangeRecord(std::u16string_view serverPath, const FieldList& fields,
                              const std::optional<std::u16string>& lineBeforeVerdict)
{
    std::u16string url = window_.storedHost();
    url.append(serverPath);
    const std::u16string resultado = IdHTTP1_.Post(url, fields);
    if (lineBeforeVerdict)
        window_.appendLog(*lineBeforeVerdict);
    putResultado(resultado);
    aborta = resultado != kSuccessReply;
}

void SyncJobs::reportTransportFailure(const std::u16string& fileName, const TransportError& failure)
{
    for (const std::u16string& line : transportFailureLines(fileName))
        window_.appendLog(line);
    noteCause(messageOf(failure));
    aborta = true;
}

void SyncJobs::noteCause(std::u16string_view cause)
{
    window_.noteForSupport(u"   causa: " + std::u16string(cause));
}

}  // namespace ruvelta
