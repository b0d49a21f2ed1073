#include "app/application_window.h"

namespace ruvelta {

namespace {

// Posted to itself, so the main window is activated once the activation in hand has run its course.
constexpr UINT kActivateMainWindow = WM_APP + 2;

}  // namespace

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
    case kActivateMainWindow:
        return onActivateMainWindow();
    case WM_CLOSE:
        return onClose();
    default:
        return Window::onMessage(message, wParam, lParam);
    }
}

// Activating the application (its task-bar button, or a second start) brings forward the window the user works
// in: the main window, or a box it shows.
LRESULT ApplicationWindow::onSetFocus()
{
    if (handsFocusOver_)
        PostMessageW(hwnd(), kActivateMainWindow, 0, 0);
    return 0;
}

LRESULT ApplicationWindow::onActivateMainWindow()
{
    if (!mainWindow_ || !IsWindowVisible(mainWindow_))
        return 0;
    HWND lastActive = GetLastActivePopup(mainWindow_);  // a box the main window shows, or itself
    SetForegroundWindow(IsWindowVisible(lastActive) ? lastActive : mainWindow_);
    return 0;
}

LRESULT ApplicationWindow::onClose()
{
    if (mainWindow_ && IsWindow(mainWindow_))
        PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace ruvelta
