// The window on displays of every scale, with the keyboard and with a screen reader, and the notification of a job
// that failed while the user worked in another program.
//
// With RUVELTA_GUIDE_PICTURES set to a folder, two tests also save the user guide's pictures there (BMP; then
// installer/guide/bmp_to_png.py installer/guide <folder>/*.bmp):
//   for dpi in 96 120 144 192; do
//     tests/app/at_display_scale.sh $dpi app_window_test.exe --gtest_filter='WindowTest.StartsLaidOut*'; done
//   wine explorer /desktop=shell,800x600 app_window_test.exe --gtest_filter='*RefusedBehindAnotherWindow'
// each through scripts/with-wine (a Wine desktop named "shell" has a taskbar, whose tray shows the balloon).

#include "app/failure_notice.h"
#include "app/wide_text.h"
#include "import_hook.h"
#include "platform/text_codec.h"
#include "support/locked_file.h"
#include "support/loopback_http_server.h"
#include "wait_for.h"
#include "window_fixture.h"
#include "window_picture.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <cstdlib>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
            const SIZE text = textExtent(control, 0, DT_SINGLELINE);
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

// ---- Keyboard and screen reader ----

class KeyboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        open();
        window->show();
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
        watcher.clear();  // the first start's message
    }
    void TearDown() override { CoUninitialize(); }

    // Presses the keys together, as the keyboard sends them, and lets the program's own message loop take them.
    void press(std::initializer_list<WORD> keys)
    {
        std::vector<INPUT> inputs;
        const auto add = [&](WORD key, DWORD flags) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = flags;
            inputs.push_back(input);
        };
        for (WORD key : keys)
            add(key, 0);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            add(*key, KEYEVENTF_KEYUP);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!window->handleDialogKey(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    std::wstring focusName() const
    {
        for (const wchar_t* name :
             {L"PageControl1", L"PageControl2", L"btnCartera", L"btnRecibirRecibos", L"btnEnviarTickets", L"edHost",
              L"edPsw", L"btnSave", L"edProxyUser", L"edProxyPsw", L"BitBtn1", L"Memo1"})
            if (window->control(name) == GetFocus())
                return name;
        return L"(another window)";
    }
};

// The name a screen reader announces for a control, as oleacc gives it.
std::wstring accessibleName(HWND control)
{
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))))
        return L"(no object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring result = L"(no name)";
    if (object->get_accName(self, &name) == S_OK && name)
        result = name;
    SysFreeString(name);
    object->Release();
    return result;
}

TEST_F(KeyboardTest, TabWalksTheShownPageInOrderAndEveryStopHasItsName)
{
    struct Stop {
        const wchar_t* control;
        const wchar_t* name;  // nullptr: a tab strip, whose name Wine reports its own way
    };
    const std::vector<Stop> synchronisation = {{L"PageControl1", nullptr},
                                               {L"PageControl2", nullptr},
                                               {L"btnCartera", L"Enviar la cartera generada"},
                                               {L"BitBtn1", L"Cerrar"}};
    const std::vector<Stop> connection = {
        {L"PageControl1", nullptr}, {L"edHost", L"Nombre de host"}, {L"edPsw", L"Llave de conexión (empresa)"},
        {L"btnSave", L"Guardar"},   {L"edProxyUser", L"Usuario"},   {L"edProxyPsw", L"Contraseña"},
        {L"BitBtn1", L"Cerrar"}};
    for (int page : {0, 1}) {
        const auto& stops = page == 0 ? synchronisation : connection;
        selectPage(L"PageControl1", page);
        SetFocus(control(L"PageControl1"));
        for (size_t i = 1; i <= stops.size(); ++i) {
            press({VK_TAB});
            const Stop& stop = stops[i % stops.size()];
            EXPECT_EQ(focusName(), stop.control) << "Tab number " << i << " on page " << page;
            if (stop.name) {
                EXPECT_EQ(accessibleName(GetFocus()), stop.name);
            }
        }
        for (size_t i = stops.size(); i-- > 0;) {
            press({VK_SHIFT, VK_TAB});
            EXPECT_EQ(focusName(), stops[i].control) << "Shift+Tab back to stop " << i << " on page " << page;
        }
    }
    // Outside the tab order, the log and the bar are still named for a reader that looks at them.
    EXPECT_EQ(accessibleName(control(L"Memo1")), L"Bitácora de procesados");
    EXPECT_EQ(accessibleName(control(L"ProgressBar1")), L"Avance del proceso");
    EXPECT_EQ(text(L"BitBtn1"), L"&Cerrar");  // the captions stay as they are
}

