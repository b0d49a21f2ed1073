#pragma once
// Whether a job's end is worth a notification: the user pressed a button and went back to another program, and
// the job failed there unseen.

#include <string_view>

namespace ruvelta {

// What a job showed of a failure while it ran.
struct JobOutcome {
    bool abortSet = false;       // the uploads' sticky abort went on
    bool failureLogged = false;  // a line of the log reported a failure
    bool errorShown = false;     // the job ended in the error box

    bool failed() const { return abortSet || failureLogged || errorShown; }
};

// A log line that reports a failure: a dated line whose message begins with " !! " (a file the job could not
// handle), or a per-record line that begins with ">> Error" (a request that failed).
bool isFailureLine(std::u16string_view line, std::u16string_view datedPrefix);

// One notification for a job that failed while the main window was not the window in front.
inline bool notifiesFailure(const JobOutcome& outcome, bool windowInFront)
{
    return outcome.failed() && !windowInFront;
}

}  // namespace ruvelta
