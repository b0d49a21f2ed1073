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
    return runLocked(job);
}

SyncJobs::AutomaticRound SyncJobs::runWhenReady(OutboxReadiness& outbox, OutboxReadiness::Clock::time_point now)
{
    if (aborta)
        return {};
    // Another session that sends says nothing here: this one looks again later. A lock that cannot be made is no
    // failure of a job: the sending by itself names it and looks again later too.
    std::optional<MachineLock> lock;
    try {
        lock = MachineLock::tryTake(paths_.jobLock);
    } catch (const Error& failure) {
        return {JobOutcome::refused, {}, failure.message()};
    }
    if (!lock)
        return {JobOutcome::refused, {}};
    AutomaticRound round{std::nullopt, outbox.look(now)};
    for (const std::u16string& name : round.verdict.newlyWaitingForUser)
        sayWaitingForUser(name);
    sayWhatTheRoundSaw(round.verdict, outbox.settleTime());
    if (round.verdict.next == OutboxVerdict::Next::nothing)
        return round;
    const Job job = round.verdict.next == OutboxVerdict::Next::designs ? &SyncJobs::btnEnviarTicketsClick
                                                                       : &SyncJobs::btnCarteraClick;
    sayStartedByItself(job, round.verdict.files);
    readyFiles_ = &round.verdict;
    struct Selection {
        SyncJobs& jobs;
        ~Selection() { jobs.readyFiles_ = nullptr; }
    } selection{*this};
    round.outcome = runLocked(job);
    return round;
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

JobOutcome SyncJobs::runLocked(Job job)
{
    // A folder that a user turned into a junction would send the moves and writes of every other user's job, an
    // administrator's too, wherever it leads.
    for (const std::u16string* folder :
         {&paths_.root, &paths_.outbox, &paths_.sent, &paths_.error, &paths_.inbox, &paths_.keptReceipts, &paths_.logs})
        if (isReparsePoint(*folder)) {
            logDated(kFolderIsALink, *folder);
            return JobOutcome::failed;
        }
    failureReported_ = false;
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
    (this->*job)();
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
