#pragma once
// Who runs the program and on what: for the log file and the report for support.

#include <cstdint>
#include <optional>
#include <string>

namespace ruvelta {

// The name the user logged on with; "?" when the system does not say.
std::u16string currentUserName();
// The logon session the program runs in: tells two sessions of one user apart.
unsigned long currentSessionNumber();
unsigned long currentProcessNumber();
// Whether a process with that number runs now.
bool processIsRunning(unsigned long process);
// When the process with that number started, in the system's own units: with its number it tells one run from a
// later one the system gave the same number. Nothing when no such process runs or the system does not say.
std::optional<std::uint64_t> processStartTime(unsigned long process);
// The operating system's name and version, e.g. "Windows 10.0 (compilación 19045)".
std::u16string systemVersion();

}  // namespace ruvelta
