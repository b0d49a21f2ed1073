#include "app/application_window.h"

namespace ruvelta {

ApplicationWindow::ApplicationWindow(const wchar_t* title)
{
    WindowArgs args;
    args.text = title;
    args.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS;
    const int centreX = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int centreY = GetSystemMetrics(SM_CYSCREEN) / 2;
    args.bounds = {centreX, centreY, centreX, centreY};
    create(args);
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd(), GCLP_HICON));
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void ApplicationWindow::showButton()
{
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
}

LRESULT ApplicationWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        return onSetFocus();
    case WM_CLOSE:
        return onClose();
    default:
        return Window::onMessage(message, wParam, lParam);
    }
}

// Activating the application (its task-bar button, or a second start) brings forward the window the user last
// worked in: the main window or a box it shows.
LRESULT ApplicationWindow::onSetFocus()
{
    HWND lastActive = GetLastActivePopup(hwnd());
    if (lastActive != hwnd() && IsWindowVisible(lastActive) && IsWindowEnabled(lastActive))
        SetActiveWindow(lastActive);
    return 0;
}

LRESULT ApplicationWindow::onClose()
{
    if (mainWindow_ && IsWindow(mainWindow_))
        PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace ruvelta
