// The sending that starts by itself, in the real program under Wine: how long after Kredanto closes a file its first
// line reaches the server (the goal: the settle time plus at most a second), and what watching the outbox costs while
// nothing arrives (the goal: under 1 % of a core).
//
//   automatic_sending PROGRAM [IDLE_SECONDS] [FILES]
//
// Runs the program with its own folders and settings (the desk's choice on), a loopback server that records what
// arrives, and prints key=value lines: idle_cpu_percent, then close_to_post_ms for each file and their median.

#include "program_window_win.h"

#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "settings/auto_send_choice.h"
#include "support/loopback_http_server.h"

#include <windows.h>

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

double cpuSeconds(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    const auto seconds = [](FILETIME time) {
        return static_cast<double>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Kredanto's export: the file written whole, then closed; the time of the close.
Clock::time_point exportFile(const std::u16string& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(asWide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write into the outbox");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return Clock::now();
}

int run(const wchar_t* program, int idleSeconds, int files)
{
    const WorkPaths paths = WorkPaths::standard();
    test::LoopbackHttpServer server;
    storeSettings(paths, asWide(server.baseUrl()), L"CLAVE123");
    saveAutoSendChoice(paths.autoSendChoiceFile, true);
    for (const std::u16string* folder : {&paths.root, &paths.outbox, &paths.sent})
        CreateDirectoryW(asWide(*folder), nullptr);

    const PROCESS_INFORMATION process = startProgram(program);
    const HWND main = findMainWindow(process.dwProcessId);
    std::this_thread::sleep_for(2s);  // past its start

    const double cpuBefore = cpuSeconds(process.hProcess);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleShare = (cpuSeconds(process.hProcess) - cpuBefore) / idleSeconds;
    std::printf("idle_seconds=%d\nidle_cpu_percent=%.3f\n", idleSeconds, idleShare * 100);

    std::vector<double> delays;
    for (int i = 0; i < files; ++i) {
        const std::size_t before = server.requests().size();
        const std::u16string name = u"cartera_" + utf16(std::to_wstring(i)) + u".txt";
        const Clock::time_point closed = exportFile(paths.outbox + u"\\" + name, "R1,uno,\r\nR1,dos,\r\n");
        while (server.requests().size() == before) {
            if (Clock::now() - closed > 60s)
                throw std::runtime_error("nothing was posted within a minute");
            std::this_thread::sleep_for(1ms);
        }
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closed).count());
        std::printf("close_to_post_ms=%.0f\n", delays.back());
        while (!exists(paths.sent + u"\\" + name))
            std::this_thread::sleep_for(10ms);
    }
    std::printf("close_to_post_ms_median=%.0f\n", median(delays));
    PostMessageW(main, WM_CLOSE, 0, 0);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: automatic_sending PROGRAM [IDLE_SECONDS] [FILES]\n");
        return 2;
    }
    try {
        return run(argv[1], argc > 2 ? std::stoi(argv[2]) : 60, argc > 3 ? std::stoi(argv[3]) : 5);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "automatic_sending: %s\n", failure.what());
        return 1;
    }
}
