// What reaches the window while a job holds it: the end of the session, a close asked for by the user or by
// another program, the error the job ends in, and the handlers that wait for no job.

#include "app/main_window_layout.h"
#include "app/wide_text.h"
#include "import_hook.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "support/locked_file.h"
#include "support/loopback_http_server.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Calls the program made to a system function, as the hook saw them.
struct SystemCall {
    HWND window;
    std::wstring what;
    bool operator==(const SystemCall&) const = default;
};
std::vector<SystemCall> systemCalls;
ImportHook* blockReasonCreate = nullptr;
ImportHook* blockReasonDestroy = nullptr;

BOOL WINAPI recordBlockReasonCreate(HWND window, LPCWSTR reason)
{
    systemCalls.push_back({window, L"ShutdownBlockReasonCreate " + std::wstring(reason)});
    return blockReasonCreate->original<decltype(ShutdownBlockReasonCreate)>()(window, reason);
}

BOOL WINAPI recordBlockReasonDestroy(HWND window)
{
    systemCalls.push_back({window, L"ShutdownBlockReasonDestroy"});
    return blockReasonDestroy->original<decltype(ShutdownBlockReasonDestroy)>()(window);
}

// Never passed on: a test opens no browser.
HINSTANCE WINAPI recordShellExecute(HWND window, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    systemCalls.push_back({window, L"ShellExecuteW " + std::wstring(file)});
    return reinterpret_cast<HINSTANCE>(42);  // above 32: done
}

// A portfolio of two lines waiting in the outbox, and a server whose first reply comes after the case: while the job
// waits for it, whatever the case does from the server's thread reaches the window.
class DuringJobTest : public WindowTest {
protected:
    DuringJobTest()
    {
        systemCalls.clear();
        open();
        type(L"edHost", wide(server.baseUrl()));
        click(L"btnSave");
        temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");
        watcher.clear();
    }

    void whileTheJobWaits(std::function<void()> meanwhile)
    {
        // Done before the reply: messages sent are answered by then, and input is queued once SendInput returns
        // (Wine's server queues it before the call comes back).
        ScriptedReply reply = LoopbackHttpServer::successReply();
        reply.onRequest = std::move(meanwhile);
        server.queueReply(reply);
    }

    // Shown in front, so that the user's input reaches it.
    void showInFront()
    {
        window->show();
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
    }

    bool portfolioSentOnce() const
    {
        return server.requests().size() == 2 && fs::exists(temp.path() / "Ruvelta/send/cartera.txt");
    }

    LoopbackHttpServer server;
};

// ---- The end of the session ----

TEST_F(DuringJobTest, SessionEndWaitsWithItsReasonUntilTheJobIsDoneAndThenTheProgramEnds)
{
    ImportHook create("user32.dll", "ShutdownBlockReasonCreate", reinterpret_cast<void*>(&recordBlockReasonCreate));
    ImportHook destroy("user32.dll", "ShutdownBlockReasonDestroy", reinterpret_cast<void*>(&recordBlockReasonDestroy));
    blockReasonCreate = &create;
    blockReasonDestroy = &destroy;
    const HWND main = window->hwnd();
    EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "no job: nothing to wait for";
    std::optional<LRESULT> answer;
    std::vector<SystemCall> callsWhenAnswered;
    whileTheJobWaits([&] {
        answer = SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        callsWhenAnswered = systemCalls;
    });

    click(L"btnCartera");

    EXPECT_EQ(answer, FALSE);
    EXPECT_EQ(callsWhenAnswered,
              (std::vector<SystemCall>{{main, L"ShutdownBlockReasonCreate Ruvelta está enviando archivos…"}}));
    EXPECT_EQ(systemCalls,
              (std::vector<SystemCall>{{main,
                                        L"ShutdownBlockReasonCreate Ruvelta está enviando "
                                        L"archivos…"},
                                       {main, L"ShutdownBlockReasonDestroy"}}));
    EXPECT_TRUE(portfolioSentOnce());
    EXPECT_TRUE(windowAlive()) << "closed under the job";
    dispatchWaitingMessages();
    EXPECT_FALSE(windowAlive());
    EXPECT_TRUE(takeQuit());
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_TRUE(watcher.seen().empty());
}

// ---- A close asked for during a job ----

