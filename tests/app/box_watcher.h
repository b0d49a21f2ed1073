#pragma once
// Watches for message boxes and popup menus while a test drives the program, records what each showed and answers
// it, so that no modal loop blocks the test.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {

struct SeenWindow {
    std::wstring className;  // "#32770" a message box, "#32768" a popup menu
    std::wstring caption;
    std::wstring text;         // a box's message
    std::vector<int> buttons;  // ids of a box's buttons, in window order
    int defaultButton = 0;
    bool hasIcon = false;
    RECT bounds{};
    bool mainWindowVisible = false;  // whether a watched main window was visible when it came up
    HWND foreground = nullptr;
    std::vector<std::wstring> menuItems;  // a menu's item captions
};

enum class Answer { Ok, Yes, No, Escape, CloseBox, MenuKey };

class BoxWatcher {
public:
    using Filter = std::function<bool(HWND)>;
    static Filter ofThread(DWORD threadId);
    static Filter ofProcess(DWORD processId);

    explicit BoxWatcher(Filter watched);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // The answer for the next box or menu, in order; without one a box gets OK (or No), a menu Escape.
    void answer(Answer answer, wchar_t menuKey = 0);
    std::vector<SeenWindow> seen() const;
    void clear();
    // Waits until count boxes or menus have been seen and answered.
    bool waitForSeen(size_t count, std::chrono::milliseconds limit) const;

private:
    struct Queued {
        Answer answer;
        wchar_t key;
    };

    void run();
    void handle(HWND window);
    Queued nextAnswer(const SeenWindow& window);

    Filter watched_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Queued> answers_;
    std::vector<SeenWindow> seen_;
    std::map<HWND, std::chrono::steady_clock::time_point> handled_;  // answered, still shown
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ruvelta::test
