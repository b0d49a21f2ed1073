#pragma once
// Tells a run that ended unexpectedly from one that ended well: while the program runs, a file named for its user,
// logon session and process lies in the logs folder; a clean end removes it, and a crash or the end of the session in
// the middle of a job writes into it what became of the run. The next start of that user in that session finds the
// file of a run that is gone: its process number is free, or now belongs to a process started at another time.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace ruvelta {

class RunRecord {
public:
    // processStart: when this process started, in the system's units (processStartTime); nothing when unknown.
    RunRecord(std::u16string folder, const std::u16string& user, unsigned long session, unsigned long process,
              std::optional<std::uint64_t> processStart);

    // How a previous run ended when it did not end well: the crash report it left, or the line that said where the
    // end of the session cut its job; both empty when it left neither (the process was killed, the power failed).
    struct UnexpectedEnd {
        std::u16string report;
        std::u16string cutBySessionEnd;
    };

    // Starts this run's record and clears those of gone runs of this user and session, and those of other sessions
    // that are gone and older than the log files are kept. Returns how such a run of this user and session ended (one
    // that left a trace, when several did not end well). A record that cannot be written only costs the next start
    // this knowledge.
    std::optional<UnexpectedEnd> start(std::time_t now = std::time(nullptr));
    // For the crash handler: the report that this run leaves.
    void noteCrashReport(const std::u16string& report) noexcept;
    // The session ends in the middle of a job and the system ends the process: the record stays, with the line.
    void noteSessionEnd(const std::u16string& cutLine) noexcept;
    void endWell() noexcept;

    const std::u16string& path() const { return path_; }

private:
    void write(const std::string& what) noexcept;

    std::u16string folder_;
    std::u16string prefix_;  // of the records of this user and session, before the process number
    std::u16string path_;
    std::optional<std::uint64_t> processStart_;
};

// "<date> !! ..." after the dated prefix: the log line for a previous run that ended unexpectedly.
std::u16string unexpectedEndLine(const RunRecord::UnexpectedEnd& end);

}  // namespace ruvelta
