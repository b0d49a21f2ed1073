// The program started as its own process, as a user starts it: one running copy per session, a start that cannot
// read its settings file, the Restart Manager closing it, and a copy of another session sending at the same time.

#include "app/application_window.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/window_base.h"
#include "box_watcher.h"
#include "program_under_test.h"
#include "platform/wide_text_win.h"
#include "wait_for.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/work_paths.h"
#include "settings/proxy_login_file.h"
#include "settings/settings_store.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void startSecondCopy()
{
    Program second;
    BoxWatcher secondBoxes(BoxWatcher::ofProcess(second.id()));
    bool secondShowedAWindow = false;
    std::optional<DWORD> exitCode;
    waitFor(
        [&] {
            secondShowedAWindow = secondShowedAWindow || second.showsAnyWindow();
            return (exitCode = second.waitForExit(0ms)).has_value();
        },
        30s);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(secondShowedAWindow);
    EXPECT_TRUE(secondBoxes.seen().empty());
}

TEST(Program, SecondStartBringsTheRunningCopyBackAndEndsWithoutAWindow)
{
    FixedFolders fixed;
    fs::create_directory(kSettingsFolder);

    Program first;
    BoxWatcher firstBoxes(BoxWatcher::ofProcess(first.id()));
    HWND main = waitForMainWindow(first);
    ASSERT_NE(main, nullptr);
    auto boxes = firstBoxes.seen();
    ASSERT_EQ(boxes.size(), 1u);  // the first-run message, before the window showed
    EXPECT_EQ(boxes[0].caption, L"Pavesca");
    EXPECT_FALSE(boxes[0].mainWindowVisible);

    HWND application = first.window(L"Pavesca");
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(GetWindow(main, GW_OWNER), application);
    ShowWindow(application, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return IsIconic(application) != FALSE; }, 5s));

    startSecondCopy();
    EXPECT_TRUE(waitFor([&] { return !IsIconic(application) && IsWindowVisible(main); }, 5s));
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == main; }, 5s));

    // Behind another program's window, the running copy comes to the front.
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == other; }, 5s));
    startSecondCopy();
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == main; }, 5s));
    DestroyWindow(other);

    // Ending the running copy releases the guard: the next start becomes the running copy.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitForExit(30s), 0u);
    EXPECT_TRUE(fs::exists(kSettingsFile));

    Program third;
    BoxWatcher thirdBoxes(BoxWatcher::ofProcess(third.id()));
    HWND thirdMain = waitForMainWindow(third);
    ASSERT_NE(thirdMain, nullptr);
    EXPECT_TRUE(thirdBoxes.seen().empty());  // the settings file exists now: no first-run message
    PostMessageW(thirdMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(third.waitForExit(30s), 0u);
}

// An installer replacing the program asks it, through the Restart Manager, to close: it ends as its close box
// would end it, writing its settings and letting the next start be the running copy.
TEST(Program, RestartManagerClosesItAndItEndsWithItsSettingsWritten)
{
    FixedFolders fixed;
    fs::create_directory(kSettingsFolder);
    Program program;
    BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
    HWND main = waitForMainWindow(program);
    ASSERT_NE(main, nullptr);
    ASSERT_FALSE(fs::exists(kSettingsFile)) << "written at the end of the first run";

    DWORD_PTR answer = 0;
    ASSERT_TRUE(
        SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, nullptr);

    EXPECT_EQ(program.waitForExit(30s), 0u);
    EXPECT_TRUE(fs::exists(kSettingsFile));
    Program next;
    BoxWatcher nextBoxes(BoxWatcher::ofProcess(next.id()));
    HWND nextMain = waitForMainWindow(next);
    ASSERT_NE(nextMain, nullptr) << "the guard was not released";
    PostMessageW(nextMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.waitForExit(30s), 0u);
}

// The server's first reply waits until the flag is set: the program's job holds meanwhile.
ScriptedReply heldUntil(const std::atomic<bool>& go)
{
    ScriptedReply held = LoopbackHttpServer::successReply();
    held.onRequest = [&go] { waitUntil([&go] { return go.load(); }); };
    return held;
}

