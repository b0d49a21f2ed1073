#pragma once
// The notification-area icon. Its mouse events arrive at the owner window as callbackMessage, with the mouse
// message in lParam.

#include <windows.h>
#include <shellapi.h>

#include <string_view>

namespace ruvelta {

class TrayIcon {
public:
    TrayIcon(HWND owner, UINT callbackMessage, HICON icon, std::wstring_view tooltip);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Puts the icon in the notification area; false when the shell has none (the program works on without it).
    bool add();
    void remove();
    bool shown() const { return shown_; }
    std::wstring_view tooltip() const { return data_.szTip; }

    // Sent to every top-level window when the shell's taskbar is created anew: the icon must then be added again.
    static UINT taskbarCreatedMessage();

private:
    NOTIFYICONDATAW data_{};
    bool shown_ = false;
};

}  // namespace ruvelta
