// The window on displays of every scale: every text in its control, nothing outside its parent or over a sibling,
// and the places the layout gives, at the start and after a move to a display of another scale.
//
// With RUVELTA_GUIDE_PICTURES set to a folder, the start's test also saves the user guide's pictures there (BMP;
// then installer/guide/bmp_to_png.py installer/guide <folder>/*.bmp):
//   for dpi in 96 120 144 192; do
//     tests/app/at_display_scale.sh $dpi app_window_test.exe --gtest_filter='WindowTest.StartsLaidOut*'; done
// through scripts/with-wine.

#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "window_fixture.h"
#include "window_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

RECT boundsIn(HWND child, HWND parent)
{
    RECT bounds;
    GetWindowRect(child, &bounds);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

std::string describe(HWND window)
{
    wchar_t text[80] = {}, kind[40] = {};
    GetWindowTextW(window, text, 80);
    GetClassNameW(window, kind, 40);
    return toUtf8(utf16(std::wstring(kind) + L" \"" + text + L"\""));
}

// Without the version that Wine puts before the classes of common controls 6 ("6.0.2600.2982!Button").
std::wstring classOf(HWND window)
{
    wchar_t name[80] = {};
    GetClassNameW(window, name, 80);
    const std::wstring_view full = name;
    return std::wstring(full.substr(full.find(L'!') + 1));
}

// Whether a control shows once its top-level window does (which a test need not show).
bool shownWithin(HWND control, HWND main)
{
    for (HWND window = control; window && window != main; window = GetParent(window))
        if (!(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE))
            return false;
    return true;
}

std::vector<HWND> shownDescendants(HWND main)
{
    std::vector<HWND> found;
    EnumChildWindows(
        main,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    std::erase_if(found, [main](HWND child) { return !shownWithin(child, main); });
    return found;
}

// The room a control's text takes in the control's own font; width limits a text that wraps.
SIZE textExtent(HWND control, int width, UINT format)
{
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t text[512] = {};
    const int length = GetWindowTextW(control, text, 512);
    RECT bounds{0, 0, width, 0};
    DrawTextW(dc, text, length, &bounds, DT_CALCRECT | format);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return {bounds.right, std::max<LONG>(bounds.bottom, length ? 0 : metrics.tmHeight)};
}

SIZE iconSize(HICON icon)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    BITMAP picture{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof picture, &picture);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return {picture.bmWidth, info.hbmColor ? picture.bmHeight : picture.bmHeight / 2};
}

// What the screen shows wrongly: a text larger than its control, a control outside its parent or over a sibling.
std::vector<std::string> layoutFaults(HWND main)
{
    std::vector<std::string> faults;
    for (HWND control : shownDescendants(main)) {
        RECT client;
        GetClientRect(control, &client);
        const std::wstring kind = classOf(control);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        std::optional<SIZE> needed;
        if (kind == WC_STATICW && (style & SS_TYPEMASK) != SS_ICON) {
            const bool oneLine = (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP;
            needed = textExtent(control, client.right, DT_NOPREFIX | (oneLine ? DT_SINGLELINE : DT_WORDBREAK));
        } else if (kind == WC_BUTTONW) {
            SIZE text = textExtent(control, 0, DT_SINGLELINE);
            if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX)  // the box beside the text, and the gap between them
                text.cx +=
                    GetSystemMetricsForDpi(SM_CXMENUCHECK, GetDpiForWindow(control)) + GetSystemMetrics(SM_CXEDGE);
            const SIZE icon = iconSize(reinterpret_cast<HICON>(SendMessageW(control, BM_GETIMAGE, IMAGE_ICON, 0)));
            const int frame = 2 * GetSystemMetrics(SM_CXEDGE);
            needed = SIZE{text.cx + icon.cx + 2 * frame, std::max(text.cy, icon.cy) + 2 * frame};
        } else if (kind == WC_EDITW && !(style & ES_MULTILINE)) {
            needed = SIZE{0, textExtent(control, 0, DT_SINGLELINE).cy};
        }
        if (kind == WC_TABCONTROLW) {
            // Every tab shows its whole caption: none is pushed out of the strip behind its arrows.
            const int tabs = static_cast<int>(SendMessageW(control, TCM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < tabs; ++i) {
                RECT item{};
                SendMessageW(control, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                if (item.right > client.right)
                    faults.push_back(describe(control) + " shows tab " + std::to_string(i) + " only up to "
                                     + std::to_string(client.right) + " of " + std::to_string(item.right));
            }
        }
        if (needed && (needed->cx > client.right || needed->cy > client.bottom))
            faults.push_back(describe(control) + " needs " + std::to_string(needed->cx) + "x"
                             + std::to_string(needed->cy) + ", has " + std::to_string(client.right) + "x"
                             + std::to_string(client.bottom));
        HWND parent = GetParent(control);
        RECT parentArea, place = boundsIn(control, parent), common;
        GetClientRect(parent, &parentArea);
        if (place.left < 0 || place.top < 0 || place.right > parentArea.right || place.bottom > parentArea.bottom)
            faults.push_back(describe(control) + " reaches outside " + describe(parent));
        for (HWND sibling = GetWindow(control, GW_HWNDNEXT); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
            const RECT other = boundsIn(sibling, parent);
            if (shownWithin(sibling, main) && IntersectRect(&common, &place, &other))
                faults.push_back(describe(control) + " overlaps " + describe(sibling));
        }
    }
    return faults;
}

// Every page and inner page in turn, each checked as the screen shows it.
void expectEveryPageLaidOut(WindowTest& test)
{
    for (int inner = 0; inner < 3; ++inner) {
        test.selectPage(L"PageControl1", 0);
        test.selectPage(L"PageControl2", inner);
        EXPECT_EQ(layoutFaults(test.window->hwnd()), std::vector<std::string>{}) << "inner page " << inner;
    }
    test.selectPage(L"PageControl1", 1);
    EXPECT_EQ(layoutFaults(test.window->hwnd()), std::vector<std::string>{}) << "Conexión";
    test.selectPage(L"PageControl1", 0);
    test.selectPage(L"PageControl2", 0);
}

// The places and sizes that follow the display's scale, in 96-DPI units, as the layout gives them.
void expectScaledPlaces(WindowTest& test, UINT dpi)
{
    const auto px = [dpi](int length) { return scaledToDpi(length, dpi); };
    const RECT host = boundsIn(test.control(L"edHost"), test.control(L"TabSheet1"));
    EXPECT_EQ(host.left, px(3));
    EXPECT_EQ(host.top, px(87));
    EXPECT_EQ(host.right - host.left, px(217));
    EXPECT_EQ(host.bottom - host.top, px(21));
    const RECT save = boundsIn(test.control(L"btnSave"), test.control(L"TabSheet1"));
    EXPECT_EQ(save.left, px(260));
    EXPECT_EQ(save.bottom - save.top, px(49));
    const RECT panel = boundsIn(test.control(L"Panel1"), test.window->hwnd());
    EXPECT_EQ(panel.bottom - panel.top, px(68));
    EXPECT_EQ(iconSize(reinterpret_cast<HICON>(SendMessageW(test.control(L"Image2"), STM_GETIMAGE, IMAGE_ICON, 0))).cx,
              px(32));
    EXPECT_EQ(iconSize(reinterpret_cast<HICON>(SendMessageW(test.control(L"BitBtn1"), BM_GETIMAGE, IMAGE_ICON, 0))).cx,
              px(16));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(test.control(L"Label5"), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -MulDiv(8, static_cast<int>(dpi), 72));
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
}

void settle(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (int i = 0; i < 5; ++i)
        dispatchWaitingMessages();
}

// ---- Scale ----

// Started on a display whose scale the prefix sets (LogPixels), which CTest gives as RUVELTA_TEST_DPI; 96 without.
// With RUVELTA_GUIDE_PICTURES the window's picture at that scale is saved there for the user guide.
TEST_F(WindowTest, StartsLaidOutForTheDisplaysScaleWithEveryTextInItsControl)
{
    const char* asked = std::getenv("RUVELTA_TEST_DPI");
    const UINT dpi = asked ? static_cast<UINT>(std::atoi(asked)) : kDesignDpi;
    open();
    HWND main = window->hwnd();
    ASSERT_EQ(GetDpiForWindow(main), dpi) << "the prefix's display scale did not reach the program";
    EXPECT_EQ(window->dpi(), dpi);
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, scaledToDpi(400, dpi));
    EXPECT_EQ(outer.bottom - outer.top, scaledToDpi(500, dpi));
    expectScaledPlaces(*this, dpi);
    // The notification area's icons are small ones for the shell's scale.
    EXPECT_EQ(iconSize(window->trayIcon().icon()).cx, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), scaledToDpi(16, dpi));
    expectEveryPageLaidOut(*this);

    if (const char* pictures = std::getenv("RUVELTA_GUIDE_PICTURES")) {
        window->appendLog(window->datedPrefix() + u" Enviando cartera_demo.txt");
        window->appendLog(u">> Préstamo 1021 de Juan Pérez Gómez, ruta 3: aceptado");
        window->setProgress(60);
        window->show();
        settle(main);
        EXPECT_TRUE(saveWindowPicture(main, fs::path(pictures) / ("escala-" + std::to_string(dpi) + ".bmp")));
    }
}

class DpiChangeTest : public WindowTest, public ::testing::WithParamInterface<UINT> {};

// Windows sends WM_DPICHANGED when the window moves to a display of another scale (Wine has one scale for all its
// displays and never does): the window takes the suggested rectangle and lays itself out anew.
TEST_P(DpiChangeTest, LaysTheWindowOutAgainInTheSuggestedRectangle)
{
    const UINT dpi = GetParam();
    open();
    HWND main = window->hwnd();
    const auto changeTo = [&](UINT newDpi) {
        const RECT suggested{40, 10, 40 + scaledToDpi(400, newDpi), 10 + scaledToDpi(500, newDpi)};
        SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));
        return suggested;
    };

    const RECT suggested = changeTo(dpi);
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_TRUE(EqualRect(&outer, &suggested));
    EXPECT_EQ(window->dpi(), dpi);
    expectScaledPlaces(*this, dpi);
    expectEveryPageLaidOut(*this);

    changeTo(kDesignDpi);
    expectScaledPlaces(*this, kDesignDpi);
    expectEveryPageLaidOut(*this);
}

INSTANTIATE_TEST_SUITE_P(Scales, DpiChangeTest, ::testing::Values(120u, 144u, 192u));

}  // namespace
}  // namespace ruvelta::test
