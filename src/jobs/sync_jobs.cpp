// What every job shares: its start under the machine-wide lock.

#include "jobs/sync_jobs.h"
#include "platform/machine_lock.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr std::u16string_view kAnotherSessionSending =
    u" !! Otra sesión de este equipo está enviando archivos; vuelva a intentarlo cuando termine";
constexpr std::u16string_view kFolderIsALink =
    u" !! Por seguridad no se hizo nada: esta carpeta de trabajo es un enlace a otro lugar (avise al administrador "
    u"del equipo): ";

}  // namespace

SyncJobs::SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits)
    : window_(window),
      IdHTTP1_(client),
      paths_(std::move(paths)),
      receiptsLimits_(receiptsLimits)
{}

void SyncJobs::runWithJobLock(Job job)
{
    // Held until the job returns or fails, never longer: the other session may start as soon as this one is done.
    const std::optional<MachineLock> lock = MachineLock::tryTake(paths_.jobLock);
    if (!lock) {
        logDated(kAnotherSessionSending);
        return;
    }
    // A folder that a user turned into a junction would send the moves and writes of every other user's job, an
    // administrator's too, wherever it leads.
    for (const std::u16string* folder :
         {&paths_.root, &paths_.outbox, &paths_.sent, &paths_.error, &paths_.inbox, &paths_.keptReceipts, &paths_.logs})
        if (isReparsePoint(*folder)) {
            logDated(kFolderIsALink, *folder);
            return;
        }
    (this->*job)();
}

}  // namespace ruvelta
