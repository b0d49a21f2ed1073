#include "app/tray_icon.h"

#include "platform/scope_exit.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace ruvelta {

namespace {

using Bitmap = SystemOwned<HBITMAP, DeleteObject>;

// Copies text into a fixed field of the notification data, cut to fit with its terminating zero.
template <size_t N>
void copyCut(std::wstring_view text, wchar_t (&field)[N])
{
    const size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

// Blue while it sends, amber while it waits (for the server, for the key), red once it stopped.
COLORREF badgeColour(TrayIcon::Badge badge)
{
    switch (badge) {
    case TrayIcon::Badge::sending:
        return RGB(0, 120, 215);
    case TrayIcon::Badge::waiting:
        return RGB(230, 150, 0);
    default:
        return RGB(200, 0, 0);
    }
}

// The icon with a round mark of that colour in its lower right corner, ringed in white so that it shows on any
// taskbar; null when the picture cannot be read.
HICON withBadge(HICON base, COLORREF colour)
{
    ICONINFO info{};
    if (!GetIconInfo(base, &info))
        return nullptr;
    // The icon's bitmaps come as copies that are the caller's.
    const Bitmap colourBitmap(info.hbmColor);
    const Bitmap maskBitmap(info.hbmMask);
    BITMAP shape{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof shape, &shape);
    const int width = shape.bmWidth;
    const int height = info.hbmColor ? shape.bmHeight : shape.bmHeight / 2;
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    const ScopeExit releaseScreen([&] { ReleaseDC(nullptr, screen); });
    void* bits = nullptr;
    const Bitmap pixels(CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!pixels.valid() || !info.hbmColor
        || !GetDIBits(screen, info.hbmColor, 0, height, bits, &format, DIB_RGB_COLORS))
        return nullptr;
    auto* pixel = static_cast<std::uint32_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // An icon without an alpha channel takes its transparency from the mask.
    if (std::none_of(pixel, pixel + count, [](std::uint32_t p) { return (p >> 24) != 0; })) {
        std::vector<std::uint32_t> mask(count);
        GetDIBits(screen, info.hbmMask, 0, height, mask.data(), &format, DIB_RGB_COLORS);
        for (std::size_t i = 0; i < count; ++i)
            pixel[i] = (mask[i] & 0xFFFFFF) ? 0 : pixel[i] | 0xFF000000;
    }
    const double radius = width * 0.26;
    const double centreX = width - radius - 1;
    const double centreY = height - radius - 1;
    const std::uint32_t fill =
        0xFF000000 | (std::uint32_t{GetRValue(colour)} << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double distance = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
            if (distance <= radius)
                pixel[y * width + x] = fill;
            else if (distance <= radius + 1.25)
                pixel[y * width + x] = 0xFFFFFFFF;
        }
    const Bitmap opaque(CreateBitmap(width, height, 1, 1, nullptr));
    std::vector<std::uint8_t> noMask(static_cast<std::size_t>((width + 15) / 16 * 2) * height, 0);
    SetBitmapBits(opaque.get(), static_cast<LONG>(noMask.size()), noMask.data());
    ICONINFO made{TRUE, 0, 0, opaque.get(), pixels.get()};
    return CreateIconIndirect(&made);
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
}

// The notification area shows small icons; LoadIconMetric gives the size of one for the shell's display scale.
void TrayIcon::loadIcon()
{
    HICON loaded = nullptr;
    if (FAILED(LoadIconMetric(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId_), LIM_SMALL, &loaded)))
        return;  // the picture shown stays
    Icon plain(loaded);
    if (badge_ != Badge::none)
        if (Icon badged(withBadge(plain.get(), badgeColour(badge_))); badged.valid())
            plain = std::move(badged);
    icon_ = std::move(plain);
    data_.hIcon = icon_.get();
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
    ++noticesAsked_;
    lastNoticeTitle_ = title;
    lastNoticeText_ = text;
    if (!shown_)
        return;
    NOTIFYICONDATAW notice = data_;
    notice.uFlags = NIF_INFO;
    notice.dwInfoFlags = NIIF_ERROR | NIIF_RESPECT_QUIET_TIME;
    copyCut(title, notice.szInfoTitle);
    copyCut(text, notice.szInfo);
    Shell_NotifyIconW(NIM_MODIFY, &notice);
}

void TrayIcon::show(std::wstring_view tooltip, Badge badge)
{
    wchar_t tip[std::size(NOTIFYICONDATAW{}.szTip)];
    copyCut(tooltip, tip);
    const bool newPicture = badge != badge_;
    const bool newTip = std::wstring_view(tip) != std::wstring_view(data_.szTip);
    if (!newPicture && !newTip)
        return;  // the shell is asked nothing while the state holds
    badge_ = badge;
    if (newPicture)
        loadIcon();
    copyCut(tip, data_.szTip);
    data_.uFlags |= NIF_TIP;
    if (shown_)
        Shell_NotifyIconW(NIM_MODIFY, &data_);
}

UINT TrayIcon::taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace ruvelta
