// The sending by itself as the window offers it: when a round may start, the choice's check box and menu item, and
// the tray icon's state.

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/user_date_text.h"
#include "platform/wide_text_win.h"

namespace ruvelta {

// Nothing starts inside another loop of messages (a box, a menu, a move of the window, a drag), nor while the
// "Conexión" page holds what the user has not saved: a job would send a half-typed key.
std::optional<TieMailSender::JobHold> TieMailSender::jobHold() const
{
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetCurrentThreadId(), &gui);
    if (session_.running())
        return JobHold::jobRunning;
    if (sessionEnding_)
        return JobHold::sessionEnding;
    if (boxIsUp())
        return JobHold::box;
    if (menuOpen_ || (gui.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)))
        return JobHold::menu;
    if ((gui.flags & GUI_INMOVESIZE) || GetCapture())
        return JobHold::windowMoving;
    if (connection_->unsaved())
        return JobHold::unsavedConnection;
    return std::nullopt;
}

std::wstring TieMailSender::whyNoJobNow() const
{
    switch (jobHold().value_or(JobHold::jobRunning)) {
    case JobHold::jobRunning:
    case JobHold::sessionEnding:
        return {};
    case JobHold::box:
        return L"hay un cuadro de mensaje abierto en Ruvelta";
    case JobHold::menu:
        return L"hay un menú abierto en Ruvelta";
    case JobHold::windowMoving:
        return L"la ventana de Ruvelta se está moviendo";
    case JobHold::unsavedConnection:
        return L"la página \"Conexión\" tiene cambios sin guardar en la llave o el servidor";
    }
    return {};
}

// Another user of the desk may have saved a new key or server: the boxes that show what was saved show it too, so
// that a round sends what the file holds. A box with the user's own unsaved text keeps it.
void TieMailSender::readSettings()
{
    if (!ieMST_.isOpen())
        return;  // closed by a stop command that could not write it: nothing to read again
    if (session_.running())
        return;  // a job sends with what it started with to its end
    try {
        connection_->readSavedAgain();
    } catch (const Error& failure) {
        appendLog(datedPrefix() + u" !! " + failure.message());
    }
}

bool TieMailSender::isJobButton(HWND control) const
{
    return control
        && (control == controls_[ControlId::btnCartera].hwnd()
            || control == controls_[ControlId::btnEnviarTickets].hwnd()
            || control == controls_[ControlId::btnRecibirRecibos].hwnd());
}

void TieMailSender::pressedDuringJob(HWND button)
{
    const Window* pressed = Window::fromHandle(button);
    appendLog(datedPrefix() + u" \"" + utf16(pressed ? pressed->text() : std::wstring())
              + u"\" se pulsó durante un envío automático: se hace ahora");
    PostMessageW(button, BM_CLICK, 0, 0);
}

std::optional<SyncJobs::AutomaticRound> TieMailSender::runRound(OutboxReadiness& outbox)
{
    return session_.runWhenReady(outbox, connection_->key());
}

void TieMailSender::notify(std::wstring_view title, std::wstring_view text)
{
    TrayIcon1_->notify(title, text);
}

void TieMailSender::chkEnvioAutomaticoClick()
{
    turnAutomaticSending(controls_.get<ControlId::chkEnvioAutomatico>().checked());
}

void TieMailSender::EnvioAutomaticoClick()
{
    turnAutomaticSending(!automatic_.on());
}

void TieMailSender::turnAutomaticSending(bool on)
{
    if (connection_->automaticSendingFixed())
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
    controls_.get<ControlId::chkEnvioAutomatico>().setChecked(automatic_.on());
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
    } else if (const std::optional<DeskStanding>& outage = automatic_.waitingForServer();
               outage && !automatic_.waitingForJobLock()) {
        badge = TrayIcon::Badge::waiting;
        tip += L" - sin conexión con el servidor desde las " + wide(outage->since) + L"; nuevo intento a las "
            + wide(outage->nextAt);
    } else if (automatic_.waitingForKey()) {
        badge = TrayIcon::Badge::waiting;
        tip += L" - espera la llave de empresa: escríbala en la página Conexión y pulse Guardar";
    } else if (const std::wstring& why = automatic_.whyItWaits(); !why.empty()) {
        // The shell shows 127 characters: a long reason is cut.
        constexpr std::size_t kLongestTip = 127;
        tip += L" - espera: " + why;
        if (tip.size() > kLongestTip)
            tip = tip.substr(0, kLongestTip - 1) + L"…";
    } else if (const std::optional<SYSTEMTIME> sent = automatic_.lastSent()) {
        tip += L" - último envío: " + shortDateAndTime(*sent);
    } else {
        tip += L" - envío automático activado";
    }
    TrayIcon1_->show(tip, badge);
}

}  // namespace ruvelta
