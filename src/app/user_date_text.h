#pragma once
// Dates as the user reads them: in the short format of the user's own settings (Windows only).

#include <windows.h>

#include <string>

namespace ruvelta {

// A date in the user's short format; today's when none is given.
std::wstring shortDate(const SYSTEMTIME* when);
// "16/12/2026 14:05": the user's short date and the time to the minute.
std::wstring shortDateAndTime(const SYSTEMTIME& when);

}  // namespace ruvelta
