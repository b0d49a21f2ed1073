// The main window's keyboard: the dialog keys, the tab order and the focus given back when the user returns.

#include "app/main_window.h"

#include <algorithm>

namespace ruvelta {

bool TieMailSender::handleDialogKey(MSG& message)
{
    if (message.message == WM_KEYDOWN && (message.hwnd == hwnd() || IsChild(hwnd(), message.hwnd))) {
        const bool control = GetKeyState(VK_CONTROL) < 0;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        if (message.wParam == VK_TAB) {
            if (control)
                cyclePages(!shift);
            else
                moveFocus(!shift);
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

// In the layout's order, the tab strips included (the dialog manager would only look inside them).
std::vector<HWND> TieMailSender::tabStops() const
{
    std::vector<HWND> stops;
    for (const ControlSpec& row : kMainWindowLayout) {
        HWND stop = controls_[row.id].hwnd();
        if ((GetWindowLongW(stop, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(stop) && IsWindowEnabled(stop))
            stops.push_back(stop);
    }
    return stops;
}

void TieMailSender::focusStop(HWND stop)
{
    SetFocus(stop);
    if (SendMessageW(stop, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(stop, EM_SETSEL, 0, -1);  // a box reached by the keyboard has its text selected
}

void TieMailSender::moveFocus(bool forward)
{
    const std::vector<HWND> stops = tabStops();
    if (stops.empty())
        return;
    const auto at = std::find(stops.begin(), stops.end(), GetFocus());
    const size_t here = static_cast<size_t>(at - stops.begin());
    focusStop(stops[at == stops.end() ? 0 : (here + (forward ? 1 : stops.size() - 1)) % stops.size()]);
}

void TieMailSender::cyclePages(bool forward)
{
    auto& pages = controls_.get<ControlId::PageControl1>();
    const int count = pages.count();
    pages.select((pages.selected() + (forward ? 1 : count - 1)) % count);
    const std::vector<HWND> stops = tabStops();  // the page control's strip, then the page's first control
    focusStop(stops.size() > 1 ? stops[1] : pages.hwnd());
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
        const std::vector<HWND> stops = tabStops();
        focus = stops.empty() ? hwnd() : stops.front();
    }
    SetFocus(focus);
    return 0;
}

}  // namespace ruvelta
