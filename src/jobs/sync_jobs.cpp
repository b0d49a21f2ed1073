// What every job shares: its start under the machine-wide lock.

#include "jobs/sync_jobs.h"
#include "platform/machine_lock.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr std::u16string_view kAnotherSessionSending =
    u" !! Otra sesión de este equipo está enviando archivos; vuelva a intentarlo cuando termine";

}  // namespace

SyncJobs::SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits)
    : window_(window),
      IdHTTP1_(client),
      paths_(std::move(paths)),
      receiptsLimits_(receiptsLimits)
{}

JobOutcome SyncJobs::runWithJobLock(Job job)
{
    // Held until the job returns or fails, never longer: the other session may start as soon as this one is done.
    const std::optional<MachineLock> lock = MachineLock::tryTake(paths_.jobLock);
    if (!lock) {
        logDated(kAnotherSessionSending);
        return JobOutcome::refused;
    }
    failureReported_ = false;
    const bool abortedBefore = aborta;
    (this->*job)();
    return failureReported_ || (aborta && !abortedBefore) ? JobOutcome::failed : JobOutcome::done;
}

}  // namespace ruvelta
