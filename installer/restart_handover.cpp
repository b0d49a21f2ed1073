/*
 * Hands over from the installer in two independent ways: it starts a program under the account of
 * the session's user, and it takes chosen deletions off the list Windows carries out at restart.
 * The start goes through the desktop shell's COM objects, so the new process gets the shell's
 * account rather than the installer's, and it is tried only when that account matches the
 * session's user. The cancelling reads the registry list into strings, filters them as source and
 * target pairs, and writes back only what remains. Both report failure as false.
 */
#include "restart_handover.h"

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

// Owns one COM reference and releases it on scope exit, so a function can return early at any
// step. A pointer that was never filled stays null and is skipped. Call put() only while it is
// empty, since the old pointer would be overwritten without a release.
template <class Interface>
struct Released {
    Interface* pointer = nullptr;
    ~Released()
    {
        if (pointer)
            pointer->Release();
    }
    Interface** put() { return &pointer; }
    Interface* operator->() const { return pointer; }
};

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
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    HANDLE token = nullptr;
    const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened)
        return {};
    // TOKEN_USER holds a pointer to a SID stored behind it in the same buffer, so the room is for
    // the structure plus the largest SID, and the buffer must outlive the use of User.Sid.
    unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = sizeof buffer;
    const bool known = GetTokenInformation(token, TokenUser, buffer, size, &size);
    CloseHandle(token);
    return known ? accountOf(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : std::wstring();
}

std::wstring sessionText(WTS_INFO_CLASS what)
{
    wchar_t* text = nullptr;
    DWORD size = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text, &size))
        return {};
    std::wstring copy = text;
    WTSFreeMemory(text);
    return copy;
}

bool shellBelongsToSessionUser()
{
    const std::wstring user = sessionText(WTSUserName);
    // An account that could not be read comes back empty and cannot match, because the other side
    // holds at least the backslash and a user name. Case is ignored.
    return !user.empty()
        && CompareStringOrdinal(shellsAccount().c_str(), -1, (sessionText(WTSDomainName) + L"\\" + user).c_str(), -1,
                                TRUE)
        == CSTR_EQUAL;
}

// The shell's own ShellExecute, reached through the desktop's folder view: the program starts in the shell's process.
bool shellExecuteInShell(const std::wstring& program)
{
    Released<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(windows.put()))))
        return false;
    VARIANT location{}, root{};
    location.vt = root.vt = VT_EMPTY;
    long window = 0;
    Released<IDispatch> desktop;
    // Success codes other than S_OK count as failure here: S_FALSE means that no desktop window
    // was found.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK
        || !desktop.pointer)
        return false;
    Released<IServiceProvider> services;
    Released<IShellBrowser> browser;
    Released<IShellView> view;
    Released<IDispatch> background;
    Released<IShellFolderViewDual> folderView;
    Released<IDispatch> application;
    Released<IShellDispatch2> shell;
    // Each step needs the pointer the one before it filled. The chain stops at the first failure,
    // and whatever was obtained until then is released on return.
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.put())))
        || FAILED(
            services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(browser.put())))
        || FAILED(browser->QueryActiveShellView(view.put()))
        || FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put())))
        || FAILED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folderView.put())))
        || FAILED(folderView->get_Application(application.put()))
        || FAILED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell.put()))))
        return false;
    BSTR file = SysAllocString(program.c_str());
    VARIANT none{};
    none.vt = VT_EMPTY;
    const HRESULT started = shell->ShellExecute(file, none, none, none, none);
    SysFreeString(file);
    return SUCCEEDED(started);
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
    // The COM pointers live inside the called function, so they are all released before
    // CoUninitialize.
    const bool started = shellExecuteInShell(program);
    CoUninitialize();
    return started;
}

std::vector<std::wstring> withoutDeletionsOf(const std::vector<std::wstring>& operations,
                                             const std::vector<std::wstring>& paths)
{
    std::vector<std::wstring> kept;
    for (std::size_t i = 0; i + 1 < operations.size(); i += 2) {
        bool cancelled = false;
        for (const std::wstring& path : paths)
            cancelled = cancelled || (operations[i + 1].empty() && sameDeletion(operations[i], path));
        if (!cancelled)
            kept.insert(kept.end(), {operations[i], operations[i + 1]});
    }
    return kept;
}

bool cancelDeletionsAtRestart(const std::vector<std::wstring>& paths)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW(key, kPendingRenames, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        RegCloseKey(key);
        return true;  // nothing waits
    }
    // Two extra nulls end the last string even when the stored data lacks its terminator.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
    status = RegQueryValueExW(key, kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    if (status != ERROR_SUCCESS || type != REG_MULTI_SZ) {
        RegCloseKey(key);
        return false;
    }
    // Strings one after another, each ending in a null; an empty one (a deletion's target) is a null alone.
    std::vector<std::wstring> operations;
    const std::size_t count = size / sizeof(wchar_t);
    for (std::size_t at = 0; at < count;) {
        std::wstring item(text.data() + at);
        at += item.size() + 1;
        operations.push_back(std::move(item));
    }
    // A, "", "" has three items, so the last is the closing null and goes. With A, "" the count is
    // even, and the empty item is a deletion's target that must stay.
    if (!operations.empty() && operations.back().empty() && operations.size() % 2 == 1)
        operations.pop_back();  // the list's closing null
    const std::vector<std::wstring> kept = withoutDeletionsOf(operations, paths);
    if (kept.size() != operations.size()) {
        std::wstring joined;
        for (const std::wstring& item : kept)
            joined.append(item).push_back(L'\0');
        joined.push_back(L'\0');
        // When no operation is left the value itself is removed. When nothing was cancelled this
        // is skipped, and status still holds the successful read.
        status = kept.empty()
            ? RegDeleteValueW(key, kPendingRenames)
            : RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                             static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace ruvelta::setup
