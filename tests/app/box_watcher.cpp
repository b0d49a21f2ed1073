/*
 * Polls the desktop from a thread of its own for visible dialogs and popup menus that the filter
 * accepts, notes what each one shows and posts it an answer. run finds the windows and keeps in
 * handled_ when each was answered; handle describes one, adds it to seen_ and carries out the
 * reply that nextAnswer picks. The test's thread and the watching thread share answers_, seen_ and
 * stop_, all guarded by mutex_. handled_ is used by the watching thread alone and needs no lock.
 */
#include "box_watcher.h"

#include "app/main_window.h"

namespace ruvelta::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kSettleTime = std::chrono::milliseconds(150);  // a box is laid out and centred by then
constexpr auto kAnswerTime = std::chrono::seconds(3);         // a box still up after this ignored its answer

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Works for windows of other threads and processes alike.
std::wstring textOf(HWND window)
{
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    // Sent as a message because GetWindowText does not fetch the text of a control in another
    // process. A hung window leaves the buffer empty instead of blocking the watcher; longer texts
    // are cut to 1023 characters.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
    return text;
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) {
            // The callback can capture nothing, so the list travels as the LPARAM. Returning TRUE
            // keeps the enumeration going.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> childWindows(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

void describeBox(HWND box, SeenWindow& seen)
{
    for (HWND child : childWindows(box)) {
        if (!IsWindowVisible(child))
            continue;
        const std::wstring kind = classOf(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            // Icon and message are both Static controls, told apart by style. When several hold
            // text, the last non-empty one is kept.
            if ((style & SS_TYPEMASK) == SS_ICON)
                seen.hasIcon = seen.hasIcon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else if (std::wstring text = textOf(child); !text.empty())
                seen.text = text;
        } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            seen.buttons.push_back(GetDlgCtrlID(child));
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                seen.defaultButton = GetDlgCtrlID(child);
        }
    }
}

void describeMenu(HWND menuWindow, SeenWindow& seen)
{
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    // A null menu, as from a window that has just closed, lists nothing. A separator adds an empty
    // caption, so indexes in menuItems match menu positions.
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 128, MF_BYPOSITION);
        seen.menuItems.push_back(caption);
    }
}

void postKey(HWND target, UINT virtualKey)
{
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    // Repeat count 1 with bits 30 and 31 set, which mark a key that was down and is now released.
    PostMessageW(target, WM_KEYUP, virtualKey, 0xC0000001);
}

HWND focusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's focus, so the window's own thread is asked. If that
    // fails or nothing has the focus, the window itself is returned.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus ? info.hwndFocus : window;
}

void pressButton(HWND box, int id)
{
    // Posted, not sent, so the watcher does not wait while the box's thread acts on the click.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

}  // namespace

BoxWatcher::Filter BoxWatcher::ofThread(DWORD threadId)
{
    return [threadId](HWND window) { return GetWindowThreadProcessId(window, nullptr) == threadId; };
}

BoxWatcher::Filter BoxWatcher::ofProcess(DWORD processId)
{
    return [processId](HWND window) {
        // Stays 0 when the window has vanished since it was listed, so that it does not match a
        // real process.
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        return owner == processId;
    };
}

// The thread starts running here. thread_ is declared last in the class so that the mutex, the
// queues and the filter exist before run uses them; keep it last.
BoxWatcher::BoxWatcher(Filter watched) : watched_(std::move(watched)), thread_([this] { run(); })
{}

BoxWatcher::~BoxWatcher()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined after the lock is released: run needs the same mutex to see stop_, and holding it
    // here would deadlock. A pass under way is finished first.
    thread_.join();
}

void BoxWatcher::answer(Answer answer, wchar_t menuKey)
{
    std::lock_guard lock(mutex_);
    answers_.push_back({answer, menuKey});
}

std::vector<SeenWindow> BoxWatcher::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

