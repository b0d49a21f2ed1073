/*
 * Asks Windows about the user, the session, processes and the system version, with one independent
 * function per question and no shared state. The functions that take a process number open a
 * handle with just the right they need and test it before use. systemVersion looks its sources up
 * in ntdll at run time, so it still gives a text where one of them is absent.
 */
#include "platform/system_info.h"

#include "platform/system_library_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "platform/windows_handle_win.h"

#include <windows.h>

#include <string>

namespace ruvelta {

std::u16string currentUserName()
{
    wchar_t name[257] = {};
    DWORD size = ARRAYSIZE(name);
    if (!GetUserNameW(name, &size))
        return u"?";
    return asUtf16(name);
}

unsigned long currentSessionNumber()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

unsigned long currentProcessNumber()
{
    return GetCurrentProcessId();
}

bool processIsRunning(unsigned long process)
{
    const WindowsHandle handle(OpenProcess(SYNCHRONIZE, FALSE, process));
    if (!handle.valid())
        return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: it exists
    // A process object can outlive its process while a handle to it is open, so opening it is not
    // proof enough. The handle is signalled once the process has ended, so a zero wait that times
    // out means it still runs.
    return WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT;
}

std::optional<std::uint64_t> processStartTime(unsigned long process)
{
    const WindowsHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!handle.valid())
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(handle.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    // The halves are 32 bits each: high 1 and low 5 give 0x100000005. The cast comes first because
    // a DWORD cannot be shifted by 32.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// GetVersionEx answers with the version the program's manifest names, not the system's; ntdll tells the truth.
std::u16string systemVersion()
{
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersionFunction = const char*(CDECL*)();
    std::string text = "Windows";
    OSVERSIONINFOW version{};
    // RtlGetVersion goes by this size, so it must be set before the call.
    version.dwOSVersionInfoSize = sizeof version;
    const auto getVersion = systemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    if (getVersion && getVersion(&version) == 0) {
        text.append(" ").append(std::to_string(version.dwMajorVersion)).append(".");
        text.append(std::to_string(version.dwMinorVersion)).append(" (compilación ");
        text.append(std::to_string(version.dwBuildNumber)).append(")");
    }
    // Support wants to know when the "Windows" is Wine.
    if (const auto wineVersion = systemFunction<WineVersionFunction>(L"ntdll.dll", "wine_get_version"))
        text.append(", Wine ").append(wineVersion());
    return fromUtf8(text);
}

}  // namespace ruvelta
