// The sending by itself as the window offers it: when a round may start, the choice's check box and menu item, and
// the tray icon's state.

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/user_date_text.h"
#include "platform/wide_text_win.h"

namespace ruvelta {

// Nothing starts inside another loop of messages (a box, a menu, a move of the window, a drag), nor while the
// "Conexión" page holds what the user has not saved: a job would send a half-typed key.
bool TieMailSender::mayStartJob() const
{
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetCurrentThreadId(), &gui);
    const DWORD modal = GUI_INMENUMODE | GUI_INMOVESIZE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;
    const bool boxesAsSaved = utf16(edPsw_->text()) == ieMST_.text("psw")
        && (hostLock_->locked() || utf16(edHost_->text()) == ieMST_.text("host"));
    return !session_.running() && !boxIsUp() && !menuOpen_ && !sessionEnding_ && !(gui.flags & modal) && !GetCapture()
        && boxesAsSaved;
}

std::optional<SyncJobs::AutomaticRound> TieMailSender::runRound(OutboxReadiness& outbox)
{
    return session_.runWhenReady(outbox, utf16(edPsw_->text()));
}

void TieMailSender::notify(std::wstring_view title, std::wstring_view text)
{
    TrayIcon1_->notify(title, text);
}

void TieMailSender::chkEnvioAutomaticoClick()
{
    turnAutomaticSending(get<Button>(L"chkEnvioAutomatico").checked());
}

void TieMailSender::EnvioAutomaticoClick()
{
    turnAutomaticSending(!automatic_.on());
}

void TieMailSender::turnAutomaticSending(bool on)
{
    if (autoSendLock_->locked())
        return;  // the administrator's choice
    try {
        automatic_.turn(on);
    } catch (...) {
        automaticStateChanged();  // the check box shows the choice as it stands
        showError(hwnd(), std::current_exception());
    }
}

void TieMailSender::automaticStateChanged()
{
    get<Button>(L"chkEnvioAutomatico").setChecked(automatic_.on());
    PopupMenu1_.setChecked(kAutoSendMenuItem, automatic_.on());
    showTrayState();
}

void TieMailSender::showTrayState()
{
    std::wstring tip = kApplicationTitle;
    TrayIcon::Badge badge = TrayIcon::Badge::none;
    if (!automatic_.on()) {
        TrayIcon1_->show(tip, badge);
        return;
    }
    if (session_.running()) {
        badge = TrayIcon::Badge::sending;
        // A long name is cut, not the progress after it: the shell shows 127 characters.
        constexpr std::size_t kLongestName = 80;
        std::wstring file = wide(jobs_.fileInHand());
        if (file.size() > kLongestName)
            file = file.substr(0, kLongestName - 1) + L"…";
        tip +=
            file.empty() ? L" - trabajando" : L" - enviando " + file + L", " + std::to_wstring(progressShown_) + L" %";
    } else if (automatic_.stopped()) {
        badge = TrayIcon::Badge::stopped;
        tip += L" - detenido por un error: reinicie Ruvelta";
    } else if (const std::optional<DeskStanding>& outage = automatic_.waitingForServer()) {
        badge = TrayIcon::Badge::waiting;
        tip += L" - sin conexión con el servidor desde las " + wide(outage->since) + L"; nuevo intento a las "
            + wide(outage->nextAt);
    } else if (automatic_.waitingForKey()) {
        badge = TrayIcon::Badge::waiting;
        tip += L" - espera la llave de empresa: escríbala en la página Conexión y pulse Guardar";
    } else if (const std::optional<SYSTEMTIME> sent = automatic_.lastSent()) {
        tip += L" - último envío: " + shortDateAndTime(*sent);
    } else {
        tip += L" - envío automático activado";
    }
    TrayIcon1_->show(tip, badge);
}

}  // namespace ruvelta
