#pragma once
// Tells a run that ended unexpectedly from one that ended well: while the program runs, a file named for its user,
// logon session and process lies in the logs folder; a clean end removes it, and a crash writes its report's name
// into it. The next start of that user in that session finds the file of a process that is gone.

#include <optional>
#include <string>

namespace ruvelta {

class RunRecord {
public:
    RunRecord(std::u16string folder, const std::u16string& user, unsigned long session, unsigned long process);

    // How a previous run ended when it did not end well: the crash report it left, empty when it left none (the
    // process was killed, the power failed).
    struct UnexpectedEnd {
        std::u16string report;
    };

    // Starts this run's record and clears those of gone runs of this user and session. Returns how such a run
    // ended (one that left a report, when several did not end well). A record that cannot be written only costs
    // the next start this knowledge.
    std::optional<UnexpectedEnd> start();
    // For the crash handler: the report that this run leaves.
    void noteCrashReport(const std::u16string& report) noexcept;
    void endWell() noexcept;

    const std::u16string& path() const { return path_; }

private:
    std::u16string folder_;
    std::u16string prefix_;  // of the records of this user and session, before the process number
    std::u16string path_;
};

// "<date> !! ..." after the dated prefix: the log line for a previous run that ended unexpectedly.
std::u16string unexpectedEndLine(const RunRecord::UnexpectedEnd& end);

}  // namespace ruvelta
