#pragma once
// The hidden application window: it carries the application title and the task-bar button, and owns the main
// window, which therefore has no button of its own.

#include "app/window_base.h"

namespace ruvelta {

class ApplicationWindow : public Window {
public:
    explicit ApplicationWindow(const wchar_t* title);

    // The window that activation and closing are passed on to.
    void setMainWindow(HWND mainWindow) { mainWindow_ = mainWindow; }
    // Makes the (zero-sized) window visible so that it shows the task-bar button.
    void showButton();
    // Whether taking the focus brings the main window forward (it does, but while the tray's menu is open).
    void setHandsFocusOver(bool handsOver) { handsFocusOver_ = handsOver; }

protected:
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT onSetFocus();
    LRESULT onActivateMainWindow();
    LRESULT onClose();

    HWND mainWindow_ = nullptr;
    bool handsFocusOver_ = true;
};

}  // namespace ruvelta