// Two sessions of one desk each run a copy, and both users press "Enviar la cartera generada" at once. The second
// copy runs in this process, where the session's guard does not see it, with the program's own folders.
TEST(Program, CopiesOfTwoSessionsPressingThePortfolioButtonTogetherSendEachLineOnce)
{
    FixedFolders fixed;
    LoopbackHttpServer server;
    storeServerAddress(server.baseUrl());
    putInOutbox(L"cartera.txt", "R1,uno,\r\nR1,dos,\r\nR2,tres,\r\n");
    // The program's first reply waits until this copy has tried its own job, so the lock is held meanwhile.
    std::atomic<bool> triedHere = false;
    server.queueReply(heldUntil(triedHere));

    Program program;
    BoxWatcher programBoxes(BoxWatcher::ofProcess(program.id()));
    HWND main = waitForMainWindow(program);
    ASSERT_NE(main, nullptr);
    {
        ApplicationWindow application(kApplicationTitle);
        TieMailSender here(application, WorkPaths::standard());

        pressButton(main, L"Enviar la cartera generada");
        ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 30s));
        SendMessageW(here.control(L"btnCartera"), BM_CLICK, 0, 0);  // while the program waits for its first reply
        triedHere = true;

        EXPECT_EQ(
            textOf(here.control(L"Memo1")),
            wide(here.datedPrefix())
                + L" !! Otra sesión de este equipo está enviando archivos; vuelva a intentarlo cuando termine\r\n");
        ASSERT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera.txt"); }, 30s));
        std::multiset<std::string> lines;
        for (const RecordedRequest& request : server.requests())
            lines.insert(request.body.substr(0, request.body.find("&llaveempresa")));
        EXPECT_EQ(lines,
                  (std::multiset<std::string>{"idruta=R1&rutanombre=uno", "idruta=R1&rutanombre=dos",
                                              "idruta=R2&rutanombre=tres"}));

        // The program's job let the lock go as it ended: this copy's next press sends.
        putInOutbox(L"cartera2.txt", "R3,cuatro,\r\n");
        SendMessageW(here.control(L"btnCartera"), BM_CLICK, 0, 0);
        EXPECT_EQ(server.requests().size(), 4u);
        EXPECT_TRUE(fs::exists(kWorkRoot / L"send" / L"cartera2.txt"));
    }
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the quit the closed window asked for
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.waitForExit(30s), 0u);
    EXPECT_TRUE(programBoxes.seen().empty());

    // Both copies wrote the day's file: whole lines only, the dated line of this one among them.
    std::string dayFiles;
    for (const fs::path& day : filesIn(kWorkRoot / L"registro", L".log"))
        dayFiles += contentOf(day);
    const std::regex wholeLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[[^\]]+\] [^\r\n]*\r\n)");
    const std::string leftOver = std::regex_replace(dayFiles, wholeLine, "");
    EXPECT_EQ(leftOver, "") << dayFiles;
    EXPECT_NE(dayFiles.find(" !! Otra sesión de este equipo está enviando archivos"), std::string::npos);
    EXPECT_NE(dayFiles.find("...Procesando archivo: cartera.txt"), std::string::npos);
}

// Presses a button of the program's window as a click would, and waits for the log to show a text.
void pressAndWaitForLog(HWND main, const wchar_t* caption, const std::wstring& shown)
{
    HWND log = activityLogOf(main);
    ASSERT_NE(log, nullptr);
    pressButton(main, caption);
    EXPECT_TRUE(waitFor([&] { return controlTextOf(log).find(shown) != std::wstring::npos; }, 30s));
}

