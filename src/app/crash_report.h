#pragma once
// A crash leaves a trace for support: when the program fails beyond repair (an exception nothing caught, in any
// thread, or a fatal error of the C++ runtime), a minidump and the log's last lines go to the logs folder, and the
// run's record names them for the next start. Nothing is sent anywhere.

#include "diagnostics/activity_log_file.h"
#include "diagnostics/run_record.h"

#include <string>
#include <string_view>

namespace ruvelta {

// The rights of a crash's dump, as SDDL: its memory may hold a secret of the user whose program crashed, and the logs
// folder is every user's, so only SYSTEM, the administrators and that user (userSid) may open it, nothing inherited.
std::wstring crashDumpDescriptor(std::u16string_view userSid);

// Reports crashes for as long as it lives; the log and the run's record must outlive it.
class CrashReport {
public:
    CrashReport(const ActivityLogFile& log, RunRecord& run);
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;
};

}  // namespace ruvelta
