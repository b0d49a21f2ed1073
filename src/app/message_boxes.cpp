#include "app/message_boxes.h"

#include "platform/error.h"
#include "platform/system_owned_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"

#include <commctrl.h>

#include <utility>
#include <vector>

namespace ruvelta {

namespace {

constexpr UINT_PTR kCancelMeansNoId = 1;

// A yes/no box has no Cancel button, so Windows ignores Escape and greys the close box; both answer No here.
LRESULT CALLBACK cancelMeansNo(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    // Rewritten as a click on the No button and passed on, so the box closes itself with IDNO.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        wParam = MAKEWPARAM(IDNO, BN_CLICKED);
        lParam = reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO));
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(box, cancelMeansNo, kCancelMeansNoId);
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// Uses the work area, which leaves out the taskbar, of the monitor the box is on. In a work area
// of 1920 by 1040 at (0, 0), a 400 by 200 box goes to (760, 420).
void centreOnScreen(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT box;
    GetWindowRect(window, &box);
    const RECT& screen = monitor.rcWork;
    const int left = screen.left + (screen.right - screen.left - (box.right - box.left)) / 2;
    const int top = screen.top + (screen.bottom - screen.top - (box.bottom - box.top)) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

using Hook = SystemOwned<HHOOK, UnhookWindowsHookEx>;

// The box being opened on this thread and what to adjust on it once it exists.
struct PendingBox {
    Hook hook;
    bool escapeAnswersNo = false;
    bool adjusted = false;
};
// The hook callback gets no context argument, so this leads it to the PendingBox on
// adjustedMessageBox's stack.
thread_local PendingBox* pendingBox = nullptr;

LRESULT CALLBACK adjustBoxOnActivate(int code, WPARAM wParam, LPARAM lParam)
{
    PendingBox* pending = pendingBox;
    if (code == HCBT_ACTIVATE && pending && !pending->adjusted) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            pending->adjusted = true;
            centreOnScreen(box);
            if (pending->escapeAnswersNo) {
                SetWindowSubclass(box, cancelMeansNo, kCancelMeansNoId, 0);
                EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
            }
        }
    }
    return CallNextHookEx(pending ? pending->hook.get() : nullptr, code, wParam, lParam);
}

std::function<void(const std::u16string&)> errorBoxRecorder;

thread_local int boxesUp = 0;
thread_local std::vector<std::function<void()>> actionsAfterBoxes;

// For as long as a box is up; the actions waiting for the last box run as it goes.
class BoxUp {
public:
    BoxUp() { ++boxesUp; }
    ~BoxUp()
    {
        if (--boxesUp > 0)
            return;
        // The list is emptied before its actions run: one that opens a box would otherwise start
        // the same list again as that box closes. Actions must not throw out of this destructor.
        for (const std::function<void()>& action : std::exchange(actionsAfterBoxes, {}))
            action();
    }
    BoxUp(const BoxUp&) = delete;
    BoxUp& operator=(const BoxUp&) = delete;
};

int adjustedMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type,
                       bool escapeAnswersNo)
{
    const BoxUp up;
    PendingBox pending;
    pending.escapeAnswersNo = escapeAnswersNo;
    PendingBox* outer = pendingBox;
    pendingBox = &pending;
    pending.hook = Hook(SetWindowsHookExW(WH_CBT, adjustBoxOnActivate, nullptr, GetCurrentThreadId()));
    const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), type);
    pendingBox = outer;
    return answer;
}

}  // namespace

std::u16string errorBoxText(std::u16string message)
{
    // '?' (0x3F) comes after '.' (0x2E) and gets a full stop; '!' (0x21) and ')' (0x29) do not.
    if (!message.empty() && message.back() > u'.')
        message += u'.';
    return message;
}

void showErrorBox(HWND owner, const std::u16string& message)
{
    const std::u16string text = errorBoxText(message);
    if (errorBoxRecorder) {
        try {
            errorBoxRecorder(text);
        } catch (...) {
        }  // the box is still shown
    }
    const BoxUp up;
    MessageBoxW(owner, wide(text).c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

void setErrorBoxRecorder(std::function<void(const std::u16string&)> recorder)
{
    errorBoxRecorder = std::move(recorder);
}

bool boxIsUp()
{
    return boxesUp > 0;
}

void afterBoxes(std::function<void()> action)
{
    if (boxIsUp())
        actionsAfterBoxes.push_back(std::move(action));
    else
        action();
}

// Rethrows the error to choose the text by its type, so error must not be null.
void showError(HWND owner, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        showErrorBox(owner, e.message());
    } catch (const std::exception& e) {
        showErrorBox(owner, fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(owner, u"Unexpected error");
    }
}

void showPlainBox(HWND owner, const std::wstring& text)
{
    adjustedMessageBox(owner, text, kApplicationTitle, MB_OK | MB_SETFOREGROUND, false);
}

int askYesNo(HWND owner, const std::wstring& text, const std::wstring& caption)
{
    const UINT type = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1 | MB_SETFOREGROUND;
    return adjustedMessageBox(owner, text, caption, type, true);
}

}  // namespace ruvelta
