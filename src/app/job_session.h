#pragma once
// The one place where a job starts, runs and ends, whoever asks for it. A job runs on the window's thread from its
// start to its last line; the session refuses another meanwhile, keeps the window painting and answering, holds a
// request to close or the session's end until the job is done, and hands the job's outcome to the window.

#include "jobs/sync_jobs.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace ruvelta {

class JobSession {
public:
    // What the session needs of the window that owns it.
    class Host {
    public:
        virtual HWND jobWindow() const = 0;
        virtual HWND closeButton() const = 0;
        // Puts the log lines and the progress the job gave since last time on the screen.
        virtual void showPending() = 0;
        // A job is about to start: what it depends on is read again.
        virtual void jobStarting() = 0;
        // The job has ended and the input that waited is gone; a close it held back comes after this.
        virtual void jobEnded(JobOutcome outcome, const std::exception_ptr& failure, bool startedByItself) = 0;
        virtual bool isJobButton(HWND control) const = 0;
        // A job button was pressed during a job that started by itself: the press is carried out now, after it.
        virtual void pressedDuringJob(HWND button) = 0;

    protected:
        ~Host() = default;
    };

    JobSession(Host& host, SyncJobs& jobs) : host_(host), jobs_(jobs) {}

    bool running() const { return running_; }
    // Runs the job now, with the key box's text as it is; false, and nothing runs, while a job runs already (a
    // job asked for by another program during one).
    bool run(SyncJobs::Job job, std::u16string key);
    // A round of the sending that starts by itself, with the key box's text as it is: a job that comes of it runs
    // as a button's does. None, and nothing runs, while a job runs already.
    std::optional<SyncJobs::AutomaticRound> runWhenReady(OutboxReadiness& outbox, std::u16string key);
    // The key box's text when the job in hand started: no input reaches the box while it runs.
    const std::u16string& key() const { return key_; }
    // While the job holds the thread: now and then shows what it logged, lets the window repaint and answers
    // messages sent to it; input waits.
    void keepResponsive();
    // A request to close: true when a job runs, and the window then closes when it ends.
    bool deferClose();
    // The session is ending: true when a job runs; Windows is then asked to wait (showing why), and the window
    // closes when the job ends unless the end is cancelled meanwhile.
    bool holdSessionEnd();
    void cancelSessionEnd();

private:
    // Runs what work starts, as a job when it starts one (it gives the job's outcome); false when it started none.
    template <class Work>
    bool guarded(std::u16string key, bool startedByItself, Work work);
    HWND end(bool jobRan, bool startedByItself);  // the job button pressed during a job started by itself, if any
    // Drops the input that waited during the job, keeping any request to close that it or another program made; and,
    // after a job nobody asked for, the first press of a job button, which returns here.
    HWND dropInputKeepingCloses(bool startedByItself);

    Host& host_;
    SyncJobs& jobs_;
    bool running_ = false;
    bool closeWhenJobEnds_ = false;
    bool sessionEndWaits_ = false;  // Windows was asked to hold the session's end until the job is done
    std::u16string key_;
    std::chrono::steady_clock::time_point lastShown_{};
    std::chrono::steady_clock::duration showInterval_{};
    std::chrono::steady_clock::time_point lastBreath_{};
};

}  // namespace ruvelta
