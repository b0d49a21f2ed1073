#pragma once
// A popup menu opened at a screen position, which answers with the chosen item.

#include "platform/system_owned_win.h"

#include <windows.h>

#include <string>

namespace ruvelta {

class PopupMenu {
public:
    PopupMenu();

    HMENU handle() const { return menu_.get(); }
    void add(UINT id, const std::wstring& caption);
    void setChecked(UINT id, bool checked);
    // Opens the menu at a screen position and waits; returns the chosen item's id, 0 when none was chosen.
    UINT track(HWND owner, POINT at) const;

private:
    SystemOwned<HMENU, DestroyMenu> menu_;
};

}  // namespace ruvelta
