#include "app/job_session.h"

#include "app/window_base.h"

#include <algorithm>
#include <utility>

namespace ruvelta {

namespace {

// During a job the log is brought up to date in blocks: under Wine every append to an edit box with scroll bars
// costs some 20 ms (the bars are redrawn), whatever the length of the text, which per line would cost more than
// the network does. The blocks come every 250 ms, or further apart when an append costs more than a twentieth of
// that, so the log never takes more than a twentieth of a job's time; never more than a second apart. Messages sent
// to the window are answered far more often.
constexpr auto kShowInterval = std::chrono::milliseconds(250);
constexpr auto kLongestShowInterval = std::chrono::milliseconds(1000);
constexpr int kShowCostShare = 20;
constexpr auto kBreathInterval = std::chrono::milliseconds(20);

constexpr wchar_t kShutdownBlockReason[] = L"Ruvelta está enviando archivos…";

// Finds, in the input that waited during a job, the user asking to close: a click on the close box or on
// "Cerrar" (press and release on it), Alt+F4, or Alt+C, the access key of "Cerrar".
class CloseRequestFinder {
public:
    CloseRequestFinder(HWND window, HWND closeButton) : window_(window), closeButton_(closeButton) {}

    // Takes the next message of the input; true when it completes a request to close.
    bool completes(const MSG& input)
    {
        switch (input.message) {
        case WM_SYSKEYDOWN:
            return (input.wParam == VK_F4 || input.wParam == 'C') && GetAncestor(input.hwnd, GA_ROOT) == window_;
        case WM_NCLBUTTONDOWN:
        case WM_LBUTTONDOWN:
            pressed_ = closeTarget(input);
            return false;
        case WM_NCLBUTTONUP:
        case WM_LBUTTONUP: {
            const HWND pressed = std::exchange(pressed_, nullptr);
            return pressed && pressed == closeTarget(input);
        }
        default:
            return false;
        }
    }

private:
    // The window whose press or release closes: the main window's close box, or "Cerrar".
    HWND closeTarget(const MSG& mouse) const
    {
        const bool nonClient = mouse.message == WM_NCLBUTTONDOWN || mouse.message == WM_NCLBUTTONUP;
        if (nonClient && mouse.hwnd == window_ && mouse.wParam == HTCLOSE)
            return window_;
        if (!nonClient && mouse.hwnd == closeButton_)
            return closeButton_;
        return nullptr;
    }

    HWND window_;
    HWND closeButton_;
    HWND pressed_ = nullptr;
};

// Finds, in the input that waited during a job that started by itself, a job button pressed: a click on it (press
// and release), or Space or Enter while it has the focus.
class ButtonPressFinder {
public:
    explicit ButtonPressFinder(const JobSession::Host& host) : host_(host) {}

    // Takes the next message of the input; the button when it completes a press of one.
    HWND completes(const MSG& input)
    {
        if (!host_.isJobButton(input.hwnd))
            return nullptr;
        switch (input.message) {
        case WM_LBUTTONDOWN:
            pressed_ = input.hwnd;
            return nullptr;
        case WM_LBUTTONUP:
            return std::exchange(pressed_, nullptr) == input.hwnd ? input.hwnd : nullptr;
        case WM_KEYUP:
            return input.wParam == VK_SPACE ? input.hwnd : nullptr;
        case WM_KEYDOWN:
            return input.wParam == VK_RETURN ? input.hwnd : nullptr;
        default:
            return nullptr;
        }
    }

private:
    const JobSession::Host& host_;
    HWND pressed_ = nullptr;
};

}  // namespace

// Clicks and keys that arrive during a job are dropped when it ends, so an impatient second click does not start
// the job again; but a button pressed during a job that started by itself was never pressed before, and is carried
// out after it. A close asked for meanwhile, by the user or by another program, waits for the job's end, and for
// its error box if it failed, so that the box is seen.
bool JobSession::run(SyncJobs::Job job, std::u16string key)
{
    return !running_ && guarded(std::move(key), false, [&] { return std::optional(jobs_.runWithJobLock(job)); });
}

std::optional<SyncJobs::AutomaticRound> JobSession::runWhenReady(OutboxReadiness& outbox, std::u16string key)
{
    if (running_)
        return std::nullopt;
    SyncJobs::AutomaticRound round;
    guarded(std::move(key), true, [&] {
        round = jobs_.runWhenReady(outbox, std::chrono::steady_clock::now());
        return round.outcome == JobOutcome::refused ? std::nullopt : round.outcome;
    });
    return round;
}

template <class Work>
bool JobSession::guarded(std::u16string key, bool startedByItself, Work work)
{
    if (!startedByItself)
        host_.jobStarting();  // a round reads them as it begins, before it decides whether to send
    key_ = std::move(key);
    running_ = true;
    // The computer does not go to sleep in the middle of a file; the screen may.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    std::optional<JobOutcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = work();
    } catch (...) {
        outcome = JobOutcome::failed;
        failure = std::current_exception();
    }
    SetThreadExecutionState(ES_CONTINUOUS);
    const HWND pressed = end(outcome.has_value(), startedByItself);
    if (outcome)
        host_.jobEnded(*outcome, failure, startedByItself);
    if (pressed && !closeWhenJobEnds_)
        host_.pressedDuringJob(pressed);
    if (std::exchange(closeWhenJobEnds_, false))
        PostMessageW(host_.jobWindow(), WM_CLOSE, 0, 0);
    return outcome.has_value();
}

