#pragma once
// What the logs folder holds, by name: the activity log's day files, crash reports and reports for support. Every
// name carries its date, so names sort as their times do.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

// "ruvelta-2026-12-16.log" for the local date of when.
std::u16string logFileName(std::time_t when);
// "<prefix><20261216-140512>.<extension>" for when; a crash report's dump and text share the stem.
std::u16string crashReportStem(std::time_t when);
std::u16string supportReportName(std::time_t when);

inline constexpr std::u16string_view kLogFilePattern = u"ruvelta-*.log";

// Long enough to answer "what happened last quarter"; the day files' size cap bounds the folder. An administrator
// may set other days for the files of the folder.
inline constexpr int kLogDaysKept = 90;
inline constexpr std::time_t kLogFilesKeptFor = kLogDaysKept * 24 * 60 * 60;

// The days the shared folder keeps its files for: the machine's policy; a user's only when it keeps more than the
// standard days, since a user's own setting must not remove the other users' files sooner.
int logDaysKept(std::optional<int> policyDays, bool setForTheMachine);

// Removes the files of every kind above that are older than that many days.
void removeExpiredLogFiles(const std::u16string& folder, int daysKept = kLogDaysKept,
                           std::time_t now = std::time(nullptr));

}  // namespace ruvelta
