#pragma once
// Whether a job's end is worth a notification: the user pressed a button and went back to another program, and
// the job failed there unseen.

#include "jobs/sync_jobs.h"

namespace ruvelta {

// One notification for a job that did not end well (it failed, or another session was sending) while the main
// window was not the window in front.
inline bool notifiesFailure(JobOutcome outcome, bool windowInFront)
{
    return outcome != JobOutcome::done && !windowInFront;
}

}  // namespace ruvelta
