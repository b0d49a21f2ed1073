// Drives the real Ruvelta.exe through a receipts download as a user does, and reads its memory from outside: stores
// the server address and company key in the program's settings file, starts the program, gives its window a second
// to be drawn, presses "Descargar recibos de pago y datos actualizados en ruta" and waits until the receipts file has
// been replaced (or made) and the window answers again. An earlier receipts file left there is copied aside first, as
// the program does on every download after the first.
//
//   program_receipts PROGRAM HOST KEY [AUTHORITY_PEM]
//
// With AUTHORITY_PEM (an https server's authority), that authority is trusted in the user's Root store for the run.
// Prints key=value lines: seconds, receipts_bytes, and the program's peak working set and private bytes as Windows
// gives them for its process, before the press and at the end: peak_mb_before, peak_mb, private_mb_before,
// private_mb. Wine reads them from the process's /proc status; there its "peak" private bytes are the current ones.

#include "program_window_win.h"

#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "support/trusted_authority_win.h"

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace ruvelta;
using namespace ruvelta::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr wchar_t kReceiptsButton[] = L"Descargar recibos de pago y datos actualizados en ruta";
constexpr double kMebibyte = 1024.0 * 1024.0;

PROCESS_MEMORY_COUNTERS memoryOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process, &memory, sizeof memory))
        throw std::runtime_error("cannot read the program's memory");
    return memory;
}

double mebibytes(std::size_t bytes)
{
    return static_cast<double>(bytes) / kMebibyte;
}

int drive(const wchar_t* program, const wchar_t* host, const wchar_t* key)
{
    const WorkPaths paths = WorkPaths::standard();
    storeSettings(paths, host, key);
    for (const std::u16string* folder : {&paths.root, &paths.inbox})
        CreateDirectoryW(asWide(*folder), nullptr);
    const auto stampOf = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(asWide(paths.receiptsFile), GetFileExInfoStandard, &data))
            return std::uint64_t{0};
        return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    };
    const std::uint64_t earlier = stampOf();

    const PROCESS_INFORMATION process = startProgram(program);
    const HWND main = findMainWindow(process.dwProcessId);
    const HWND button = findButton(main, kReceiptsButton);
    std::this_thread::sleep_for(1s);  // a user presses the button of a window that has been drawn
    const PROCESS_MEMORY_COUNTERS before = memoryOf(process.hProcess);

    const auto pressed = Clock::now();
    press(button);
    while (stampOf() == earlier) {
        if (Clock::now() - pressed > 300s)
            throw std::runtime_error("no receipts file within five minutes");
        std::this_thread::sleep_for(5ms);
    }
    // The job's last lines follow the move; once the window answers, the job has ended.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer);
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    const PROCESS_MEMORY_COUNTERS after = memoryOf(process.hProcess);

    WIN32_FILE_ATTRIBUTE_DATA receipts{};
    GetFileAttributesExW(asWide(paths.receiptsFile), GetFileExInfoStandard, &receipts);
    PostMessageW(main, WM_CLOSE, 0, 0);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::printf(
        "seconds=%.3f\nreceipts_bytes=%llu\npeak_mb_before=%.1f\npeak_mb=%.1f\nprivate_mb_before=%.1f\n"
        "private_mb=%.1f\n",
        seconds, (static_cast<unsigned long long>(receipts.nFileSizeHigh) << 32) | receipts.nFileSizeLow,
        mebibytes(before.PeakWorkingSetSize), mebibytes(after.PeakWorkingSetSize), mebibytes(before.PeakPagefileUsage),
        mebibytes(after.PeakPagefileUsage));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: program_receipts PROGRAM HOST KEY [AUTHORITY_PEM]\n");
        return 2;
    }
    try {
        std::unique_ptr<test::TrustedAuthority> authority;
        if (argc == 5) {
            std::ifstream pem(argv[4]);
            std::stringstream text;
            text << pem.rdbuf();
            authority = std::make_unique<test::TrustedAuthority>(text.str());
        }
        return drive(argv[1], argv[2], argv[3]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "program_receipts: %s\n", failure.what());
        return 1;
    }
}
