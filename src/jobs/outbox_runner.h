#pragma once
// The batch procedure behind both uploads: walk the upload's files in the outbox, hand their lines to it, and file
// each one away in the sent or the error folder once its last line has been handled.

#include "exchange/form_client.h"
#include "jobs/desk_record.h"
#include "jobs/job_log.h"
#include "jobs/job_window.h"
#include "jobs/outbox_readiness.h"
#include "jobs/outbox_upload.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/work_paths.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

class OutboxRunner {
public:
    // aborta: the uploads' sticky failure flag; once set, nothing more is sent. readyFiles: for a job started by
    // itself, the files found ready, taken only while still as they were then and none once the flag is set; null
    // for a button's job.
    OutboxRunner(JobWindow& window, FormClient& client, const WorkPaths& paths, DeskRecord& desk, JobInHand& inHand,
                 bool& aborta, const OutboxVerdict* readyFiles);

    // The runners of the portfolio and of the designs. A file that cannot be read or written back escapes as Error,
    // and a failure no step expected escapes once the run is over, for the error box.
    void ProcesaArchivos(PortfolioUpload& portfolio) { run(portfolio); }
    void ProcesaTickets(DesignsUpload& designs) { run(designs); }

private:
    void run(OutboxUpload& upload);
    // False when a line was refused: the run stops there and the file stays where it is.
    bool processFile(OutboxUpload& upload, const std::u16string& name);
    // True when the file was the rest of its sent copy and now holds the whole file.
    bool joinRestToSentPart(const std::u16string& name, const std::u16string& source);
    bool uploadLines(OutboxUpload& upload, const std::u16string& name, const Lines& lines);
    void fileAway(const OutboxUpload& upload, const std::u16string& name, const std::u16string& source,
                  const std::optional<FileStamp>& readStamp);
    bool stillAsRead(const std::u16string& name, const std::u16string& source,
                     const std::optional<FileStamp>& readStamp);
    void fileSentBefore(const std::u16string& name, const std::u16string& source);
    void moveToErrors(const std::u16string& name, const std::u16string& source);

    JobWindow& window_;
    FormClient& IdHTTP1_;
    const WorkPaths& paths_;
    DeskRecord& desk_;
    JobInHand& inHand_;
    bool& aborta_;
    const OutboxVerdict* readyFiles_;
    // The first failure of the run that no job step expected (a fault of the program, not of the network): the run
    // goes on as for any failed line, then lets it reach the error box.
    std::exception_ptr unexpectedFailure_;
};

// Progress bar position after line i of n has been accepted: i * 100 / (n - 1), truncated; 100 for one line.
int progressAfterLine(std::size_t i, std::size_t n);

}  // namespace ruvelta
