// The notification of a job that failed while the user worked in another program.
//
// With RUVELTA_GUIDE_PICTURES set to a folder, the refused job's test also saves the user guide's picture of the
// notice there (BMP; then installer/guide/bmp_to_png.py installer/guide <folder>/*.bmp):
//   wine explorer /desktop=shell,800x600 app_window_test.exe --gtest_filter='*RefusedBehindAnotherWindow'
// through scripts/with-wine (a Wine desktop named "shell" has a taskbar, whose tray shows the balloon).

#include "app/failure_notice.h"
#include "import_hook.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "support/loopback_http_server.h"
#include "wait_for.h"
#include "window_fixture.h"
#include "window_picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        saveServer(wide(server.baseUrl()));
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
