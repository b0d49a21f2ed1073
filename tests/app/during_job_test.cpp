// What reaches the window while a job holds it: painting, the input that waits and the tray, the end of the session,
// a close asked for by the user or by another program, the error the job ends in, and the handlers that wait for no
// job.

#include "app/main_window_layout.h"
#include "app/message_boxes.h"
#include "import_hook.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "support/locked_file.h"
#include "support/loopback_http_server.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
        saveServer(wide(server.baseUrl()));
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

// Everything the day files of the logs folder hold now.
std::string dayFilesOf(const WorkPaths& paths)
{
    std::string content;
    for (const auto& entry : fs::directory_iterator(fs::path(paths.logs)))
        if (entry.path().extension() == ".log")
            content += readWholeFile(entry.path().u16string(), OtherWriters::Allowed);
    return content;
}

// ---- Painting, waiting input and the tray ----

// A window of the test's own that notes when it is painted and when it gets a posted message.
struct Probe {
    static inline std::atomic<bool> painted = false;
    static inline int postedMessages = 0;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_PAINT) {
            painted = true;
            ValidateRect(window, nullptr);
            return 0;
        }
        if (message == WM_USER)
            ++postedMessages;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static HWND create()
    {
        WNDCLASSW probeClass{};
        probeClass.lpfnWndProc = procedure;
        probeClass.hInstance = GetModuleHandleW(nullptr);
        probeClass.lpszClassName = L"RuveltaTestProbe";
        RegisterClassW(&probeClass);
        return CreateWindowExW(0, L"RuveltaTestProbe", L"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                               probeClass.hInstance, nullptr);
    }
};

TEST_F(WindowTest, JobWaitingForTheServerKeepsRepaintingButHandlesNothingElse)
{
    LoopbackHttpServer server;
    open();
    saveServer(wide(server.baseUrl()));
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,");
    HWND probe = Probe::create();
    dispatchWaitingMessages();
    PostMessageW(probe, WM_USER, 0, 0);
    Probe::postedMessages = 0;

    // While the job waits for the reply, the probe needs painting again; the reply waits until it is painted.
    std::atomic<bool> paintedBeforeTheReply = false;
    ScriptedReply held = LoopbackHttpServer::successReply();
    held.onRequest = [&] {
        Probe::painted = false;
        InvalidateRect(probe, nullptr, FALSE);
        paintedBeforeTheReply = waitUntil([] { return Probe::painted.load(); });
    };
    server.setDefaultReply(held);
    click(L"btnCartera");

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(paintedBeforeTheReply);
    EXPECT_EQ(Probe::postedMessages, 0);
    dispatchWaitingMessages();
    EXPECT_EQ(Probe::postedMessages, 1);
    DestroyWindow(probe);
}

// The tray sends its notifications, so they reach the window while a job waits on the server; a click can wait in
// the queue meanwhile, and another program can send a close.
TEST_F(WindowTest, DuringAJobTheTrayStartsNothingAQueuedClickWaitsAndACloseComesAtTheJobsEnd)
{
    LoopbackHttpServer server;
    open();
    saveServer(wide(server.baseUrl()));
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,");
    const HWND main = window->hwnd();
    const HWND button = control(L"btnCartera");
    std::atomic<bool> othersDone = false;
    std::thread others;
    ScriptedReply held = LoopbackHttpServer::successReply();
    // The reply waits until the other program's messages have been answered, which the job must do meanwhile.
    held.onRequest = [&] {
        others = std::thread([&] {
            PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            SendMessageW(main, TieMailSender::kTrayMessage, 1, WM_RBUTTONUP);
            SendMessageW(main, TieMailSender::kTrayMessage, 1, WM_LBUTTONDBLCLK);
            SendMessageW(main, WM_CLOSE, 0, 0);
            othersDone = true;
        });
        waitUntil([&] { return othersDone.load(); });
    };
    server.queueReply(held);
    watcher.clear();

    click(L"btnCartera");

    EXPECT_TRUE(othersDone) << "the messages sent during the job waited for its end";
    EXPECT_TRUE(windowAlive()) << "the window closed under the running job";
    while (!othersDone)
        dispatchWaitingMessages();
    others.join();
    dispatchWaitingMessages();  // the queued click (nothing left to send), then the close
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(fs::exists(temp.path() / "Ruvelta/send/cartera.txt"));
    EXPECT_TRUE(watcher.seen().empty()) << "a menu or box opened inside the job";
    EXPECT_FALSE(windowAlive());
}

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