// A round that started no job held no input back, but what it logged is shown, and an end of the session asked for
// meanwhile is let through.
HWND JobSession::end(bool jobRan, bool startedByItself)
{
    host_.showPending();
    const HWND pressed = jobRan ? dropInputKeepingCloses(startedByItself) : nullptr;
    running_ = false;
    key_.clear();
    if (std::exchange(sessionEndWaits_, false)) {
        ShutdownBlockReasonDestroy(host_.jobWindow());
        closeWhenJobEnds_ = true;
    }
    return pressed;
}

bool JobSession::deferClose()
{
    if (running_)
        closeWhenJobEnds_ = true;
    return running_;
}

// Ending the session in the middle of a job would cut a file short.
bool JobSession::holdSessionEnd()
{
    if (!running_)
        return false;
    ShutdownBlockReasonCreate(host_.jobWindow(), kShutdownBlockReason);
    sessionEndWaits_ = true;
    return true;
}

void JobSession::cancelSessionEnd()
{
    if (std::exchange(sessionEndWaits_, false))
        ShutdownBlockReasonDestroy(host_.jobWindow());
}

HWND JobSession::dropInputKeepingCloses(bool startedByItself)
{
    const HWND window = host_.jobWindow();
    CloseRequestFinder closeRequest(window, host_.closeButton());
    ButtonPressFinder buttonPress(host_);
    HWND pressed = nullptr;
    // Every filter lets a waiting WM_QUIT through: it is put back for the message loop, and is no close.
    const auto takeNext = [](MSG& message, HWND target, UINT first, UINT last, UINT flags) {
        if (!PeekMessageW(&message, target, first, last, PM_REMOVE | flags))
            return false;
        if (message.message != WM_QUIT)
            return true;
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    };
    MSG message;
    while (takeNext(message, nullptr, 0, 0, PM_QS_INPUT)) {
        if (closeRequest.completes(message))
            closeWhenJobEnds_ = true;
        if (const HWND button = buttonPress.completes(message); button && startedByItself && !pressed)
            pressed = button;
    }
    // Posted closes, from the application window or another program, would otherwise reach a box's loop first.
    while (takeNext(message, window, WM_CLOSE, WM_CLOSE, 0))
        closeWhenJobEnds_ = true;
    return pressed;
}

void JobSession::keepResponsive()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ >= showInterval_) {
        host_.showPending();
        lastShown_ = std::chrono::steady_clock::now();
        showInterval_ = std::clamp<std::chrono::steady_clock::duration>((lastShown_ - now) * kShowCostShare,
                                                                        kShowInterval, kLongestShowInterval);
    }
    if (now - lastBreath_ >= kBreathInterval) {
        lastBreath_ = now;
        dispatchWaitingMessages(PM_QS_PAINT);  // looking at the queue also answers the messages sent meanwhile
    }
}

}  // namespace ruvelta