// A fault in one of its threads, forced from outside as a faulty driver or injected code would: the program leaves
// a dump and its last log lines, and the next start says where they are. Its lines stay in the day's file.
TEST(Program, ACrashLeavesADumpAndTheLastLinesAndTheNextStartSaysWhere)
{
    FixedFolders fixed;
    LoopbackHttpServer server;
    storeServerAddress(server.baseUrl());
    server.queueReply(LoopbackHttpServer::reply(404, "no"));

    {
        Program program;
        BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
        HWND main = waitForMainWindow(program);
        ASSERT_NE(main, nullptr);
        pressAndWaitForLog(main, L"Descargar recibos de pago y datos actualizados en ruta",
                           L">> Error al intentar descargar los recibos...");

        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, program.id());
        ASSERT_NE(process, nullptr);
        const auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<std::uintptr_t>(0x10));
        HANDLE thread = CreateRemoteThread(process, nullptr, 0, nowhere, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        CloseHandle(thread);
        CloseHandle(process);
        const std::optional<DWORD> exitCode = program.waitForExit(90s);  // a dump is slow on a busy machine
        ASSERT_TRUE(exitCode);
        EXPECT_EQ(*exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    }

    const fs::path logs = kWorkRoot / L"registro";
    const std::vector<fs::path> dumps = filesIn(logs, L".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_GT(fs::file_size(dumps[0]), 0u);
    fs::path report = dumps[0];
    report.replace_extension(L".txt");
    const std::string lastLines = contentOf(report);
    EXPECT_NE(lastLines.find("excepción 0xC0000005"), std::string::npos) << lastLines;
    EXPECT_NE(lastLines.find("Descargando registros de pago..."), std::string::npos) << lastLines;
    EXPECT_NE(lastLines.find("] >> Error al intentar descargar los recibos..."), std::string::npos) << lastLines;
    std::string dayFiles;
    for (const fs::path& day : filesIn(logs, L".log"))
        dayFiles += contentOf(day);
    EXPECT_NE(dayFiles.find("] >> Error al intentar descargar los recibos..."), std::string::npos);
    EXPECT_NE(dayFiles.find("] >> Reporte de error = Error downloading URL: "), std::string::npos);

    Program next;
    BoxWatcher nextBoxes(BoxWatcher::ofProcess(next.id()));
    HWND nextMain = waitForMainWindow(next);
    ASSERT_NE(nextMain, nullptr);
    HWND log = activityLogOf(nextMain);
    ASSERT_NE(log, nullptr);
    EXPECT_NE(controlTextOf(log).find(
                  L" !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \""
                  + wide(WorkPaths::standard().logs) + L"\\" + report.filename().wstring() + L"\"\r\n"),
              std::wstring::npos)
        << fs::path(controlTextOf(log)).string();
    PostMessageW(nextMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.waitForExit(30s), 0u);
}

// The single-line boxes of a window of the program, in the order they were made: edHost, edPsw, edProxyUser and
// edProxyPsw.
std::vector<HWND> singleLineBoxesOf(HWND main)
{
    std::vector<HWND> found;
    EnumChildWindows(
        main,
        [](HWND child, LPARAM param) {
            wchar_t className[16] = {};
            GetClassNameW(child, className, 16);
            if (std::wstring_view(className) == L"Edit" && !(GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE))
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Typed, saved with "Guardar", and then the process ends without its close: the next start finds what was saved.
TEST(Program, WhatGuardarSavedSurvivesAKillAndTheNextStartShowsIt)
{
    FixedFolders fixed;
    fs::create_directory(kSettingsFolder);
    const fs::path proxyLoginFile(WorkPaths::standard().proxyLoginFile);
    fs::remove(proxyLoginFile);  // the user's own, which no earlier run may have left
    const std::wstring host = L"http://guardado.example:8077";
    const std::wstring key = L"Llave-Ñandú-2026";
    const std::wstring proxyUser = L"oficina\\cobros";
    {
        Program program;
        BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));  // answers the first-run message
        HWND main = waitForMainWindow(program);
        ASSERT_NE(main, nullptr);
        const std::vector<HWND> edits = singleLineBoxesOf(main);
        ASSERT_EQ(edits.size(), 4u);
        const std::wstring typed[] = {host, key, proxyUser, L"clave-proxy"};
        for (size_t i = 0; i < 4; ++i)
            SendMessageW(edits[i], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed[i].c_str()));
        pressButton(main, L"Guardar");
        // The proxy log-in is written after the settings file: the kill waits for both.
        EXPECT_TRUE(waitFor([&] { return fs::exists(kSettingsFile) && fs::exists(proxyLoginFile); }, 10s))
            << "\"Guardar\" wrote nothing";

        program.kill();
    }

    {
        SettingsStore saved(u"ieMST", kSettingsFile.u16string());
        saved.open();
        ASSERT_EQ(saved.recordCount(), 1);
        saved.first();
        EXPECT_EQ(saved.text("host"), utf16(host));
        EXPECT_EQ(saved.text("psw"), utf16(key));
    }
    EXPECT_EQ(loadProxyLogin(proxyLoginFile.u16string()).credentials.password, "clave-proxy");
    Program next;
    BoxWatcher nextBoxes(BoxWatcher::ofProcess(next.id()));
    HWND nextMain = waitForMainWindow(next);
    ASSERT_NE(nextMain, nullptr);
    EXPECT_TRUE(nextBoxes.seen().empty()) << "the first-run message came up again";
    const std::vector<HWND> edits = singleLineBoxesOf(nextMain);
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(controlTextOf(edits[0]), host);
    EXPECT_EQ(controlTextOf(edits[2]), proxyUser);
    PostMessageW(nextMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.waitForExit(30s), 0u);
}

// The user signs out anyway in the middle of a job, and Windows ends the process once it has answered: the day's
// file says where the job was cut, and the next start says that the end of the session cut the last run.
TEST(Program, TheEndOfTheSessionDuringAJobIsOnDiskAndTheNextStartSaysSo)
{
    FixedFolders fixed;
    LoopbackHttpServer server;
    storeServerAddress(server.baseUrl());
    putInOutbox(L"cartera.txt", "R1,uno,\r\nR1,dos,\r\n");
    std::atomic<bool> sessionEnded = false;
    server.queueReply(heldUntil(sessionEnded));
    const std::wstring cut =
        L"\"Enviar la cartera generada\" se cortó en el archivo \"cartera.txt\", línea 1; lo que "
        L"quedaba por hacer se hará al pulsar de nuevo su botón.";
    {
        Program program;
        BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
        HWND main = waitForMainWindow(program);
        ASSERT_NE(main, nullptr);
        pressButton(main, L"Enviar la cartera generada");
        ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 30s));

        DWORD_PTR answer = TRUE;
        SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << "a job runs";
        EXPECT_TRUE(
            SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, nullptr));
        program.kill();
        sessionEnded = true;
    }
    std::string dayFiles;
    for (const fs::path& day : filesIn(kWorkRoot / L"registro", L".log"))
        dayFiles += contentOf(day);
    EXPECT_NE(dayFiles.find(" !! La sesión de Windows terminó durante un trabajo: " + toUtf8(utf16(cut)) + "\r\n"),
              std::string::npos)
        << dayFiles;

    Program next;
    BoxWatcher nextBoxes(BoxWatcher::ofProcess(next.id()));
    HWND nextMain = waitForMainWindow(next);
    ASSERT_NE(nextMain, nullptr);
    HWND log = activityLogOf(nextMain);
    ASSERT_NE(log, nullptr);
    EXPECT_NE(controlTextOf(log).find(
                  L" !! La ejecución anterior de Ruvelta se cortó al terminar la sesión de Windows: " + cut + L"\r\n"),
              std::wstring::npos)
        << fs::path(controlTextOf(log)).string();
    PostMessageW(nextMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.waitForExit(30s), 0u);
}

