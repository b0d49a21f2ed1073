// The exchange both uploaders end with: post the record's fields, judge the reply, and keep aborta in step with the
// verdict; a failure on the way is the transport-failure report.

#include "exchange/reply_check.h"
#include "jobs/sync_jobs.h"
#include "net/transport_error.h"
#include "platform/error.h"

namespace ruvelta {

void SyncJobs::putResultado(const std::u16string& resultado)
{
    window_.appendLog(verdictLine(resultado));
}

RecordVerdict SyncJobs::guardedUpload(const std::u16string& fileName, const std::function<RecordVerdict()>& work)
{
    RecordVerdict verdict;
    try {
        verdict = work();
    } catch (const TransportError& failure) {
        reportTransportFailure(fileName, failure);
        verdict = RecordVerdict::notReachedFor(failure.kind());
    }
    lastVerdict_ = verdict;
    jobVerdict_ = verdict;
    aborta = !verdict.accepted();
    return verdict;
}

RecordVerdict SyncJobs::exchangeRecord(std::u16string_view serverPath, const FieldList& fields,
                                       const std::optional<std::u16string>& lineBeforeVerdict)
{
    std::u16string url = window_.storedHost();
    url.append(serverPath);
    std::u16string resultado = IdHTTP1_.Post(url, fields);
    if (lineBeforeVerdict)
        window_.appendLog(*lineBeforeVerdict);
    putResultado(resultado);
    return RecordVerdict::ofReply(std::move(resultado));
}

void SyncJobs::reportTransportFailure(const std::u16string& fileName, const TransportError& failure)
{
    for (const std::u16string& line : transportFailureLines(fileName))
        window_.appendLog(line);
    noteCause(messageOf(failure));
    if (failure.kind() == TransportFailure::proxyRefusedLogin)
        window_.appendLog(kProxyRefusedLogin);
}

void SyncJobs::noteCause(std::u16string_view cause)
{
    window_.noteForSupport(u"   causa: " + std::u16string(cause));
}

}  // namespace ruvelta
