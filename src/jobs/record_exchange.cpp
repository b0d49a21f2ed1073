// A record's exchange with the server; a failure on the way is the transport-failure report.

#include "jobs/record_exchange.h"
#include "jobs/job_log.h"
#include "platform/error.h"

#include <utility>

namespace ruvelta {

RecordExchange::RecordExchange(JobWindow& window, FormClient& client, bool& aborta)
    : window_(window),
      IdHTTP1_(client),
      aborta_(aborta)
{}

void RecordExchange::putResultado(const std::u16string& resultado)
{
    window_.appendLog(verdictLine(resultado));
}

void RecordExchange::startJob()
{
    jobVerdict_.reset();
    // While the flag is still set from an earlier job, the verdict that explains it must survive
    // the start of this one; the job's own verdict is forgotten either way.
    if (!aborta_)
        lastVerdict_.reset();
}

RecordVerdict RecordExchange::post(const std::u16string& fileName, std::u16string_view serverPath,
                                   const FieldList& fields, const std::optional<std::u16string>& lineBeforeVerdict)
{
    RecordVerdict verdict;
    try {
        std::u16string url = window_.storedHost();
        url.append(serverPath);
        std::u16string resultado = IdHTTP1_.Post(url, fields);
        if (lineBeforeVerdict)
            window_.appendLog(*lineBeforeVerdict);
        putResultado(resultado);
        // The reply is moved from here, so this must stay after putResultado, which still reads
        // it.
        verdict = RecordVerdict::ofReply(std::move(resultado));
    } catch (const TransportError& failure) {
        // Only a TransportError becomes a verdict. Any other exception leaves post before the
        // assignments below, so both stored verdicts and the flag keep their earlier values.
        reportTransportFailure(fileName, failure);
        verdict = RecordVerdict::notReachedFor(failure.kind());
    }
    lastVerdict_ = verdict;
    jobVerdict_ = verdict;
    // The flag is the caller's own variable, held by reference: an accepted record clears it even
    // when an earlier one had set it.
    aborta_ = !verdict.accepted();
    return verdict;
}

void RecordExchange::reportTransportFailure(const std::u16string& fileName, const TransportError& failure)
{
    for (const std::u16string& line : transportFailureLines(fileName))
        window_.appendLog(line);
    noteCause(window_, messageOf(failure));
    if (failure.kind() == TransportFailure::proxyRefusedLogin)
        window_.appendLog(kProxyRefusedLogin);
}

}  // namespace ruvelta
