#include "app/tray_icon.h"

#include <algorithm>
#include <iterator>

namespace ruvelta {

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, HICON icon, std::wstring_view tooltip)
{
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = 1;
    data_.uFlags = NIF_MESSAGE | NIF_ICON;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    if (!tooltip.empty()) {
        const size_t length = std::min(tooltip.size(), std::size(data_.szTip) - 1);  // 127 characters at most
        std::copy_n(tooltip.data(), length, data_.szTip);
        data_.uFlags |= NIF_TIP;
    }
}

TrayIcon::~TrayIcon()
{
    remove();
}

bool TrayIcon::add()
{
    // An icon the shell still has (a taskbar announced as new that kept its icons) is only updated.
    shown_ = Shell_NotifyIconW(NIM_ADD, &data_) || Shell_NotifyIconW(NIM_MODIFY, &data_);
    return shown_;
}

void TrayIcon::remove()
{
    if (shown_)
        Shell_NotifyIconW(NIM_DELETE, &data_);
    shown_ = false;
}

UINT TrayIcon::taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace ruvelta
