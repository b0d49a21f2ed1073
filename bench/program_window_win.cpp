/*
 * Plays the user for the benchmarks that run the real program: prepares its settings file, starts
 * it, finds its main window and a button by their captions, and presses that button by message.
 * The callers store the settings before they start the program, then pass the process id to the
 * window search and the window to the button search. A start or a search that fails throws
 * std::runtime_error.
 */
#include "program_window_win.h"

#include "platform/wide_text_win.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ruvelta::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr wchar_t kCaption[] = L"Ruvelta - KredantoPro 2020";

}  // namespace

// True for a folder too; a path whose attributes cannot be read counts as absent.
bool exists(const std::u16string& path)
{
    return GetFileAttributesW(asWide(path)) != INVALID_FILE_ATTRIBUTES;
}

void storeSettings(const WorkPaths& paths, const wchar_t* host, const wchar_t* key)
{
    // Makes the last folder of the path only, so its parent must exist already.
    CreateDirectoryW(asWide(paths.settingsFile.substr(0, paths.settingsFile.rfind(u'\\'))), nullptr);
    DeleteFileW(asWide(paths.settingsFile));
    SettingsStore store(u"ieMST", paths.settingsFile);
    store.open();
    store.append();
    store.setText("host", asUtf16(host));
    store.setText("psw", asUtf16(key));
    store.post();
    store.close();
}

struct Found {
    DWORD process;
    HWND window = nullptr;
};

HWND findMainWindow(DWORD process)
{
    // Looks every 20 ms for up to a minute, since the window appears some time after the process
    // starts.
    for (auto deadline = Clock::now() + 60s; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        Found found{process};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto& f = *reinterpret_cast<Found*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                wchar_t caption[64] = {};
                GetWindowTextW(hwnd, caption, 64);
                // The owner is compared as well, because another running copy would have the same
                // caption.
                if (owner == f.process && std::wstring(caption) == kCaption && IsWindowVisible(hwnd)) {
                    f.window = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found.window)
            return found.window;
    }
    throw std::runtime_error("the program's window did not appear");
}

HWND findButton(HWND main, const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        HWND button = nullptr;
    } search{caption};
    // Goes through nested children too, so a button inside a panel is found; the caption must
    // match whole.
    EnumChildWindows(
        main,
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            wchar_t text[128] = {};
            GetWindowTextW(hwnd, text, 128);
            if (std::wstring(text) == s.caption) {
                s.button = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.button)
        throw std::runtime_error("the window has no such button");
    return search.button;
}

void press(HWND button)
{
    // Posted, not sent, so the caller's clock and waits run while the program works.
    PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

PROCESS_INFORMATION startProgram(const wchar_t* program)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence a buffer of its own; the quotes keep a
    // path with spaces whole.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("cannot start the program");
    // Both handles in it are now the caller's to close.
    return process;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the middle two: 10, 20, 30, 40 gives 30.
    return values[values.size() / 2];
}

}  // namespace ruvelta::bench
