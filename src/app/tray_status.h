#pragma once
// The program's icon in the notification area, and what it tells there while the desk sends by itself: a mark in its
// corner and a tooltip for what the sending is doing.

#include "app/automatic_sending.h"
#include "app/tray_icon.h"

#include <windows.h>

#include <optional>
#include <string>

namespace ruvelta {

class TrayStatus {
public:
    // The icon's events arrive at owner as callbackMessage.
    TrayStatus(HWND owner, UINT callbackMessage);

    TrayIcon& icon() { return icon_; }
    const TrayIcon& icon() const { return icon_; }

    // The job that runs: the file it sends (empty between files) and the progress the window shows.
    struct JobInHand {
        std::u16string file;
        int progress = 0;
    };
    // Shows the state of the sending by itself, and the job when one runs; only the plain icon while it is off.
    void show(const AutomaticSending& automatic, const std::optional<JobInHand>& job);

private:
    TrayIcon icon_;
};

}  // namespace ruvelta
