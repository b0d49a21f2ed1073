// Starts and ends the installed program as a user would, for the installer test:
//   installed_program_probe start <Ruvelta.exe or a shortcut to it>
//       starts the program (through the shortcut's target), answers its boxes, and waits until its main window is
//       shown; prints the shortcut's target and every box's caption and text; leaves the program running.
//   installed_program_probe close     closes the running copy's main window and waits until its process ends
//   installed_program_probe running   exit code 0 while a copy shows its main window, 1 when none does
//   installed_program_probe edit-texts  prints the text of every edit box of the running copy's main window
//   installed_program_probe click-through <installer> [arguments]
//       runs an installer as a user who accepts every page and box (the button with id 1: Siguiente, Instalar,
//       OK, Terminar) and waits for it to end; prints each window it answered (caption: button: a box's text),
//       and each page's texts; exit code the installer's
//   installed_program_probe hold <file> <release file>
//       holds the file open (made when missing) as a virus scanner does, letting others read and write it but not
//       delete or rename it, until the release file exists (two minutes at most)
//   installed_program_probe read <file or folder> <release file>
//       holds it open for reading as a program that reads a file or lists a folder does, letting others only read
//       it, until the release file exists (two minutes at most)
// Exit code 0 when done, 1 when not.

#include "app/main_window.h"
#include "box_watcher.h"
#include "wait_for.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ruvelta::kMainWindowCaption;
using ruvelta::test::BoxWatcher;
using ruvelta::test::waitFor;

constexpr auto kWindowWait = 30s;

void print(const std::wstring& text)
{
    // UTF-8, so that the shell script reads accents as it wrote them.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::printf("%s\n", bytes.c_str());
    std::fflush(stdout);
}

std::wstring oneLine(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return text;
}

std::wstring shortcutTarget(const std::wstring& shortcut)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ))
                && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                target = path;
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

HWND mainWindow()
{
    HWND window = FindWindowW(nullptr, kMainWindowCaption);
    return window && IsWindowVisible(window) ? window : nullptr;
}

int start(std::wstring program)
{
    if (program.ends_with(L".lnk")) {
        program = shortcutTarget(program);
        print(L"shortcut target: " + program);
        if (program.empty())
            return 1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        print(L"cannot start " + program);
        return 1;
    }
    BoxWatcher boxes(BoxWatcher::ofProcess(process.dwProcessId));
    const bool shown = waitFor([] { return mainWindow() != nullptr; }, kWindowWait);
    for (const auto& box : boxes.seen())
        print(L"box: " + box.caption + L": " + oneLine(box.text));
    print(shown ? L"main window shown" : L"no main window");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown ? 0 : 1;
}

BOOL CALLBACK printEditBox(HWND control, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(control, className, 16);
    if (std::wstring_view(className) != L"Edit")
        return TRUE;
    // Asked with WM_GETTEXT: GetWindowText gives nothing for another process's edit box.
    std::wstring text(static_cast<std::size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    print(L"edit: " + oneLine(text));
    return TRUE;
}

int printEditBoxes()
{
    HWND window = mainWindow();
    if (!window)
        return 1;
    EnumChildWindows(window, printEditBox, 0);
    return 0;
}

// Who else may open what is held: as a virus scanner lets them, or only to read, as a reader does.
enum class Beside { ReadersAndWriters, OnlyReaders };

int hold(const std::wstring& file, const std::wstring& releaseFile, Beside beside)
{
    HANDLE held = beside == Beside::OnlyReaders
        ? CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr)
        : CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        print(L"cannot hold " + file);
        return 1;
    }
    print(L"holding " + file);
    waitFor([&] { return GetFileAttributesW(releaseFile.c_str()) != INVALID_FILE_ATTRIBUTES; }, 120s);
    CloseHandle(held);
    return 0;
}

struct ProcessWindows {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collectProcessWindow(HWND window, LPARAM context)
{
    auto* windows = reinterpret_cast<ProcessWindows*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == windows->processId && IsWindowVisible(window))
        windows->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectStaticText(HWND window, LPARAM context)
{
    wchar_t className[16] = {}, text[1024] = {};
    GetClassNameW(window, className, 16);
    if (IsWindowVisible(window) && lstrcmpiW(className, L"Static") == 0 && GetWindowTextW(window, text, 1024) > 0)
        *reinterpret_cast<std::wstring*>(context) += L" | " + oneLine(text);
    return TRUE;
}

int clickThrough(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        print(L"cannot start " + commandLine);
        return 1;
    }
    std::wstring lastAnswered;
    // A page is answered once its texts have held still for a moment: the buttons change before the page is shown.
    std::wstring seenTexts;
    auto seenSince = std::chrono::steady_clock::now();
    const bool ended = waitFor(
        [&] {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
                return true;
            ProcessWindows windows{process.dwProcessId, {}};
            EnumWindows(collectProcessWindow, reinterpret_cast<LPARAM>(&windows));
            for (HWND window : windows.found) {
                HWND accept = GetDlgItem(window, IDOK);
                if (!accept || !IsWindowEnabled(accept) || !IsWindowVisible(accept))
                    continue;
                constexpr int kBoxTextId = 0xFFFF;  // a message box's text
                wchar_t caption[256] = {}, button[64] = {}, text[1024] = {};
                GetWindowTextW(window, caption, 256);
                GetWindowTextW(accept, button, 64);
                GetDlgItemTextW(window, kBoxTextId, text, 1024);
                const std::wstring answered = std::wstring(caption) + L": " + button + L": " + oneLine(text);
                if (answered != lastAnswered) {
                    std::wstring texts;
                    EnumChildWindows(window, collectStaticText, reinterpret_cast<LPARAM>(&texts));
                    const auto now = std::chrono::steady_clock::now();
                    if (texts != seenTexts) {
                        seenTexts = texts;
                        seenSince = now;
                    }
                    if (now - seenSince < 300ms)
                        continue;
                    print(L"answered " + answered + L"\npage:" + texts);
                }
                lastAnswered = answered;
                PostMessageW(accept, BM_CLICK, 0, 0);
            }
            return false;
        },
        180s);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(exitCode) : 1;
}

int close()
{
    HWND window = mainWindow();
    if (!window)
        return 1;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const bool ended = process && WaitForSingleObject(process, static_cast<DWORD>(30000)) == WAIT_OBJECT_0;
    if (process)
        CloseHandle(process);
    print(ended ? L"program ended" : L"program still running");
    return ended ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (command == L"start" && argc == 3)
        return start(argv[2]);
    if (command == L"close")
        return close();
    if (command == L"running")
        return mainWindow() ? 0 : 1;
    if (command == L"edit-texts")
        return printEditBoxes();
    if (command == L"click-through" && argc >= 3) {
        std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
        for (int i = 3; i < argc; ++i)
            commandLine += L" " + std::wstring(argv[i]);
        return clickThrough(commandLine);
    }
    if (command == L"hold" && argc == 4)
        return hold(argv[2], argv[3], Beside::ReadersAndWriters);
    if (command == L"read" && argc == 4)
        return hold(argv[2], argv[3], Beside::OnlyReaders);
    print(
        L"usage: installed_program_probe start <program or shortcut> | close | running | edit-texts | "
        L"click-through <installer> [arguments] | hold <file> <release file> | read <file or folder> <release file>");
    return 2;
}