TEST_F(KeyboardTest, CtrlTabMovesBetweenThePagesEitherWay)
{
    SetFocus(control(L"btnCartera"));
    press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(IsWindowVisible(control(L"TabSheet1")));
    EXPECT_EQ(focusName(), L"edHost");
    press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(focusName(), L"PageControl2");
    press({VK_CONTROL, VK_SHIFT, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(control(L"TabSheet2")));
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOnlyAndEscapeDoesNothing)
{
    const std::u16string storedHost = window->storedHost();
    selectPage(L"PageControl1", 1);
    type(L"edHost", L"http://tecleado.example");
    SetFocus(control(L"edHost"));
    press({VK_RETURN});
    EXPECT_EQ(window->storedHost(), storedHost) << "Enter in a box pressed a button";

    press({VK_ESCAPE});
    EXPECT_TRUE(windowAlive());
    EXPECT_FALSE(takeQuit());

    SetFocus(control(L"btnSave"));
    press({VK_RETURN});
    EXPECT_EQ(window->storedHost(), u"http://tecleado.example");
    EXPECT_EQ(focusName(), L"btnSave");
    EXPECT_TRUE(watcher.seen().empty());
}

// A job that ends in the error box: once the box is answered the button that started it has the keyboard again.
TEST_F(KeyboardTest, FocusComesBackToTheJobsButtonAfterItsErrorBox)
{
    temp.write("Ruvelta/out/TICKETS_TESMORA.txt", "A,\"a\",;\r\n");
    const UnreplaceableFile held(joinPath(paths.outbox, u"TICKETS_TESMORA.txt"));
    ASSERT_TRUE(held.active());
    selectPage(L"PageControl2", 2);
    SetFocus(control(L"btnEnviarTickets"));
    watcher.clear();

    press({VK_RETURN});

    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
    EXPECT_EQ(focusName(), L"btnEnviarTickets");
}

// ---- A job that fails unseen ----

TEST(FailureNotice, OnlyAFailedJobWhileTheWindowIsBehindIsNotified)
{
    const struct {
        JobOutcome outcome;
        bool inFront;
        bool notified;
    } cases[] = {
        {JobOutcome::failed, false, true},  {JobOutcome::refused, false, true}, {JobOutcome::failed, true, false},
        {JobOutcome::refused, true, false}, {JobOutcome::done, false, false},   {JobOutcome::done, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notifiesFailure(c.outcome, c.inFront), c.notified)
            << static_cast<int>(c.outcome) << " in front " << c.inFront;
}

// What the program asked the notification area to show.
struct Notice {
    DWORD flags;
    std::wstring title;
    std::wstring text;
};
std::vector<Notice> notices;
ImportHook* notifyHook = nullptr;

BOOL WINAPI recordNotifyIcon(DWORD action, PNOTIFYICONDATAW data)
{
    if (action == NIM_MODIFY && (data->uFlags & NIF_INFO))
        notices.push_back({data->dwInfoFlags, data->szInfoTitle, data->szInfo});
    return notifyHook->original<decltype(Shell_NotifyIconW)>()(action, data);
}

// Another program's window, on a thread of its own as another program's would be, that the user turns to.
class OtherProgram {
public:
    OtherProgram()
        : thread_([this] {
              WNDCLASSW otherClass{};
              otherClass.lpfnWndProc = DefWindowProcW;
              otherClass.hInstance = GetModuleHandleW(nullptr);
              otherClass.lpszClassName = L"RuveltaTestOtherProgram";
              otherClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
              RegisterClassW(&otherClass);
              window_ = CreateWindowExW(0, otherClass.lpszClassName, L"Kredanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                        0, 300, 200, nullptr, nullptr, otherClass.hInstance, nullptr);
              MSG message;
              while (GetMessageW(&message, nullptr, 0, 0) > 0)
                  DispatchMessageW(&message);
              DestroyWindow(window_);
          })
    {
        waitUntil([&] { return window_.load() != nullptr; });
    }
    ~OtherProgram()
    {
        PostThreadMessageW(GetWindowThreadProcessId(window_, nullptr), WM_QUIT, 0, 0);
        thread_.join();
    }

    void comeToFront() const { SetForegroundWindow(window_); }
    bool inFront() const { return GetForegroundWindow() == window_; }

private:
    std::atomic<HWND> window_ = nullptr;
    std::thread thread_;
};

struct NoticeCase {
    const char* name;
    bool serverAccepts;
    bool userTurnsAway;  // to another program while the job runs
    bool notified;
};

class FailureNoticeTest : public WindowTest, public ::testing::WithParamInterface<NoticeCase> {
protected:
    void SetUp() override
    {
        notices.clear();
        open();
        type(L"edHost", wide(server.baseUrl()));
        click(L"btnSave");
        window->show();
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
    }

    LoopbackHttpServer server;
    OtherProgram other;
};

TEST_P(FailureNoticeTest, OneNotificationOnlyForAFailedJobBehindAnotherWindow)
{
    ImportHook hook("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&recordNotifyIcon));
    notifyHook = &hook;
    ScriptedReply reply = GetParam().serverAccepts ? LoopbackHttpServer::successReply()
                                                   : LoopbackHttpServer::reply(200, "[{\"Resultado\":\"0\"}]");
    std::atomic<bool> turnedAway = false;
    if (GetParam().userTurnsAway)
        reply.onRequest = [&] {
            other.comeToFront();
            turnedAway = waitUntil([&] { return other.inFront(); });
        };
    server.queueReply(reply);
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\n");

    click(L"btnCartera");

    EXPECT_EQ(turnedAway, GetParam().userTurnsAway);

    if (GetParam().notified) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].flags, static_cast<DWORD>(NIIF_ERROR | NIIF_RESPECT_QUIET_TIME));
        EXPECT_EQ(notices[0].title, L"Ruvelta: el proceso terminó con errores");
        EXPECT_EQ(notices[0].text, L"Haga clic aquí para ver la bitácora de procesados.");
        // Under a Wine desktop with a taskbar the shell shows it as a balloon: its picture for the user guide.
        if (const char* pictures = std::getenv("RUVELTA_GUIDE_PICTURES")) {
            HWND balloon = nullptr;
            const auto balloonShown = [&] {
                for (balloon = nullptr; (balloon = FindWindowExW(nullptr, balloon, TOOLTIPS_CLASSW, nullptr));)
                    if (IsWindowVisible(balloon) && (GetWindowLongW(balloon, GWL_STYLE) & TTS_BALLOON))
                        return true;
                return false;
            };
            ASSERT_TRUE(waitFor(balloonShown, 20s));
            for (int i = 0; i < 20; ++i) {  // until it has faded in
                dispatchWaitingMessages();
                Sleep(50);
            }
            // The balloon with the tray below it, to the screen's corner.
            RECT area;
            GetWindowRect(balloon, &area);
            InflateRect(&area, 20, 20);
            area.right = GetSystemMetrics(SM_CXSCREEN);
            area.bottom = GetSystemMetrics(SM_CYSCREEN);
            EXPECT_TRUE(saveScreenPicture(area, fs::path(pictures) / "aviso-error.bmp"));
        }
    } else {
        EXPECT_TRUE(notices.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailureNoticeTest,
                         ::testing::Values(NoticeCase{"RefusedBehindAnotherWindow", false, true, true},
                                           NoticeCase{"RefusedInFront", false, false, false},
                                           NoticeCase{"AcceptedBehindAnotherWindow", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureNoticeTest, AClickOnTheNotificationBringsTheWindowForwardOnItsLog)
{
    selectPage(L"PageControl1", 1);
    other.comeToFront();
    ASSERT_TRUE(waitFor([&] { return other.inFront(); }, 5s));

    SendMessageW(window->hwnd(), TieMailSender::kTrayMessage, 1, NIN_BALLOONUSERCLICK);

    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(control(L"Memo1")));
    EXPECT_EQ(GetFocus(), control(L"Memo1"));
}

}  // namespace
}  // namespace ruvelta::test
