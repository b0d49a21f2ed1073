// The sending by itself as the window offers it: when a round may start, the choice's check box and menu item, and
// what the tray icon shows of it.

#include "app/main_window.h"
#include "app/message_boxes.h"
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
    tray_->icon().notify(title, text);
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
    tray_->show(
        automatic_,
        session_.running() ? std::optional<TrayStatus::JobInHand>({jobs_.fileInHand(), progressShown_}) : std::nullopt);
}

}  // namespace ruvelta