// The user chose to sign out anyway (or the end is critical): Windows ends the process once the window has answered.
// The job it cut leaves a dated line, in the window and already in the day's file, and the run's record keeps it for
// the next start.
TEST_F(DuringJobTest, SessionEndingDuringAJobLeavesADatedLineOnDiskAndKeepsTheRunRecord)
{
    const HWND main = window->hwnd();
    std::string dayFilesWhenAnswered;
    std::string recordWhenAnswered;
    whileTheJobWaits([&] {
        SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        dayFilesWhenAnswered = dayFilesOf(paths);
        if (fileExists(window->runRecord().path()))
            recordWhenAnswered = readWholeFile(window->runRecord().path());
    });

    click(L"btnCartera");

    const std::u16string cut =
        u"\"Enviar la cartera generada\" se cortó en el archivo \"cartera.txt\", línea 1; lo que quedaba por hacer "
        u"se hará al pulsar de nuevo su botón.";
    const std::string line =
        toUtf8(window->datedPrefix()) + " !! La sesión de Windows terminó durante un trabajo: " + toUtf8(cut);
    EXPECT_NE(dayFilesWhenAnswered.find("] " + line + "\r\n"), std::string::npos) << dayFilesWhenAnswered;
    EXPECT_NE(text(L"Memo1").find(wide(fromUtf8(line)) + L"\r\n"), std::wstring::npos);
    EXPECT_NE(recordWhenAnswered.find("fin-de-sesion=" + toUtf8(cut)), std::string::npos) << recordWhenAnswered;
    EXPECT_TRUE(fs::exists(settingsFile())) << "the store was closed as the window's end closes it";
}

// A download cut by the end of the session: the bytes that had arrived are kept under a name that says they are
// incomplete, and the line says where.
TEST_F(DuringJobTest, SessionEndingDuringADownloadKeepsWhatArrivedAndNamesIt)
{
    auto slow = std::make_unique<LoopbackHttpServer>();
    saveServer(wide(slow->baseUrl()));
    ScriptedReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nR1;R2;R3;R4;R5;R6;R7;R8", false, true};
    slow->queueReply(reply);
    const HWND main = window->hwnd();
    const fs::path kept(paths.keptReceipts);
    std::thread endOfSession([&] {
        // Once the 23 bytes are in the download's file, the session ends; then the server goes.
        waitFor(
            [&] {
                if (fs::exists(kept))
                    for (const auto& entry : fs::directory_iterator(kept))
                        if (std::error_code gone;
                            entry.path().extension() == ".tmp" && fs::file_size(entry.path(), gone) == 23 && !gone)
                            return true;
                return false;
            },
            20s);
        SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
        slow.reset();
    });

    click(L"btnRecibirRecibos");
    endOfSession.join();

    std::vector<fs::path> incomplete;
    for (const auto& entry : fs::directory_iterator(kept))
        if (entry.path().filename().string().starts_with("kdrecibos-incompleto-"))
            incomplete.push_back(entry.path());
    ASSERT_EQ(incomplete.size(), 1u);
    EXPECT_EQ(readWholeFile(incomplete[0].u16string()), "R1;R2;R3;R4;R5;R6;R7;R8");
    const std::wstring expected =
        wide(window->datedPrefix())
        + L" !! La sesión de Windows terminó durante un trabajo: \"Descargar recibos de pago y datos actualizados en "
          L"ruta\" se cortó; los 23 bytes que llegaron se guardaron en \""
        + incomplete[0].wstring() + L"\". Están incompletos: no los aplique ni los copie sobre \""
        + wide(paths.receiptsFile) + L"\" tal como están; consulte a soporte.\r\n";
    EXPECT_NE(text(L"Memo1").find(expected), std::wstring::npos) << fs::path(text(L"Memo1")).string();
    EXPECT_FALSE(fs::exists(paths.receiptsFile));
}

