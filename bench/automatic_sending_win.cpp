// The sending that starts by itself, in the real program under Wine: how long after Kredanto closes a file its first
// line reaches the server (the goal: the settle time plus at most a second), and what watching the outbox costs while
// nothing arrives and while a file is being written (the goal: under 1 % of a core).
//
//   automatic_sending PROGRAM [IDLE_SECONDS] [FILES] [WRITING_SECONDS]
//
// Runs the program with its own folders and settings (the desk's choice on), a loopback server that records what
// arrives, and prints key=value lines: idle_cpu_percent; then, for 100 and 1,000 appends a second, what the program
// takes while this process appends to a file in the outbox for WRITING_SECONDS (20); then close_to_post_ms for each
// file and their median. Shares of a core are the program's process's and the prefix's Wine server's, as Linux counts
// them.

#include "program_window_win.h"

#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "settings/auto_send_choice.h"
#include "support/loopback_http_server.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvelta;
using namespace ruvelta::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Linux's count, from /proc through Wine's drive for the root: the only one there is for Wine's server, and the only
// true one for the program (Wine 8 answers GetProcessTimes for another process with the caller's own times).
std::string procFile(const std::string& process, const char* name)
{
    const std::string path = "Z:\\proc\\" + process + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char piece[4096];
    DWORD read = 0;
    while (ReadFile(file, piece, sizeof piece, &read, nullptr) && read > 0)
        text.append(piece, read);
    CloseHandle(file);
    return text;
}

// User and system time after the name in stat (fields 14 and 15), in clock ticks: a hundred a second on Linux.
double linuxCpuSeconds(int pid)
{
    const std::string stat = procFile(std::to_string(pid), "stat");
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos)
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    for (int i = 3; i < 14; ++i)
        fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / 100;
}

std::string winePrefixEntry(const std::string& environment)
{
    for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
        const std::string entry = environment.substr(at, environment.find('\0', at) - at);
        if (entry.rfind("WINEPREFIX=", 0) == 0)
            return entry;
        if (environment.find('\0', at) == std::string::npos)
            break;
    }
    return {};
}

// The Linux process of this Wine prefix with that name: other prefixes on the machine run their own.
int linuxProcess(const std::string& name)
{
    const std::string prefix = winePrefixEntry(procFile("self", "environ"));
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    int pid = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string process = found.cFileName;
            if (process.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (procFile(process, "comm") == name + "\n" && winePrefixEntry(procFile(process, "environ")) == prefix)
                pid = std::stoi(process);
        } while (!pid && FindNextFileA(search, &found));
        FindClose(search);
    }
    if (!pid || prefix.empty())
        throw std::runtime_error("no process " + name + " of this Wine prefix in /proc");
    return pid;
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

// Kredanto writing a large file: a row appended so many times a second, the file held open, for the given time;
// meanwhile what the program and the wineserver spend. The file goes before it could settle, so nothing is sent.
// Linux's pids.
struct Watched {
    int program;
    int wineserver;
};

void measureWriting(const Watched& watched, const std::u16string& path, int appendsPerSecond, int seconds)
{
    HANDLE file = CreateFileW(asWide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write into the outbox");
    constexpr char kRow[] = "R1,una fila de la cartera,\r\n";
    const double programBefore = linuxCpuSeconds(watched.program);
    const double serverBefore = linuxCpuSeconds(watched.wineserver);
    const Clock::time_point start = Clock::now();
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / appendsPerSecond));
    long appends = 0;
    for (Clock::time_point next = start; next < start + std::chrono::seconds(seconds); next += period) {
        // A wait that does not go through Wine's server, which would count the writer's time as the watch's.
        while (Clock::now() < next)
            SwitchToThread();
        DWORD written = 0;
        WriteFile(file, kRow, sizeof kRow - 1, &written, nullptr);
        ++appends;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double programShare = (linuxCpuSeconds(watched.program) - programBefore) / elapsed;
    const double serverShare = (linuxCpuSeconds(watched.wineserver) - serverBefore) / elapsed;
    CloseHandle(file);
    DeleteFileW(asWide(path));
    std::printf(
        "writing_appends_per_second=%d\nwriting_appends_made_per_second=%.0f\nwriting_cpu_percent=%.3f\n"
        "writing_wineserver_cpu_percent=%.3f\n",
        appendsPerSecond, appends / elapsed, programShare * 100, serverShare * 100);
    std::fflush(stdout);
}

int run(const wchar_t* program, int idleSeconds, int files, int writingSeconds)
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
    const Watched watched{linuxProcess("Ruvelta.exe"), linuxProcess("wineserver64")};

    const double programBefore = linuxCpuSeconds(watched.program);
    const double serverBefore = linuxCpuSeconds(watched.wineserver);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const auto idleShare = [&](double spent) { return spent / idleSeconds * 100; };
    std::printf("idle_seconds=%d\nidle_cpu_percent=%.3f\nidle_wineserver_cpu_percent=%.3f\n", idleSeconds,
                idleShare(linuxCpuSeconds(watched.program) - programBefore),
                idleShare(linuxCpuSeconds(watched.wineserver) - serverBefore));
    std::fflush(stdout);

    for (const int rate : {100, 1000}) {
        measureWriting(watched, paths.outbox + u"\\cartera_escribiendo.txt", rate, writingSeconds);
        std::this_thread::sleep_for(1s);  // the program's last look at the file that went
    }

    std::vector<double> delays;
    for (int i = 0; i < files; ++i) {
        const std::size_t before = server.requests().size();
        const std::u16string name = u"cartera_" + utf16(std::to_wstring(i)) + u".txt";
        DeleteFileW(asWide(paths.sent + u"\\" + name));  // an earlier run's, which would end the wait below at once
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
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: automatic_sending PROGRAM [IDLE_SECONDS] [FILES] [WRITING_SECONDS]\n");
        return 2;
    }
    try {
        return run(argv[1], argc > 2 ? std::stoi(argv[2]) : 60, argc > 3 ? std::stoi(argv[3]) : 5,
                   argc > 4 ? std::stoi(argv[4]) : 20);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "automatic_sending: %s\n", failure.what());
        return 1;
    }
}
