#pragma once
// Windows only. Tells when the files of a folder change (one added, removed, renamed, written or grown) through the
// system's change notifications, on a thread of its own that does nothing but wait. Notifications can be missed
// (a network folder, Wine): whoever relies on them also looks now and then.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/system_owned_win.h"
#include "platform/windows_handle_win.h"

#include <windows.h>

namespace ruvelta {

class FolderWatch {
public:
    // changed is called on the watch's thread, at most once per burst of changes until rearm(): it should only post
    // a message. When the system gives no notifications for the folder, active() is false and nothing is called.
    FolderWatch(const std::u16string& folder, std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False also once the system stopped telling (the folder went, a network folder reconnected): the watch is then
    // made anew.
    bool active() const { return watching_; }
    // To be called just before the folder is looked at after a call back: changes from now on are called back again.
    // Nothing when none was called.
    void rearm();

private:
    void watch();

    std::u16string folder_;
    std::function<void()> changed_;
    SystemOwned<HANDLE, FindCloseChangeNotification> change_;  // none from a call back until rearm()
    std::atomic<bool> watching_ = false;
    std::atomic<bool> called_ = false;
    WindowsHandle stop_;
    WindowsHandle rearmed_;
    std::thread thread_;
};

}  // namespace ruvelta
