/*
 * Names the three kinds of files in the logs folder and removes the expired ones by name. The
 * sweep builds its limits with the same functions that name new files, so a changed date format
 * must still sort as time does.
 */
#include "diagnostics/logs_folder.h"

#include "platform/file_system.h"
#include "platform/local_time.h"

#include <algorithm>

namespace ruvelta {

namespace {

constexpr std::u16string_view kLogFilePrefix = u"ruvelta-";
constexpr std::u16string_view kCrashReportPrefix = u"fallo-";
constexpr std::u16string_view kSupportReportPrefix = u"informe-soporte-";

std::u16string named(std::u16string_view prefix, const std::u16string& dated, std::u16string_view extension = {})
{
    std::u16string name(prefix);
    return name.append(dated).append(extension);
}

}  // namespace

std::u16string logFileName(std::time_t when)
{
    return named(kLogFilePrefix, localDate(when), u".log");
}

std::u16string crashReportStem(std::time_t when)
{
    return named(kCrashReportPrefix, localTimeStamp(when));
}

std::u16string supportReportName(std::time_t when)
{
    return named(kSupportReportPrefix, localTimeStamp(when), u".txt");
}

int logDaysKept(std::optional<int> policyDays, bool setForTheMachine)
{
    if (!policyDays)
        return kLogDaysKept;
    // A user's 30 days become 90 and 120 stay 120; the machine's 30 stay 30.
    return setForTheMachine ? *policyDays : std::max(*policyDays, kLogDaysKept);
}

void removeExpiredLogFiles(const std::u16string& folder, int daysKept, std::time_t now)
{
    // The cast comes first so that the product is not computed in int.
    const std::time_t oldestKept = now - static_cast<std::time_t>(daysKept) * 24 * 60 * 60;
    removeFilesNamedBefore(folder, kLogFilePattern, logFileName(oldestKept));
    // This pattern has no extension, so a crash's dump and text both match.
    removeFilesNamedBefore(folder, named(kCrashReportPrefix, u"*"), crashReportStem(oldestKept));
    removeFilesNamedBefore(folder, named(kSupportReportPrefix, u"*.txt"), supportReportName(oldestKept));
}

}  // namespace ruvelta
