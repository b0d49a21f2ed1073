#include "platform/folder_watch_win.h"

#include "platform/wide_text_win.h"

namespace ruvelta {

FolderWatch::FolderWatch(const std::u16string& folder, std::function<void()> changed) : changed_(std::move(changed))
{
    const HANDLE change = FindFirstChangeNotificationW(
        asWide(folder), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (change == INVALID_HANDLE_VALUE)
        return;
    change_ = decltype(change_)(change);
    stop_ = WindowsHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    rearmed_ = WindowsHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!stop_.valid() || !rearmed_.valid()) {
        change_.reset();
        return;
    }
    watching_ = true;
    thread_ = std::thread([this] {
        watch();
        watching_ = false;
    });
}

FolderWatch::~FolderWatch()
{
    if (thread_.joinable()) {
        SetEvent(stop_.get());
        thread_.join();
    }
}

void FolderWatch::rearm()
{
    if (rearmed_.valid())
        SetEvent(rearmed_.get());
}

// A file being written changes many times a second; one call back stands for all of them until it was dealt with.
void FolderWatch::watch()
{
    const HANDLE changeOrStop[] = {change_.get(), stop_.get()};
    const HANDLE rearmedOrStop[] = {rearmed_.get(), stop_.get()};
    for (;;) {
        if (WaitForMultipleObjects(2, changeOrStop, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        changed_();
        if (WaitForMultipleObjects(2, rearmedOrStop, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        if (!FindNextChangeNotification(change_.get()))
            return;  // the folder is gone: the slow look still sees what comes of it
    }
}

}  // namespace ruvelta
