#include "app/single_instance.h"

#include "platform/windows_handle_win.h"

#include <utility>

namespace ruvelta {

namespace {

UINT activationMessageNumber = 0;
WindowsHandle instanceMutex;
WNDPROC previousWindowProc = nullptr;

constexpr UINT kBroadcastWaitMs = 5000;  // per window; a hung window must not hold the second start

bool ownsForeground()
{
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

LRESULT CALLBACK activationHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != activationMessageNumber)
        return CallWindowProcW(previousWindowProc, hwnd, message, wParam, lParam);
    if (IsIconic(hwnd)) {
        ShowWindow(hwnd, SW_RESTORE);
    } else {
        // Windows lets a thread take the foreground only while it shares the input of the thread that has it.
        const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD ownThread = GetWindowThreadProcessId(hwnd, nullptr);
        AttachThreadInput(ownThread, foregroundThread, TRUE);
        SetForegroundWindow(hwnd);
        AttachThreadInput(ownThread, foregroundThread, FALSE);
        // Wine loses the foreground when the threads part again; there no lock forbids simply taking it.
        if (!ownsForeground())
            SetForegroundWindow(hwnd);
    }
    return 0;
}

}  // namespace

UINT activationMessage()
{
    if (activationMessageNumber == 0)
        activationMessageNumber = RegisterWindowMessageW(kActivationMessageName);
    return activationMessageNumber;
}

bool setUpInstanceGuard(HWND applicationWindow)
{
    activationMessage();
    WindowsHandle mutex(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    const DWORD outcome = GetLastError();
    // An elevated running copy's mutex cannot be opened by a normal start: it runs all the same.
    if (outcome == ERROR_ALREADY_EXISTS || (!mutex.valid() && outcome == ERROR_ACCESS_DENIED))
        return false;  // not ours: closed, never released
    instanceMutex = std::move(mutex);
    installActivationHandler(applicationWindow);
    return true;
}

void installActivationHandler(HWND applicationWindow)
{
    activationMessage();
    previousWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(applicationWindow, GWLP_WNDPROC));
    SetWindowLongPtrW(applicationWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(activationHandler));
    allowFromLowerRights(applicationWindow, activationMessage());
}

void allowFromLowerRights(HWND window, UINT message)
{
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

void broadcastActivation()
{
    // This start was the user's, so it may take the foreground; the running copy needs leave to take it over.
    AllowSetForegroundWindow(ASFW_ANY);
    SendMessageTimeoutW(HWND_BROADCAST, activationMessage(), 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kBroadcastWaitMs,
                        nullptr);
}

void releaseInstanceGuard()
{
    if (!instanceMutex.valid())
        return;
    ReleaseMutex(instanceMutex.get());
    instanceMutex.close();
}

}  // namespace ruvelta
