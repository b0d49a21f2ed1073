#pragma once
// The two uploads from the outbox, the portfolio and the ticket designs: what tells them apart for the outbox
// runner, which is written once over them.

#include "exchange/reply_check.h"
#include "jobs/job_window.h"
#include "jobs/record_exchange.h"
#include "platform/text_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

class OutboxUpload {
public:
    struct Traits {
        std::u16string_view pattern;       // names in the outbox that belong to the job
        std::u16string_view announcement;  // first log line of a file, before its name
        std::u16string_view failureText;   // dated line, before the name, for a file sent to the error folder
        // A file with nothing to send goes to the error folder and leaves the flag alone; otherwise it stays in
        // the outbox and sets the flag.
        bool setsAsideFileWithNothingToSend;
        // A file that is the rest of the sent copy of its name is joined to it and sent whole.
        bool joinsRestOfSentFile;
    };

    explicit OutboxUpload(const Traits& traits) : traits(traits) {}
    virtual ~OutboxUpload() = default;
    OutboxUpload(const OutboxUpload&) = delete;
    OutboxUpload& operator=(const OutboxUpload&) = delete;

    // The records to send from a loaded file's lines, which replace the file when they differ from its lines; none:
    // the lines as read.
    virtual std::optional<Lines> recordsOf(const Lines& /*lines*/) const { return std::nullopt; }
    // At the start of every file with something to send.
    virtual void startFile() = 0;
    // Posts the record at index of the file and returns the verdict on it, which aborta follows; the log already
    // says it.
    virtual RecordVerdict postRecord(const std::u16string& fileName, const std::u16string& record, int index) = 0;

    const Traits traits;
};

// Every line of every outbox text file is one loan, posted as a form of named fields.
class PortfolioUpload final : public OutboxUpload {
public:
    PortfolioUpload(JobWindow& window, RecordExchange& exchange);

    void startFile() override;
    RecordVerdict postRecord(const std::u16string& fileName, const std::u16string& record, int index) override
    {
        return SubeLineaDetalle(fileName, record, index);
    }
    RecordVerdict SubeLineaDetalle(const std::u16string& nArchivoCSV, const std::u16string& sLinea, int pNumLinea);

    // Route id of the previous portfolio line of the file in hand.
    std::u16string w_idruta;

private:
    JobWindow& window_;
    RecordExchange& exchange_;
};

// The design file's lines are regrouped into one record per design, written back, and each record is posted.
class DesignsUpload final : public OutboxUpload {
public:
    DesignsUpload(JobWindow& window, RecordExchange& exchange);

    std::optional<Lines> recordsOf(const Lines& lines) const override;
    void startFile() override;
    RecordVerdict postRecord(const std::u16string& fileName, const std::u16string& record, int index) override
    {
        return SubeLineaDetalleTicket(fileName, record, index);
    }
    RecordVerdict SubeLineaDetalleTicket(const std::u16string& nArchivoCSV, const std::u16string& sLinea,
                                         int pNumLinea);

private:
    JobWindow& window_;
    RecordExchange& exchange_;
};

// Regroups the design file's lines into one record per design.
Lines PreparaLineasTexto(const Lines& StrCFG);

}  // namespace ruvelta
