#include "app/crash_report.h"

#include "diagnostics/logs_folder.h"
#include "platform/file_owner.h"
#include "platform/file_system.h"
#include "platform/system_library_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "platform/windows_handle_win.h"
#include "version.h"

#include <windows.h>

#include <dbghelp.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

namespace ruvelta {

namespace {

const ActivityLogFile* gLog = nullptr;
RunRecord* gRun = nullptr;
PSECURITY_DESCRIPTOR gDumpRights = nullptr;  // made beforehand: a crash is no time to ask the system for much
// 0 means that no thread is reporting. It is never set back, which limits the process to one
// report.
std::atomic<DWORD> gReportingThread{0};

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// A new file only, with its own rights: a file that another user made beforehand under the dump's name (the folder
// is every user's) would keep that user's rights and hand them the dump.
bool writeDump(const std::u16string& path, EXCEPTION_POINTERS* exception)
{
    const auto writeDumpFile = systemFunction<MiniDumpWriteDumpFunction>(L"dbghelp.dll", "MiniDumpWriteDump");
    if (!writeDumpFile || !gDumpRights)
        return false;
    SECURITY_ATTRIBUTES rights{sizeof rights, gDumpRights, FALSE};
    const WindowsHandle file(
        CreateFileW(asWide(path), GENERIC_WRITE, 0, &rights, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    MINIDUMP_EXCEPTION_INFORMATION where{GetCurrentThreadId(), exception, FALSE};
    return writeDumpFile(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                         exception ? &where : nullptr, nullptr, nullptr);
}

std::string describe(EXCEPTION_POINTERS* exception)
{
    if (!exception)
        return "un error fatal del programa (terminate)";
    char text[96] = {};
    std::snprintf(text, sizeof text, "la excepci\xC3\xB3n 0x%08lX en la direcci\xC3\xB3n %p",
                  static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                  exception->ExceptionRecord->ExceptionAddress);
    return text;
}

// Once per process, whichever thread fails first; the others wait for the end. A fault while reporting ends the
// process at once.
void report(EXCEPTION_POINTERS* exception)
{
    const DWORD self = GetCurrentThreadId();
    DWORD idle = 0;
    if (!gReportingThread.compare_exchange_strong(idle, self)) {
        if (idle == self)
            TerminateProcess(GetCurrentProcess(), exception ? exception->ExceptionRecord->ExceptionCode : 3);
        Sleep(INFINITE);
    }
    if (!gLog)
        return;
    const std::u16string stem = joinPath(gLog->folder(), crashReportStem(std::time(nullptr)));
    const std::u16string dump = stem + u".dmp";
    const std::u16string text = stem + u".txt";
    const bool dumped = writeDump(dump, exception);
    std::string lines = "Ruvelta " RUVELTA_VERSION_TEXT " termin\xC3\xB3 por " + describe(exception) + ".\r\n";
    lines.append("Volcado de memoria: ")
        .append(dumped ? toUtf8(dump) : "ninguno (no se pudo escribir)")
        .append("\r\n\r\n\xC3\x9Altimas l\xC3\xADneas del registro:\r\n");
    for (const std::string& line : gLog->recentLines())
        lines.append(line);
    try {
        replaceFile(text, lines);
    } catch (...) {
    }
    gRun->noteCrashReport(text);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    report(exception);
    return EXCEPTION_EXECUTE_HANDLER;  // the process ends here, without the system's own crash dialog
}

[[noreturn]] void onTerminate()
{
    report(nullptr);
    // A terminate handler must not return. 3 is also the code report uses when there is no
    // exception.
    TerminateProcess(GetCurrentProcess(), 3);
    std::abort();
}

}  // namespace

std::wstring crashDumpDescriptor(std::u16string_view userSid)
{
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (!userSid.empty())
        sddl.append(L"(A;;FA;;;").append(wide(userSid)).append(L")");
    return sddl;
}

CrashReport::CrashReport(const ActivityLogFile& log, RunRecord& run)
{
    gLog = &log;
    gRun = &run;
    // Without the descriptor no dump is written: the report's text still is.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(crashDumpDescriptor(currentUserSid()).c_str(), SDDL_REVISION_1,
                                                         &gDumpRights, nullptr);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::set_terminate(onTerminate);
}

CrashReport::~CrashReport()
{
    SetUnhandledExceptionFilter(nullptr);
    std::set_terminate(nullptr);
    gLog = nullptr;
    gRun = nullptr;
    LocalFree(std::exchange(gDumpRights, nullptr));
}

}  // namespace ruvelta
