#pragma once
// The sending that starts by itself when the desk turns it on: it watches the outbox (the system's change
// notifications, with a slow look beside them, since network folders and Wine can miss notifications), waits until
// what Kredanto left there is complete, and asks the window's job session for a round. After the server could not be
// reached it waits and tries again, as the desk's shared record says; after a refusal, or a job of its own that
// failed otherwise, nothing more starts by itself until a person acts. Nothing starts while no company key is saved.
// It never runs a job itself, and spins on nothing: between changes it waits on timers of the window.

#include "jobs/outbox_readiness.h"
#include "jobs/sync_jobs.h"
#include "platform/folder_watch_win.h"
#include "platform/work_paths.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

class AutomaticSending {
public:
    // What it needs of the window that owns it.
    class Host {
    public:
        virtual HWND window() const = 0;
        // What an administrator fixed, read again as a round begins.
        virtual void readPolicies() = 0;
        // No job, box or menu is in hand, so that a job may start now.
        virtual bool mayStartJob() const = 0;
        // When no job may start: why, in words for the log and the tray; empty when that is no news (a job runs).
        virtual std::wstring whyNoJobNow() const = 0;
        // What another session of the desk saved in the settings file counts here too: read as a round begins.
        virtual void readSettings() = 0;
        // One dated line in the log.
        virtual void sayInLog(std::u16string_view message) = 0;
        // A round through the job session; none when the session could not take it now.
        virtual std::optional<SyncJobs::AutomaticRound> runRound(OutboxReadiness& outbox) = 0;
        virtual bool aborted() const = 0;
        // The abort flag was set because the server could not be reached: waited out, not a stop.
        virtual bool stoppedByOutage() const = 0;
        virtual bool keySaved() const = 0;
        virtual void notify(std::wstring_view title, std::wstring_view text) = 0;
        // The choice or the state changed: the check box, the menu and the tray show it again.
        virtual void automaticStateChanged() = 0;

    protected:
        ~Host() = default;
    };

    // Posted to the window when the outbox changed; its timers come as WM_TIMER with these ids.
    static constexpr UINT kOutboxChanged = WM_APP + 3;
    static constexpr UINT_PTR kLookTimer = 0x5201;
    static constexpr UINT_PTR kSlowLookTimer = 0x5202;

    AutomaticSending(Host& host, const WorkPaths& paths, std::chrono::steady_clock::duration settle);
    ~AutomaticSending();
    AutomaticSending(const AutomaticSending&) = delete;
    AutomaticSending& operator=(const AutomaticSending&) = delete;

    // Reads the desk's choice and starts watching when it is on.
    void start();
    // What the administrator fixed: the choice, which then stands over the desk's, and the settle time.
    void applyPolicy(std::optional<bool> fixedChoice, std::chrono::steady_clock::duration settle);
    bool on() const { return on_; }
    // Turns the desk's choice on or off, for every session of the desk. Throws Error when it cannot be written.
    void turn(bool on);
    // Stopped by an error until a person acts.
    bool stopped() const { return stopped_; }
    // Stopped by a refusal another session met, for as long as the desk's record holds it.
    bool stoppedByRefusalElsewhere() const { return stopped_ && sharedRefusal_; }
    // Waiting out an outage of the server: since when, and when it tries again ("02:14", "02:29").
    const std::optional<DeskStanding>& waitingForServer() const { return outage_; }
    // No company key is saved yet: nothing goes by itself.
    bool waitingForKey() const { return waitingForKey_; }
    // Looks at the outbox at once: the key was saved, or the computer woke up.
    void lookNow();
    // When the server last took a line of the outbox, in local time.
    std::optional<SYSTEMTIME> lastSent() const { return lastSent_; }
    // Why nothing is sent now though something waits, as told once in the log; empty when nothing waits so.
    const std::wstring& whyItWaits() const { return whyItWaits_; }
    // The job lock is the wait that was told: the desk's record, and so any wait for the server, went unread.
    bool waitingForJobLock() const { return lockWaitSaid_; }
    // How long another session may hold the job lock, as a long job of the desk would, before that is told.
    static constexpr std::chrono::minutes kLongestJob{5};
    void setLongestJob(std::chrono::steady_clock::duration longest) { longestJob_ = longest; }

    void onOutboxChanged();
    // True when the timer was one of its own.
    bool onTimer(UINT_PTR id);
    // Any job ended, whoever started it: files that came meanwhile are looked at, and a failure stops the sending.
    // True when that was said in a notice.
    bool jobEnded(JobOutcome outcome, bool startedByItself, bool sentLines);
    // The program is ending: nothing more starts.
    void end();

private:
    void look();
    void lookIn(std::chrono::steady_clock::duration wait);
    void readChoice();
    void watch(bool on);
    // This session's sending was refused (its flag may stand for an outage it waits out instead).
    bool refusedHere() const { return host_.aborted() && !host_.stoppedByOutage(); }
    // Stops the sending for good, with one notice that says why; false when it had stopped already.
    bool stop(std::wstring_view why);
    // What the desk's record said after a round: the wait, its notices and the next look.
    void follow(const DeskStanding& standing);
    // What held the round back this time, none when nothing did: told once, when it has lasted, while files wait.
    void heldBack(std::wstring why);
    // The job lock was refused (another session holds it), or cannot be had at all (why).
    void lockRefused(bool refused, const std::optional<std::u16string>& unavailable);
    void showWait(std::wstring why);
    bool outboxHoldsFiles() const;

    Host& host_;
    std::u16string choiceFile_;
    OutboxReadiness outbox_;
    std::u16string outboxPath_;
    std::unique_ptr<FolderWatch> watch_;
    std::optional<bool> fixedChoice_;
    bool on_ = false;
    bool stopped_ = false;
    bool started_ = false;
    bool ended_ = false;
    std::optional<std::chrono::steady_clock::time_point> nextLook_;
    std::optional<SYSTEMTIME> lastSent_;
    std::optional<DeskStanding> outage_;
    bool waitingForKey_ = false;
    bool sharedRefusal_ = false;  // stopped by a refusal another session saw, for as long as the desk's record says
    std::wstring whyItWaits_;
    // The window's hold on the rounds (a box, unsaved text), since when, and whether it was told.
    std::wstring heldBackBy_;
    std::chrono::steady_clock::time_point heldBackSince_{};
    bool heldBackSaid_ = false;
    // Another session holds the job lock: since when, and whether it was told.
    std::optional<std::chrono::steady_clock::time_point> lockRefusedSince_;
    bool lockWaitSaid_ = false;
    std::optional<std::u16string> lockUnavailableSaid_;
    std::chrono::steady_clock::duration longestJob_ = kLongestJob;
};

}  // namespace ruvelta