// Puts bytes in the settings file and returns the error the store opens it with (empty when it opens).
std::u16string settingsFileError(const std::string& bytes)
{
    fs::create_directory(kSettingsFolder);
    std::ofstream(kSettingsFile, std::ios::binary) << bytes;
    try {
        SettingsStore(u"ieMST", kSettingsFile.u16string()).open();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

TEST(Program, UnreadableSettingsFileEndsTheStartWithAnApplicationErrorAndExitCode1)
{
    FixedFolders fixed;
    const std::string garbage = "{ this is not a settings file";
    const std::u16string expected = settingsFileError(garbage);
    ASSERT_FALSE(expected.empty());

    Program program;
    BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
    EXPECT_EQ(program.waitForExit(30s), 1u);

    const auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, L"Application Error");
    EXPECT_EQ(seen[0].text, wide(expected));
    EXPECT_FALSE(seen[0].mainWindowVisible);
    EXPECT_EQ(contentOf(kSettingsFile), garbage);
    EXPECT_FALSE(fs::exists(kWorkRoot));  // the window's creation handler never ran
}

TEST(Program, ApplicationErrorEndsItsMessageWithAFullStopLikeTheErrorBox)
{
    FixedFolders fixed;
    const std::u16string message =
        settingsFileError(R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "dpapi-machine"})");
    ASSERT_FALSE(message.empty());
    ASSERT_GT(message.back(), u'.') << "this file's error must end in a letter";

    Program program;
    BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
    EXPECT_EQ(program.waitForExit(30s), 1u);

    const auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, wide(message) + L".");
}

}  // namespace
}  // namespace ruvelta::test
