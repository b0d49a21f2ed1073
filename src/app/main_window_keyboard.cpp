// The main window's keyboard: the dialog keys, and the focus given back when the user returns.

#include "app/main_window.h"

namespace ruvelta {

bool TieMailSender::handleDialogKey(MSG& message)
{
    if (message.message == WM_KEYDOWN && (message.hwnd == hwnd() || IsChild(hwnd(), message.hwnd))) {
        const bool control = GetKeyState(VK_CONTROL) < 0;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        if (message.wParam == VK_TAB) {
            if (control)
                controls_.cyclePages(!shift);
            else
                controls_.moveFocus(!shift);
            return true;
        }
        // Enter presses the button that has the focus, as in every dialog; elsewhere it does nothing.
        if (message.wParam == VK_RETURN) {
            if (SendMessageW(message.hwnd, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)
                SendMessageW(message.hwnd, BM_CLICK, 0, 0);
            return true;
        }
    }
    // The access keys; Escape reaches the window as IDCANCEL, which no command answers.
    return IsDialogMessageW(hwnd(), &message) != FALSE;
}

// A window that is not a dialog loses its focused control when another window takes the focus: it is given back
// when the user returns (after a box, another program, the tray's menu).
LRESULT TieMailSender::onActivate(bool active)
{
    if (!active) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd(), focus))
            focusWhenInactive_ = focus;
        return 0;
    }
    HWND focus = focusWhenInactive_;
    if (!focus || !IsWindowVisible(focus)) {
        focus = controls_.firstTabStop();
        if (!focus)
            focus = hwnd();
    }
    SetFocus(focus);
    return 0;
}

}  // namespace ruvelta
