// What every job shares: its start under the machine-wide lock, and where it is for the report of its cut.

#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/machine_lock.h"
#include "platform/scope_exit.h"
#include "platform/text_codec.h"

#include <array>
#include <cstddef>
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
    static constexpr std::array<std::u16string_view, 3> kButtons = {
        u"Enviar la cartera generada",
        u"Enviar diseño de tickets",
        u"Descargar recibos de pago y datos actualizados en ruta",
    };
    return kButtons.at(static_cast<std::size_t>(job));
}

}  // namespace

SyncJobs::SyncJobs(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits receiptsLimits,
                   RetryWaits retryWaits)
    : retryWaits_(std::move(retryWaits)),
      window_(window),
      IdHTTP1_(client),
      paths_(std::move(paths)),
      desk_(window, paths_),
      exchange_(window, client, aborta),
      portfolio_(window, exchange_),
      designs_(window, exchange_),
      receipts_(window, client, paths_, receiptsLimits)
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
        inHand_.logFailure(window_, kAnotherSessionSending);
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
            inHand_.logFailure(window_, kFolderIsALink, *folder);
            return JobOutcome::failed;
        }
    inHand_.failureReported = false;
    inHand_.linesSent = 0;
    exchange_.startJob();
    const bool abortedBefore = aborta;
    const ScopeExit outOfHand([this] {
        inHand_.button = {};
        inHand_.file.clear();
        inHand_.line.reset();
    });
    inHand_.button = buttonOf(job);
    const bool byPerson = readyFiles_ == nullptr;
    switch (job) {
    case Job::portfolio:
        btnCarteraClick();
        break;
    case Job::designs:
        btnEnviarTicketsClick();
        break;
    case Job::receipts:
        btnRecibirRecibosClick();
        break;
    }
    // The receipts leave the sending by itself as it was.
    if (job != Job::receipts)
        noteOnDesk(byPerson, now);
    return inHand_.failureReported || (aborta && !abortedBefore) ? JobOutcome::failed : JobOutcome::done;
}

OutboxRunner SyncJobs::outboxRunner()
{
    return OutboxRunner(window_, IdHTTP1_, paths_, desk_, inHand_, aborta, readyFiles_);
}

void SyncJobs::btnCarteraClick()
{
    outboxRunner().ProcesaArchivos(portfolio_);
}

void SyncJobs::btnEnviarTicketsClick()
{
    outboxRunner().ProcesaTickets(designs_);
}

void SyncJobs::btnRecibirRecibosClick()
{
    if (!receipts_.run())
        inHand_.failureReported = true;
}

std::u16string SyncJobs::cutBySessionEnd()
{
    if (inHand_.button.empty())
        return {};
    std::u16string cut = u"\"" + std::u16string(inHand_.button) + u"\" se cortó";
    if (!inHand_.file.empty()) {
        cut += u" en el archivo \"" + inHand_.file + u"\"";
        if (inHand_.line)
            cut += u", línea " + fromAscii(std::to_string(*inHand_.line + 1));
    }
    if (const std::optional<std::u16string> kept = receipts_.keepWhatArrived())
        return cut + u"; " + *kept;
    return cut + u"; lo que quedaba por hacer se hará al pulsar de nuevo su botón.";
}

}  // namespace ruvelta
