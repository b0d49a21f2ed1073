/*
 * Two independent services for an elevated installer. One starts a program through the desktop
 * shell over COM, after checking that the shell runs under the account logged on to the current
 * session. The other reads the registry's list of file operations pending for the next restart,
 * filters it in memory and writes it back only when something was dropped. Both report failure as
 * a plain false, and the Windows handles, COM references and system buffers are held by owning
 * wrappers.
 */
#include "restart_handover.h"

#include "platform/scope_exit.h"
#include "platform/system_owned_win.h"
#include "platform/windows_handle_win.h"

#include <windows.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <wtsapi32.h>

namespace ruvelta::setup {

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Gives DOMAIN\name, the same shape that shellBelongsToSessionUser builds for the session's user,
// or an empty string when the lookup fails.
std::wstring accountOf(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return {};
    return std::wstring(domain) + L"\\" + name;
}

// The account that runs the desktop's shell, or nothing.
std::wstring shellsAccount()
{
    DWORD processId = 0;
    const HWND shell = GetShellWindow();
    if (!shell || !GetWindowThreadProcessId(shell, &processId))
        return {};
    const WindowsHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    HANDLE opened = nullptr;
    if (!process.valid() || !OpenProcessToken(process.get(), TOKEN_QUERY, &opened))
        return {};
    const WindowsHandle token(opened);
    // TokenUser returns a TOKEN_USER followed by the SID it points to, so the buffer has room for
    // both and must outlive the accountOf call.
    unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = sizeof buffer;
    const bool known = GetTokenInformation(token.get(), TokenUser, buffer, size, &size);
    return known ? accountOf(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : std::wstring();
}

std::wstring sessionText(WTS_INFO_CLASS what)
{
    // The system allocates this text and it must go back through WTSFreeMemory; the return below
    // copies it into a string first.
    SystemOwned<wchar_t*, WTSFreeMemory> text;
    DWORD size = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, text.receive(), &size))
        return {};
    return text.get();
}

// An unknown shell account never matches: shellsAccount is then empty, while the other side holds
// at least a backslash and the user's name.
bool shellBelongsToSessionUser()
{
    const std::wstring user = sessionText(WTSUserName);
    return !user.empty()
        && CompareStringOrdinal(shellsAccount().c_str(), -1, (sessionText(WTSDomainName) + L"\\" + user).c_str(), -1,
                                TRUE)
        == CSTR_EQUAL;
}

// The shell's own ShellExecute, reached through the desktop's folder view: the program starts in the shell's process.
bool shellExecuteInShell(const std::wstring& program)
{
    ComReference<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(windows.receive()))))
        return false;
    VARIANT location{}, root{};
    location.vt = root.vt = VT_EMPTY;
    long window = 0;
    ComReference<IDispatch> desktop;
    // Tested against S_OK, not with SUCCEEDED, because S_FALSE is a success code that means no
    // such window was found.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.receive()) != S_OK
        || !desktop.valid())
        return false;
    ComReference<IServiceProvider> services;
    ComReference<IShellBrowser> browser;
    ComReference<IShellView> view;
    ComReference<IDispatch> background;
    ComReference<IShellFolderViewDual> folderView;
    ComReference<IDispatch> application;
    ComReference<IShellDispatch2> shell;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.receive())))
        || FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                         reinterpret_cast<void**>(browser.receive())))
        || FAILED(browser->QueryActiveShellView(view.receive()))
        || FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.receive())))
        || FAILED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folderView.receive())))
        || FAILED(folderView->get_Application(application.receive()))
        || FAILED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell.receive()))))
        return false;
    const SystemOwned<BSTR, SysFreeString> file(SysAllocString(program.c_str()));
    VARIANT none{};
    none.vt = VT_EMPTY;
    return SUCCEEDED(shell->ShellExecute(file.get(), none, none, none, none));
}

// A path as the list holds it, with no trailing separator: a folder's deletion is listed with one.
std::wstring comparable(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool sameDeletion(const std::wstring& listed, const std::wstring& path)
{
    return CompareStringOrdinal(comparable(listed).c_str(), -1, comparable(L"\\??\\" + path).c_str(), -1, TRUE)
        == CSTR_EQUAL;
}

}  // namespace

bool startAsSessionUser(const std::wstring& program)
{
    if (!shellBelongsToSessionUser())
        return false;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return false;
    // shellExecuteInShell releases its COM references before it returns, so COM is still up when
    // they go.
    const ScopeExit uninitialize([] { CoUninitialize(); });
    return shellExecuteInShell(program);
}

std::vector<std::wstring> withoutDeletionsOf(const std::vector<std::wstring>& operations,
                                             const std::vector<std::wstring>& paths)
{
    std::vector<std::wstring> kept;
    for (std::size_t i = 0; i + 1 < operations.size(); i += 2) {
        bool cancelled = false;
        // Only a pair with an empty second string is a deletion; a rename whose source is one of
        // the paths is kept.
        for (const std::wstring& path : paths)
            cancelled = cancelled || (operations[i + 1].empty() && sameDeletion(operations[i], path));
        if (!cancelled)
            kept.insert(kept.end(), {operations[i], operations[i + 1]});
    }
    return kept;
}

bool cancelDeletionsAtRestart(const std::vector<std::wstring>& paths)
{
    SystemOwned<HKEY, RegCloseKey> key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.receive())
        != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return true;  // nothing waits
    // The two extra nulls guarantee that the parsing below finds an end even if the stored data
    // lacks its terminators.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
    // If the value grew since its size was read, this fails with ERROR_MORE_DATA and the list is
    // left alone.
    status = RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    if (status != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return false;
    // Strings one after another, each ending in a null; an empty one (a deletion's target) is a null alone.
    std::vector<std::wstring> operations;
    const std::size_t count = size / sizeof(wchar_t);
    for (std::size_t at = 0; at < count;) {
        std::wstring item(text.data() + at);
        at += item.size() + 1;
        operations.push_back(std::move(item));
    }
    // An odd count tells the closing null from a deletion's empty target: with an even count the
    // last empty string completes a pair and must stay.
    if (!operations.empty() && operations.back().empty() && operations.size() % 2 == 1)
        operations.pop_back();  // the list's closing null
    const std::vector<std::wstring> kept = withoutDeletionsOf(operations, paths);
    // Equal sizes mean nothing was cancelled; the registry is not touched and status still holds
    // the successful read.
    if (kept.size() != operations.size()) {
        std::wstring joined;
        for (const std::wstring& item : kept)
            joined.append(item).push_back(L'\0');
        joined.push_back(L'\0');
        // With no operation left the value itself is removed rather than stored as an empty list.
        status = kept.empty()
            ? RegDeleteValueW(key.get(), kPendingRenames)
            : RegSetValueExW(key.get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                             static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
    }
    return status == ERROR_SUCCESS;
}

}  // namespace ruvelta::setup
