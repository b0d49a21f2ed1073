// Drives the real Ruvelta.exe the way a user does, and times it: stores the server address and company key in the
// program's settings file, starts the program, gives its window a second to be drawn as a user would, presses
// "Enviar la cartera generada" and waits until the file has left the outbox. Meanwhile another thread asks the window
// for its caption every few milliseconds, as a screen reader or the tray would, and keeps how long each answer took.
//
//   program_driver PROGRAM HOST KEY FILE_NAME
//
// Prints key=value lines: seconds, outcome (sent or error), reply_ms_median, reply_ms_max, replies, peak_mb.

#include "program_window_win.h"

#include "platform/wide_text_win.h"
#include "platform/work_paths.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvelta;
using namespace ruvelta::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr wchar_t kPortfolioButton[] = L"Enviar la cartera generada";

int drive(const wchar_t* program, const wchar_t* host, const wchar_t* key, const wchar_t* fileName)
{
    const WorkPaths paths = WorkPaths::standard();
    storeSettings(paths, host, key);
    const std::u16string name = asUtf16(fileName);
    const std::u16string inOutbox = paths.outbox + u"\\" + name;
    const std::u16string sent = paths.sent + u"\\" + name;
    const std::u16string failed = paths.error + u"\\" + name;
    if (!exists(inOutbox))
        throw std::runtime_error("the file is not in the outbox");

    const PROCESS_INFORMATION process = startProgram(program);
    const HWND main = findMainWindow(process.dwProcessId);
    const HWND button = findButton(main, kPortfolioButton);
    // A user presses the button of a window that has been drawn: the first drawing of the window is not the job's.
    std::this_thread::sleep_for(1s);

    std::atomic<bool> running{true};
    std::vector<double> replies;
    std::thread asker([&] {
        while (running) {
            wchar_t caption[64];
            DWORD_PTR copied = 0;
            const auto asked = Clock::now();
            SendMessageTimeoutW(main, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption), SMTO_NORMAL, 60000, &copied);
            replies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_for(10ms);
        }
    });

    const auto pressed = Clock::now();
    press(button);
    while (exists(inOutbox) || !(exists(sent) || exists(failed)))
        std::this_thread::sleep_for(2ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    running = false;
    asker.join();

    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
    PostMessageW(main, WM_CLOSE, 0, 0);
    WaitForSingleObject(process.hProcess, 30000);

    std::printf("seconds=%.3f\noutcome=%s\nreplies=%zu\nreply_ms_median=%.1f\nreply_ms_max=%.1f\npeak_mb=%.1f\n",
                seconds, exists(sent) ? "sent" : "error", replies.size(), median(replies),
                replies.empty() ? 0.0 : *std::max_element(replies.begin(), replies.end()),
                static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
    return 0;
}

}  // namespace

// Exit code 2 means wrong arguments and 1 a step that threw. A file that ends in the error folder
// still exits with 0, so callers must read the outcome line.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: program_driver PROGRAM HOST KEY FILE_NAME\n");
        return 2;
    }
    try {
        return drive(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "program_driver: %s\n", failure.what());
        return 1;
    }
}
