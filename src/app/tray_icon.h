#pragma once
// The notification-area icon. Its mouse events, and a click on its notification, arrive at the owner window as
// callbackMessage, with the mouse message (or NIN_BALLOONUSERCLICK) in lParam.

#include "platform/system_owned_win.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace ruvelta {

class TrayIcon {
public:
    // iconId: an icon of the program's resources, shown at the size the shell asks for.
    TrayIcon(HWND owner, UINT callbackMessage, int iconId, std::wstring_view tooltip);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Puts the icon in the notification area; false when the shell has none (the program works on without it).
    bool add();
    void remove();
    // Takes the picture again at the size the shell now asks for (the display's scale may have changed).
    void reloadIcon();
    // A notification beside the icon, with the error sign; Windows holds it back during the user's quiet time.
    void notify(std::wstring_view title, std::wstring_view text);
    // How many notices were asked for in this run, and the last one's title and text.
    int noticesAsked() const { return noticesAsked_; }
    const std::wstring& lastNoticeTitle() const { return lastNoticeTitle_; }
    const std::wstring& lastNoticeText() const { return lastNoticeText_; }

    // What the program is doing, on the icon: a coloured mark in its corner.
    enum class Badge { none, sending, waiting, stopped };
    // Shows the state: the mark, and the tooltip (cut to the 127 characters the shell shows).
    void show(std::wstring_view tooltip, Badge badge);
    Badge badge() const { return badge_; }

    bool shown() const { return shown_; }
    std::wstring_view tooltip() const { return data_.szTip; }
    HICON icon() const { return data_.hIcon; }

    // Sent to every top-level window when the shell's taskbar is created anew: the icon must then be added again.
    static UINT taskbarCreatedMessage();

private:
    using Icon = SystemOwned<HICON, DestroyIcon>;

    void loadIcon();

    Icon icon_;
    NOTIFYICONDATAW data_{};  // shows icon_
    int iconId_;
    Badge badge_ = Badge::none;
    bool shown_ = false;
    int noticesAsked_ = 0;
    std::wstring lastNoticeTitle_;
    std::wstring lastNoticeText_;
};

}  // namespace ruvelta
