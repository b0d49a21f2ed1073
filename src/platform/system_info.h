#pragma once
// Who runs the program and on what: for the log file and the report for support.

#include <string>

namespace ruvelta {

// The name the user logged on with; "?" when the system does not say.
std::u16string currentUserName();
// The logon session the program runs in: tells two sessions of one user apart.
unsigned long currentSessionNumber();
unsigned long currentProcessNumber();
// Whether a process with that number runs now.
bool processIsRunning(unsigned long process);
// The operating system's name and version, e.g. "Windows 10.0 (compilación 19045)".
std::u16string systemVersion();

}  // namespace ruvelta
