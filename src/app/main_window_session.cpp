// The end of the Windows session: held while a job runs, and when it comes anyway, a trace of the job it cut.

#include "app/main_window.h"
#include "app/single_instance.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr char16_t kCutBySessionEnd[] = u" !! La sesión de Windows terminó durante un trabajo: ";

}  // namespace

// Ending the session in the middle of a job would cut a file short: Windows is asked to wait, shows the user why,
// and the program ends as soon as the job is done, unless the user cancels the end of the session meanwhile.
LRESULT TieMailSender::onQueryEndSession()
{
    sessionEnding_ = true;
    return session_.holdSessionEnd() ? FALSE : TRUE;
}

// The Restart Manager (an installer replacing the program) asks the program to close and waits for it: it closes
// as its close box closes it, after a job under way. When the session itself ends, Windows ends the process after
// this without closing the window: what the window's end does happens here, without a box nobody would see. A job
// cut that way leaves its line on disk and its run's record, which the next start reports.
LRESULT TieMailSender::onEndSession(bool ending, LPARAM how)
{
    if (!ending) {
        session_.cancelSessionEnd();  // the user cancelled the end: the program runs on after the job
        sessionEnding_ = false;
        return 0;
    }
    automatic_.end();
    if (how & ENDSESSION_CLOSEAPP)
        return onClose();
    const std::u16string cut = jobs_.cutBySessionEnd();
    if (!cut.empty())
        appendLog(datedPrefix() + kCutBySessionEnd + cut);
    showPending();  // writes the day's file too
    closeStore();
    releaseInstanceGuard();
    if (cut.empty())
        runRecord_.endWell();
    else
        runRecord_.noteSessionEnd(cut);
    return 0;
}

}  // namespace ruvelta
