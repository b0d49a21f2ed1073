#include "app/tray_icon.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

namespace ruvelta {

namespace {

// Copies text into a fixed field of the notification data, cut to fit with its terminating zero.
template <size_t N>
void copyCut(std::wstring_view text, wchar_t (&field)[N])
{
    const size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

}  // namespace

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, int iconId, std::wstring_view tooltip) : iconId_(iconId)
{
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = 1;
    data_.uFlags = NIF_MESSAGE | NIF_ICON;
    data_.uCallbackMessage = callbackMessage;
    loadIcon();
    if (!tooltip.empty()) {
        copyCut(tooltip, data_.szTip);  // 127 characters at most
        data_.uFlags |= NIF_TIP;
    }
}

TrayIcon::~TrayIcon()
{
    remove();
    DestroyIcon(data_.hIcon);
}

// The notification area shows small icons; LoadIconMetric gives the size of one for the shell's display scale.
void TrayIcon::loadIcon()
{
    HICON previous = data_.hIcon;
    if (FAILED(LoadIconMetric(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId_), LIM_SMALL, &data_.hIcon)))
        data_.hIcon = previous ? CopyIcon(previous) : nullptr;
    if (previous)
        DestroyIcon(previous);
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

void TrayIcon::reloadIcon()
{
    loadIcon();
    if (shown_)
        Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void TrayIcon::notify(std::wstring_view title, std::wstring_view text)
{
    if (!shown_)
        return;
    NOTIFYICONDATAW notice = data_;
    notice.uFlags = NIF_INFO;
    notice.dwInfoFlags = NIIF_ERROR | NIIF_RESPECT_QUIET_TIME;
    copyCut(title, notice.szInfoTitle);
    copyCut(text, notice.szInfo);
    Shell_NotifyIconW(NIM_MODIFY, &notice);
}

UINT TrayIcon::taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace ruvelta
