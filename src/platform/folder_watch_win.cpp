#include "platform/folder_watch_win.h"

#include "platform/wide_text_win.h"

namespace ruvelta {

namespace {

// Holds nothing when the system gives no notifications for the folder.
SystemOwned<HANDLE, FindCloseChangeNotification> askForChanges(const std::u16string& folder)
{
    const HANDLE change = FindFirstChangeNotificationW(
        asWide(folder), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (change == INVALID_HANDLE_VALUE)
        return {};
    return SystemOwned<HANDLE, FindCloseChangeNotification>(change);
}

}  // namespace

FolderWatch::FolderWatch(const std::u16string& folder, std::function<void()> changed)
    : folder_(folder),
      changed_(std::move(changed))
{
    change_ = askForChanges(folder_);
    if (!change_.valid())
        return;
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

// Asked anew before the caller looks at the folder, so that nothing after its look goes untold.
void FolderWatch::rearm()
{
    if (!called_.exchange(false))
        return;
    change_ = askForChanges(folder_);
    SetEvent(rearmed_.get());
}

// A file being written changes many times a second; one call back stands for all of them until it was dealt with.
// Meanwhile nothing is asked of the system: under Wine its server would otherwise take every change.
void FolderWatch::watch()
{
    const HANDLE rearmedOrStop[] = {rearmed_.get(), stop_.get()};
    for (;;) {
        const HANDLE changeOrStop[] = {change_.get(), stop_.get()};
        if (WaitForMultipleObjects(2, changeOrStop, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        change_.reset();
        called_ = true;
        changed_();
        if (WaitForMultipleObjects(2, rearmedOrStop, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        if (!change_.valid())
            return;  // the folder is gone: the slow look still sees what comes of it
    }
}

}  // namespace ruvelta
