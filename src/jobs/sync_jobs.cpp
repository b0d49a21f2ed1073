// What every job shares: its start under the machine-wide lock.

#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/machine_lock.h"
#include "platform/text_codec.h"

#include <string>

#include <utility>

namespace ruvelta {

namespace {

constexpr std::u16string_view kAnotherSessionSending =
    u" !! Otra sesión de este equipo está enviando archivos; vuelva a intentarlo cuando termine";
constexpr std::u16string_view kFolderIsALink =
    u" !! Por seguridad no se hizo nada: esta carpeta de trabajo es un enlace a otro lugar (avise al administrador "
    u"del equipo): ";

// The job as its button names it.
std::u16string_view buttonOf(SyncJobs::Job job)
{
    if (job == &SyncJobs::btnCarteraClick)
        return u"Enviar la cartera generada";
    if (job == &SyncJobs::btnEnviarTicketsClick)
        return u"Enviar diseño de tickets";
    return u"Descargar recibos de pago y datos actualizados en ruta";
}

}  // namespace

SyncJobs::SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits,
                   RetryWaits retryWaits)
    : retryWaits_(std::move(retryWaits)),
      window_(window),
      IdHTTP1_(client),
      paths_(std::move(paths)),
      receiptsLimits_(receiptsLimits)
{}

// A lock that cannot be had at all is the job's error, never taken for another session's job.
MachineLockAttempt SyncJobs::takeJobLock() const
{
    MachineLockAttempt lock = MachineLock::tryTake(paths_.jobLock);
    if (lock.refusal == MachineLock::Refusal::unavailable)
        throw Error(lock.why);
    return lock;
}

JobOutcome SyncJobs::runWithJobLock(Job job)
{
    // Held until the job returns or fails, never longer: the other session may start as soon as this one is done.
    const MachineLockAttempt lock = takeJobLock();
    if (!lock) {
        logFailure(kAnotherSessionSending);
        return JobOutcome::refused;
    }
    return runLocked(job, OutboxReadiness::Clock::now());
}

void SyncJobs::sayStartedByItself(Job job, const std::vector<std::u16string>& files)
{
    std::u16string line =
        window_.datedPrefix() + u" Envío automático, sin pulsar \"" + std::u16string(buttonOf(job)) + u"\": ";
    for (const std::u16string& name : files)
        line.append(&name == &files.front() ? u"" : u", ").append(name);
    window_.appendLog(line);
}

void SyncJobs::sayWaitingForUser(const std::u16string& name)
{
    window_.appendLog(window_.datedPrefix() + u" !! El archivo " + name
                      + u" de la bandeja de salida está vacío: no se envía por sí solo y espera a que usted lo revise; "
                        u"mientras esté ahí, la cartera no se envía automáticamente");
}

// A wait longer than the settle time is told once; a file cut mid line that goes as it is, each time.
void SyncJobs::sayWhatTheRoundSaw(const OutboxVerdict& verdict, OutboxReadiness::Clock::duration settle)
{
    for (const FileWait& wait : verdict.newlyWaiting)
        window_.appendLog(window_.datedPrefix() + u" " + whyItWaits(wait, settle));
    for (const std::u16string& name : verdict.goAsTheyAre)
        window_.appendLog(window_.datedPrefix() + u" " + name + u" termina a media línea y no cambió en "
                          + secondsText(settle * OutboxReadiness::kLongWaitFactor) + u": se envía tal como está");
}

JobOutcome SyncJobs::runLocked(Job job, OutboxReadiness::Clock::time_point now)
{
    // A folder that a user turned into a junction would send the moves and writes of every other user's job, an
    // administrator's too, wherever it leads.
    for (const std::u16string* folder :
         {&paths_.root, &paths_.outbox, &paths_.sent, &paths_.error, &paths_.inbox, &paths_.keptReceipts, &paths_.logs})
        if (isReparsePoint(*folder)) {
            logFailure(kFolderIsALink, *folder);
            return JobOutcome::failed;
        }
    failureReported_ = false;
    jobVerdict_.reset();
    // The verdict that set the flag stays its reason until the flag is cleared.
    if (!aborta)
        lastVerdict_.reset();
    linesSent_ = 0;
    const bool abortedBefore = aborta;
    struct InHand {
        SyncJobs& jobs;
        ~InHand()
        {
            jobs.jobInHand_ = {};
            jobs.fileInHand_.clear();
            jobs.lineInHand_.reset();
        }
    } inHand{*this};
    jobInHand_ = buttonOf(job);
    const bool byPerson = readyFiles_ == nullptr;
    (this->*job)();
    if (job != &SyncJobs::btnRecibirRecibosClick)
        noteOnDesk(byPerson, now);
    return failureReported_ || (aborta && !abortedBefore) ? JobOutcome::failed : JobOutcome::done;
}

std::u16string SyncJobs::cutBySessionEnd()
{
    if (jobInHand_.empty())
        return {};
    std::u16string cut = u"\"" + std::u16string(jobInHand_) + u"\" se cortó";
    if (!fileInHand_.empty()) {
        cut += u" en el archivo \"" + fileInHand_ + u"\"";
        if (lineInHand_)
            cut += u", línea " + fromAscii(std::to_string(*lineInHand_ + 1));
    }
    if (receiptsInHand_ && receiptsInHand_->isOpen() && receiptsInHand_->size() > 0) {
        const std::uint64_t size = receiptsInHand_->size();
        return cut + u"; " + keptIncompleteText(keepCutReceipts(*receiptsInHand_).value(), size);
    }
    return cut + u"; lo que quedaba por hacer se hará al pulsar de nuevo su botón.";
}

}  // namespace ruvelta