void BoxWatcher::clear()
{
    std::lock_guard lock(mutex_);
    // Queued answers and handled_ stay, so a box that is still up is not recorded again at once.
    seen_.clear();
}

bool BoxWatcher::waitForSeen(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    // Counts from the last clear and returns false when the limit passes first. Windows recorded
    // before the call count too.
    return changed_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
}

void BoxWatcher::run()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        // Built afresh in each pass, so windows that are gone drop out and a new window that gets
        // a reused handle counts as new.
        std::map<HWND, std::chrono::steady_clock::time_point> stillShown;
        const auto now = std::chrono::steady_clock::now();
        for (HWND window : topLevelWindows()) {
            const std::wstring kind = classOf(window);
            if ((kind != L"#32770" && kind != L"#32768") || !IsWindowVisible(window) || !watched_(window))
                continue;
            const auto answered = handled_.find(window);
            // A box answered at 0 s and still up at 2.9 s is left alone; at 3.1 s it is handled
            // again, which adds a second entry to seen_ and takes another queued answer.
            if (answered == handled_.end() || now - answered->second > kAnswerTime) {
                handle(window);  // new, or deaf to its answer: seen (again) and answered once more
                // The clock is read again because handle has slept since now was taken; the time
                // allowed runs from the answer.
                stillShown[window] = std::chrono::steady_clock::now();
            } else {
                stillShown[window] = answered->second;
            }
        }
        handled_ = std::move(stillShown);
        std::this_thread::sleep_for(kPollInterval);
    }
}

void BoxWatcher::handle(HWND window)
{
    std::this_thread::sleep_for(kSettleTime);
    SeenWindow seen;
    seen.className = classOf(window);
    seen.foreground = GetForegroundWindow();
    GetWindowRect(window, &seen.bounds);
    for (HWND top : topLevelWindows())
        if (watched_(top) && IsWindowVisible(top) && textOf(top) == kMainWindowCaption)
            seen.mainWindowVisible = true;
    const bool isMenu = seen.className == L"#32768";
    if (isMenu) {
        describeMenu(window, seen);
    } else {
        seen.caption = textOf(window);
        describeBox(window, seen);
    }

    // Called before the lock below is taken, since nextAnswer locks the same non-recursive mutex.
    const Queued reply = nextAnswer(seen);
    // Recorded before it is answered: the answer lets the window's thread go on, and a test reading what was seen
    // right after the box closed must find it there.
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
    }
    changed_.notify_all();
    switch (reply.answer) {
    case Answer::Ok:
        pressButton(window, IDOK);
        break;
    case Answer::Yes:
        pressButton(window, IDYES);
        break;
    case Answer::No:
        pressButton(window, IDNO);
        break;
    case Answer::Escape:
        // In a box the key goes to the control with the focus, as a typed one would; a menu gets
        // it at its own window.
        postKey(isMenu ? window : focusOf(window), VK_ESCAPE);
        break;
    case Answer::CloseBox:
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Answer::MenuKey:
        // The low byte is the virtual key and the high byte the shift state, which is dropped: 'a'
        // and 'A' both press key 0x41.
        postKey(window, LOBYTE(VkKeyScanW(reply.key)));
        break;
    }
}

BoxWatcher::Queued BoxWatcher::nextAnswer(const SeenWindow& window)
{
    std::lock_guard lock(mutex_);
    // Queued answers go out in order whatever kind of window came up, so an unexpected box uses up
    // the answer meant for the next one.
    if (!answers_.empty()) {
        const Queued next = answers_.front();
        answers_.pop_front();
        return next;
    }
    if (window.className == L"#32768")
        return {Answer::Escape, 0};
    // A box with OK and Cancel gets OK; one with only Yes and No has no IDOK and falls through to
    // No.
    for (int id : window.buttons)
        if (id == IDOK)
            return {Answer::Ok, 0};
    return {Answer::No, 0};
}

}  // namespace ruvelta::test