// The user cancelled the end of the session while the job held it: the program runs on once the job is done.
TEST_F(DuringJobTest, ACancelledSessionEndLeavesTheProgramRunningAfterTheJob)
{
    const HWND main = window->hwnd();
    whileTheJobWaits([&] {
        SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageW(main, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    });

    click(L"btnCartera");

    EXPECT_TRUE(portfolioSentOnce());
    dispatchWaitingMessages();
    EXPECT_TRUE(windowAlive());
    EXPECT_FALSE(takeQuit());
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

// A job nobody asked for is no press of the user's: a job button pressed during it is carried out after it, and the
// log says so; a click on a button during a button's job is still dropped (tested above).
TEST_F(DuringJobTest, AButtonPressedDuringAJobThatStartedByItselfIsCarriedOutAfterIt)
{
    showInFront();
    const POINT button = centreOf(control(L"btnCartera"));
    whileTheJobWaits([&, button] {
        temp.write("Ruvelta/out/nueva.txt", "R2,tres,\r\n");  // after the job's listing: the press takes it
        clickAt(button);
    });
    type(L"edPsw", L"CLAVE-AUTO");  // nothing goes by itself without a saved key
    click(L"btnSave");
    click(L"chkEnvioAutomatico");  // the outbox's file goes by itself once it has settled

    ASSERT_TRUE(waitFor([&] { return fs::exists(temp.path() / "Ruvelta/send/nueva.txt"); }, 30s));
    const std::wstring log = text(L"Memo1");
    const std::wstring said =
        L" \"Enviar la cartera generada\" se pulsó durante un envío automático: se hace ahora\r\n"
        L"...Procesando archivo: nueva.txt\r\n";
    EXPECT_NE(log.find(said), std::wstring::npos) << "the press was dropped: " << fs::path(log).string();
    EXPECT_EQ(log.find(L"sin pulsar \"Enviar la cartera generada\": nueva.txt"), std::wstring::npos)
        << "the file went by itself, not by the press";
    letWindowsRun(1s);
    EXPECT_EQ(server.requests().size(), 3u) << "each line once";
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

// A design file whose records cannot be written back: the ticket job ends in an error box.
class JobErrorBoxTest : public WindowTest {
protected:
    JobErrorBoxTest()
    {
        open();
        temp.write("Ruvelta/out/TICKETS_TESMORA.txt", "A,\"a\",;\r\n");
        held = std::make_unique<UnreplaceableFile>(designFile);
        EXPECT_TRUE(held->active());
        watcher.clear();
    }

    // The one box seen, as the job's error shows it.
    SeenWindow theErrorBox() const
    {
        const auto boxes = watcher.seen();
        EXPECT_EQ(boxes.size(), 1u) << "the error box was closed before it could be seen";
        if (boxes.empty())
            return {};
        EXPECT_EQ(boxes[0].text.rfind(L"Cannot create file \"" + wide(designFile) + L"\". ", 0), 0u);
        EXPECT_TRUE(boxes[0].hasIcon);
        return boxes[0];
    }

    const std::u16string designFile = joinPath(paths.outbox, u"TICKETS_TESMORA.txt");
    std::unique_ptr<UnreplaceableFile> held;
};

class ErrorThenCloseTest : public JobErrorBoxTest, public ::testing::WithParamInterface<ErrorThenCloseCase> {};

TEST_P(ErrorThenCloseTest, TheErrorBoxIsSeenAndTheCloseFollowsIt)
{
    std::thread([&, main = window->hwnd()] { GetParam().askToClose(main); }).join();

    click(L"btnEnviarTickets");

    theErrorBox();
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

// An installer re-posts its close every half second: the closes that reach the error box's own loop wait for the
// box to be answered, and the box's text is in the day's file before it shows.
TEST_F(JobErrorBoxTest, RepeatedClosesWhileTheErrorBoxIsUpWaitForItsAnswer)
{
    std::atomic<bool> answered = false;
    std::string dayFilesWhenShown;
    std::thread installer([&, main = window->hwnd(), windowThread = GetCurrentThreadId()] {
        waitFor(
            [&] {
                const HWND box = FindWindowW(L"#32770", kApplicationTitle);
                return box && GetWindowThreadProcessId(box, nullptr) == windowThread;
            },
            20s);
        dayFilesWhenShown = dayFilesOf(paths);
        while (!answered) {
            PostMessageW(main, WM_CLOSE, 0, 0);
            std::this_thread::sleep_for(20ms);
        }
    });

    click(L"btnEnviarTickets");
    answered = true;
    installer.join();

    const SeenWindow box = theErrorBox();
    EXPECT_TRUE(windowAlive()) << "a close was carried out while the box was up";
    EXPECT_NE(dayFilesWhenShown.find(toUtf8(window->datedPrefix())
                                     + " !! Mensaje de error mostrado: " + toUtf8(utf16(box.text))),
              std::string::npos)
        << dayFilesWhenShown;
    EXPECT_TRUE(waitFor(
        [&] {
            dispatchWaitingMessages();
            return !windowAlive();
        },
        5s))
        << "the close was lost";
    EXPECT_TRUE(takeQuit());
}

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
