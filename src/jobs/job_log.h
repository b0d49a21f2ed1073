#pragma once
// Where the job in hand is and what it said of itself, and the lines that more than one job writes.

#include "jobs/job_window.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

// The line added to a failure's report when the proxy between the desk and the server refused the log-in, so the
// user knows to call whoever runs the office's network.
inline constexpr std::u16string_view kProxyRefusedLogin =
    u">> El proxy de la red rechazó el inicio de sesión: consulte al administrador de la red de su oficina";

// A line after today's date: the message, then what it is about.
inline void logDated(JobWindow& window, std::u16string_view message, std::u16string_view name = {})
{
    std::u16string line = window.datedPrefix();
    line.append(message).append(name);
    window.appendLog(line);
}

// The technical cause of a failure, for the log file only.
inline void noteCause(JobWindow& window, std::u16string_view cause)
{
    window.noteForSupport(u"   causa: " + std::u16string(cause));
}

// Where the job in hand is, for the report of its cut, and whether it said in the log that it failed (the uploads'
// verdicts tell the rest).
struct JobInHand {
    std::u16string_view button;       // the button's text; empty between jobs
    std::u16string file;              // the file it is sending, or sent last
    std::optional<std::size_t> line;  // 0-based
    std::size_t linesSent = 0;        // the lines the server took
    bool failureReported = false;

    // A dated line that says the job failed.
    void logFailure(JobWindow& window, std::u16string_view message, std::u16string_view name = {})
    {
        failureReported = true;
        logDated(window, message, name);
    }
};

}  // namespace ruvelta