// The user's input, as the keyboard and the mouse give it.
void clickAt(POINT at)
{
    INPUT inputs[3] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    inputs[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    inputs[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

void pressWithAlt(WORD key)
{
    INPUT inputs[4] = {};
    const WORD keys[4] = {VK_MENU, key, key, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, inputs, sizeof(INPUT));
}

POINT centreOf(HWND window)
{
    RECT bounds;
    GetWindowRect(window, &bounds);
    return {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
}

// A point of the title bar's close box, as the window itself tells it.
POINT closeBoxOf(HWND window)
{
    RECT bounds;
    GetWindowRect(window, &bounds);
    for (int y = bounds.top; y < bounds.top + 40; y += 2)
        for (int x = bounds.right - 1; x > bounds.right - 80; x -= 2)
            if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE)
                return {x, y};
    ADD_FAILURE() << "no close box found";
    return {};
}

struct CloseCase {
    const char* name;
    // What happens while the job waits, from another thread; the points are found before the job starts.
    std::function<std::function<void()>(WindowTest&)> during;
    bool closes;
};

class CloseDuringJobTest : public DuringJobTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringJobTest, IsCarriedOutOnceTheJobIsDone)
{
    showInFront();
    whileTheJobWaits(GetParam().during(*this));

    click(L"btnCartera");

    EXPECT_TRUE(windowAlive()) << "closed under the job";
    EXPECT_TRUE(portfolioSentOnce());
    if (GetParam().closes) {
        EXPECT_TRUE(waitFor([&] { return !windowAlive(); }, 10s));
    } else {
        dispatchWaitingMessages();
        EXPECT_TRUE(windowAlive());
    }
    EXPECT_EQ(takeQuit(), GetParam().closes);
    EXPECT_EQ(server.requests().size(), 2u) << "a job started again";
    EXPECT_TRUE(watcher.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseDuringJobTest,
    ::testing::Values(
        CloseCase{"PostedByAnotherProgram",
                  [](WindowTest& test) { return [main = test.window->hwnd()] { PostMessageW(main, WM_CLOSE, 0, 0); }; },
                  true},
        CloseCase{"RestartManager",
                  [](WindowTest& test) {
                      return [main = test.window->hwnd()] {
                          SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
                      };
                  },
                  true},
        CloseCase{"TitleBarCloseBox",
                  [](WindowTest& test) { return [at = closeBoxOf(test.window->hwnd())] { clickAt(at); }; }, true},
        CloseCase{"CerrarButton",
                  [](WindowTest& test) { return [at = centreOf(test.control(L"BitBtn1"))] { clickAt(at); }; }, true},
        CloseCase{"AltF4", [](WindowTest&) { return [] { pressWithAlt(VK_F4); }; }, true},
        CloseCase{"AltC", [](WindowTest&) { return [] { pressWithAlt('C'); }; }, true},
        CloseCase{"ImpatientSecondClickIsDropped",
                  [](WindowTest& test) { return [at = centreOf(test.control(L"btnCartera"))] { clickAt(at); }; },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A quit already waiting when a job ends (the program is ending) stays for the message loop and closes nothing.
TEST_F(DuringJobTest, AWaitingQuitIsNeitherTakenForACloseNorLost)
{
    PostQuitMessage(7);

    click(L"btnCartera");

    EXPECT_TRUE(portfolioSentOnce());
    dispatchWaitingMessages();
    EXPECT_TRUE(windowAlive()) << "the quit was taken for a close";
    MSG quit;
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the job's end took the quit";
    EXPECT_EQ(quit.wParam, 7u);
}

// ---- The error a job ends in comes before a close asked for meanwhile ----

struct ErrorThenCloseCase {
    const char* name;
    std::function<void(HWND)> askToClose;  // from another program, before the job
};

class ErrorThenCloseTest : public WindowTest, public ::testing::WithParamInterface<ErrorThenCloseCase> {};

TEST_P(ErrorThenCloseTest, TheErrorBoxIsSeenAndTheCloseFollowsIt)
{
    open();
    const std::u16string designFile = joinPath(paths.outbox, u"TICKETS_TESMORA.txt");
    temp.write("Ruvelta/out/TICKETS_TESMORA.txt", "A,\"a\",;\r\n");
    const UnreplaceableFile held(designFile);  // the records cannot be written back: the job ends in an error
    ASSERT_TRUE(held.active());
    watcher.clear();
    std::thread([&, main = window->hwnd()] { GetParam().askToClose(main); }).join();

    click(L"btnEnviarTickets");

    const auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u) << "the error box was closed before it could be seen";
    EXPECT_EQ(boxes[0].text.rfind(L"Cannot create file \"" + wide(designFile) + L"\". ", 0), 0u);
    EXPECT_TRUE(boxes[0].hasIcon);
    EXPECT_TRUE(windowAlive()) << "the close came before the box was answered";
    dispatchWaitingMessages();
    EXPECT_FALSE(windowAlive());
    EXPECT_TRUE(takeQuit());
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ErrorThenCloseTest,
    ::testing::Values(ErrorThenCloseCase{"Sent", [](HWND main) { SendNotifyMessageW(main, WM_CLOSE, 0, 0); }},
                      ErrorThenCloseCase{"Posted", [](HWND main) { PostMessageW(main, WM_CLOSE, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Handlers that wait for no job ----

// Sent by another program, clicks on "Guardar" and on the website link arrive during a job: the job keeps the host
// it started with, and no browser is started from inside it. Outside a job both work.
TEST_F(DuringJobTest, GuardarAndTheWebsiteLinkDoNothingDuringAJob)
{
    ImportHook shell("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&recordShellExecute));
    const HWND host = control(L"edHost");
    const HWND save = control(L"btnSave");
    const HWND link = control(L"Label10");
    const auto clickFromOutside = [](HWND control, WORD notification) {
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), notification),
                     reinterpret_cast<LPARAM>(control));
    };
    whileTheJobWaits([&] {
        SendMessageW(host, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"http://otro.example"));
        clickFromOutside(save, BN_CLICKED);
        clickFromOutside(link, STN_CLICKED);
    });

    click(L"btnCartera");

    EXPECT_TRUE(portfolioSentOnce());
    EXPECT_EQ(window->storedHost(), server.baseUrl());
    EXPECT_TRUE(systemCalls.empty());

    clickFromOutside(save, BN_CLICKED);
    clickFromOutside(link, STN_CLICKED);
    EXPECT_EQ(window->storedHost(), u"http://otro.example");
    EXPECT_EQ(systemCalls, (std::vector<SystemCall>{{window->hwnd(), L"ShellExecuteW " + std::wstring(kWebsiteUrl)}}));
}

}  // namespace
}  // namespace ruvelta::test
