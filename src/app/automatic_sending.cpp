#include "app/automatic_sending.h"

#include "platform/file_system.h"
#include "platform/wide_text_win.h"
#include "settings/auto_send_choice.h"

#include <algorithm>
#include <utility>

namespace ruvelta {

namespace {

using namespace std::chrono_literals;

// The look that network folders and Wine need beside the notifications; it also sees the choice that another
// session of the desk made.
constexpr auto kSlowLookInterval = 15s;
// A burst of changes (a file being written) is looked at once.
constexpr auto kAfterChange = 200ms;
// The window is busy (a job, a box, a menu), or another session sends: asked again after this.
constexpr auto kBusyRetry = 1s;
constexpr auto kOtherSessionRetry = 2s;
// A timer comes a little after its time; the look it brings must find the file settled.
constexpr auto kTimerSlack = 50ms;

constexpr wchar_t kStoppedTitle[] = L"Ruvelta: el envío automático se detuvo";
constexpr wchar_t kStoppedByFailure[] =
    L"Un envío falló y Ruvelta no enviará nada por sí solo hasta que se reinicie; los archivos que quedan siguen en "
    L"la bandeja de salida. Vea la bitácora de procesados.";
constexpr wchar_t kStoppedByRefusalElsewhere[] =
    L"El servidor rechazó un envío de este equipo en otra sesión y Ruvelta no enviará nada por sí solo hasta que "
    L"alguien lo revise y pulse el botón del envío; los archivos siguen en la bandeja de salida.";
constexpr wchar_t kWaitingTitle[] = L"Ruvelta: un archivo espera su revisión";
constexpr wchar_t kOutageTitle[] = L"Ruvelta: sin conexión con el servidor";
constexpr wchar_t kResumedTitle[] = L"Ruvelta: el envío automático se reanudó";
constexpr wchar_t kResumedText[] = L"El servidor responde de nuevo y los archivos que esperaban se enviaron.";
// A box or a menu opened for a moment is no news: a hold is told once it has lasted this long.
constexpr auto kHeldBackWorthTelling = 10s;

}  // namespace

AutomaticSending::AutomaticSending(Host& host, const WorkPaths& paths, std::chrono::steady_clock::duration settle)
    : host_(host),
      choiceFile_(paths.autoSendChoiceFile),
      outbox_(paths.outbox, settle),
      outboxPath_(paths.outbox)
{}

AutomaticSending::~AutomaticSending()
{
    end();
}

void AutomaticSending::start()
{
    SetTimer(host_.window(), kSlowLookTimer, static_cast<UINT>(std::chrono::milliseconds(kSlowLookInterval).count()),
             nullptr);
    started_ = true;
    readChoice();
}

void AutomaticSending::end()
{
    if (ended_)
        return;
    ended_ = true;
    KillTimer(host_.window(), kLookTimer);
    KillTimer(host_.window(), kSlowLookTimer);
    watch_.reset();
}

void AutomaticSending::turn(bool on)
{
    saveAutoSendChoice(choiceFile_, on);
    readChoice();
}

void AutomaticSending::applyPolicy(std::optional<bool> fixedChoice, std::chrono::steady_clock::duration settle)
{
    fixedChoice_ = fixedChoice;
    outbox_.setSettleTime(settle);
    if (!ended_ && started_)
        readChoice();
}

void AutomaticSending::readChoice()
{
    const bool on = fixedChoice_ ? *fixedChoice_ : loadAutoSendChoice(choiceFile_);
    if (on == on_)
        return;
    on_ = on;
    watch(on_);
    host_.automaticStateChanged();
    if (on_)
        lookIn(0ms);
}

void AutomaticSending::watch(bool on)
{
    if (!on || ended_) {
        watch_.reset();
        return;
    }
    // A folder made again after the watch began is watched anew.
    if (!watch_ || !watch_->active())
        watch_ = std::make_unique<FolderWatch>(
            outboxPath_, [window = host_.window()] { PostMessageW(window, kOutboxChanged, 0, 0); });
}

// The watch stays quiet until the look: a file being written brings one message per look, not one per write.
void AutomaticSending::onOutboxChanged()
{
    if (on_)
        lookIn(kAfterChange);
}

bool AutomaticSending::onTimer(UINT_PTR id)
{
    if (id == kLookTimer) {
        KillTimer(host_.window(), kLookTimer);
        nextLook_.reset();
    } else if (id != kSlowLookTimer) {
        return false;
    }
    look();
    return true;
}

void AutomaticSending::lookIn(std::chrono::steady_clock::duration wait)
{
    if (ended_)
        return;
    const auto at = std::chrono::steady_clock::now() + wait;
    if (nextLook_ && *nextLook_ <= at)
        return;
    nextLook_ = at;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    SetTimer(host_.window(), kLookTimer, static_cast<UINT>(std::max<long long>(milliseconds, USER_TIMER_MINIMUM)),
             nullptr);
}

void AutomaticSending::lookNow()
{
    if (waitingForKey_ && host_.keySaved()) {
        waitingForKey_ = false;  // the tray says so at once, before the look
        host_.automaticStateChanged();
    }
    if (on_)
        lookIn(0ms);
}

void AutomaticSending::look()
{
    // Before the outbox is read: whatever changes after this is told again.
    if (watch_)
        watch_->rearm();
    host_.readPolicies();
    readChoice();
    // A refusal in this session holds until its restart; one seen by another session, until the desk's record
    // says a person dealt with it.
    const bool ownRefusal = refusedHere();
    if (!on_ || ended_ || (stopped_ && !sharedRefusal_))
        return;
    host_.readSettings();  // another user of the desk may have saved or cleared the key since
    if (waitingForKey_ != !host_.keySaved()) {
        waitingForKey_ = !waitingForKey_;
        host_.automaticStateChanged();
    }
    if (waitingForKey_)
        return;  // an empty key would only be refused; saving one looks again
    if (ownRefusal) {
        stop(kStoppedByFailure);
        return;
    }
    watch(true);
    if (!host_.mayStartJob()) {
        heldBack(host_.whyNoJobNow());
        lookIn(kBusyRetry);
        return;
    }
    heldBack({});
    const std::optional<SyncJobs::AutomaticRound> round = host_.runRound(outbox_);
    if (!round) {
        lookIn(kBusyRetry);
        return;
    }
    lockRefused(round->outcome == JobOutcome::refused, round->lockUnavailable);
    if (round->standing)  // unread when another session held the lock or the round failed: nothing is known of it
        follow(*round->standing);
    if (!lockWaitSaid_)
        whyItWaits_ = round->verdict.waits.empty()
            ? std::wstring()
            : wide(ruvelta::whyItWaits(round->verdict.waits.front(), outbox_.settleTime()));
    host_.automaticStateChanged();  // the round's end showed it at work
    for (const std::u16string& name : round->verdict.newlyWaitingForUser)
        host_.notify(kWaitingTitle, L"El archivo " + wide(name)
                                        + L" de la bandeja de salida está vacío y no se envía por sí solo; mientras esté "
                                          L"ahí, la cartera no se envía automáticamente.");
    if (round->outcome == JobOutcome::refused)
        lookIn(kOtherSessionRetry);
    else if (outage_ && outage_->nextTry > std::chrono::steady_clock::now())
        lookIn(outage_->nextTry - std::chrono::steady_clock::now() + kTimerSlack);
    else if (!round->outcome && round->verdict.lookAgainIn)
        lookIn(*round->verdict.lookAgainIn + kTimerSlack);
}

void AutomaticSending::follow(const DeskStanding& standing)
{
    using State = DeskStanding::State;
    if (standing.state == State::refused) {
        outage_.reset();
        const bool ownRefusal = refusedHere();
        if (stop(ownRefusal ? kStoppedByFailure : kStoppedByRefusalElsewhere))
            sharedRefusal_ = !ownRefusal;
        return;
    }
    const bool wasStopped = sharedRefusal_ && std::exchange(stopped_, false);
    sharedRefusal_ = false;
    if (standing.state == State::waitingForServer) {
        const bool entering = !outage_;
        outage_ = standing;
        if (entering)
            host_.notify(kOutageTitle,
                         L"Ruvelta no pudo enviar al servidor y lo intentará de nuevo por sí solo a las "
                             + wide(standing.nextAt) + L"; los archivos siguen en la bandeja de salida.");
        host_.automaticStateChanged();
        return;
    }
    if (standing.state == State::tryDue && outage_)
        return;  // nothing has reached the server since the outage: the wait's mark stays until a try does
    // The news that the server answers came with the job that it took lines from (jobEnded); a wait that ends
    // otherwise (the files taken away, another session's try) ends quietly.
    const bool waited = std::exchange(outage_, std::nullopt).has_value();
    if (wasStopped || waited)
        host_.automaticStateChanged();
}

void AutomaticSending::heldBack(std::wstring why)
{
    const auto now = std::chrono::steady_clock::now();
    if (why != heldBackBy_) {
        if (heldBackSaid_)
            showWait({});
        heldBackBy_ = std::move(why);
        heldBackSince_ = now;
        heldBackSaid_ = false;
    }
    if (heldBackBy_.empty() || heldBackSaid_ || now - heldBackSince_ < kHeldBackWorthTelling || !outboxHoldsFiles())
        return;
    heldBackSaid_ = true;
    host_.sayInLog(u" El envío automático espera: " + utf16(heldBackBy_));
    showWait(heldBackBy_);
}

void AutomaticSending::lockRefused(bool refused, const std::optional<std::u16string>& unavailable)
{
    const auto now = std::chrono::steady_clock::now();
    if (!refused) {
        if (std::exchange(lockWaitSaid_, false))
            showWait({});
        lockRefusedSince_.reset();
        lockUnavailableSaid_.reset();
        return;
    }
    if (unavailable) {
        if (unavailable == lockUnavailableSaid_)
            return;
        lockUnavailableSaid_ = unavailable;
        lockWaitSaid_ = true;
        const std::wstring why = L"no se puede tomar el turno de envío de este equipo";
        host_.sayInLog(u" !! El envío automático espera: " + utf16(why) + u": " + *unavailable);
        showWait(why);
        return;
    }
    if (!lockRefusedSince_)
        lockRefusedSince_ = now;
    if (lockWaitSaid_ || now - *lockRefusedSince_ < longestJob_)
        return;
    lockWaitSaid_ = true;
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(longestJob_).count();
    const std::wstring why = L"otra sesión de este equipo tiene el turno de envío desde hace más de "
        + (minutes > 0
               ? std::to_wstring(minutes) + (minutes == 1 ? L" minuto" : L" minutos")
               : std::to_wstring(std::chrono::duration_cast<std::chrono::seconds>(longestJob_).count()) + L" segundos");
    host_.sayInLog(u" El envío automático espera: " + utf16(why));
    showWait(why);
}

void AutomaticSending::showWait(std::wstring why)
{
    if (why == whyItWaits_)
        return;
    whyItWaits_ = std::move(why);
    host_.automaticStateChanged();
}

bool AutomaticSending::outboxHoldsFiles() const
{
    for (const FolderEntry& entry : listFolder(outboxPath_, kPortfolioFiles))
        if (!entry.isFolder)
            return true;
    return false;
}

bool AutomaticSending::jobEnded(JobOutcome outcome, bool startedByItself, bool sentLines)
{
    if (sentLines) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        lastSent_ = now;
    }
    // An outage is waited out: its notice comes with the wait, at the look below. A job of its own that failed
    // without setting the flag (a folder that went missing) would fail again and again: it stops the sending too.
    if (on_ && host_.stoppedByOutage()) {
        lookIn(0ms);
        return true;
    }
    // Lines taken, by itself or by a button, end the wait for the server.
    if (outage_ && sentLines && !host_.aborted()) {
        outage_.reset();
        host_.notify(kResumedTitle, kResumedText);
    }
    const bool failedOtherwise = host_.aborted() || (startedByItself && outcome == JobOutcome::failed);
    const bool notified = on_ && failedOtherwise && stop(kStoppedByFailure);
    host_.automaticStateChanged();
    if (on_)
        lookIn(0ms);
    return notified;
}

bool AutomaticSending::stop(std::wstring_view why)
{
    if (stopped_)
        return false;
    stopped_ = true;
    host_.notify(kStoppedTitle, why);
    host_.automaticStateChanged();
    return true;
}

}  // namespace ruvelta
