#pragma once
// The exchange both uploads end each record with: post its fields, judge the reply, and keep the sticky flag in step
// with the verdict; a failure of the network on the way is a verdict too.

#include "exchange/form_client.h"
#include "exchange/reply_check.h"
#include "jobs/job_window.h"
#include "net/transport_error.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

class RecordExchange {
public:
    // aborta: the uploads' sticky failure flag, which each verdict sets or clears.
    RecordExchange(JobWindow& window, FormClient& client, bool& aborta);

    // Posts one record of the file to the server path and returns the verdict on it; lineBeforeVerdict goes to the
    // log before the verdict's line.
    RecordVerdict post(const std::u16string& fileName, std::u16string_view serverPath, const FieldList& fields,
                       const std::optional<std::u16string>& lineBeforeVerdict);
    // Logs the server's verdict on one record.
    void putResultado(const std::u16string& resultado);

    // A job starts: the verdicts it hears are its own, and the one that set the flag stays its reason until the flag
    // is cleared.
    void startJob();
    // The verdict on the last record sent while the flag was clear: the reason the flag is set, when it is.
    const std::optional<RecordVerdict>& lastVerdict() const { return lastVerdict_; }
    const std::optional<RecordVerdict>& jobVerdict() const { return jobVerdict_; }  // the last of the job in hand

private:
    void reportTransportFailure(const std::u16string& fileName, const TransportError& failure);

    JobWindow& window_;
    FormClient& IdHTTP1_;
    bool& aborta_;
    std::optional<RecordVerdict> lastVerdict_;
    std::optional<RecordVerdict> jobVerdict_;
};

}  // namespace ruvelta
