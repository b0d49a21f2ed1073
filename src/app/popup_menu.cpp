#include "app/popup_menu.h"

namespace ruvelta {

PopupMenu::PopupMenu() : menu_(CreatePopupMenu())
{}

void PopupMenu::add(UINT id, const std::wstring& caption)
{
    AppendMenuW(menu_.get(), MF_STRING, id, caption.c_str());
}

void PopupMenu::setChecked(UINT id, bool checked)
{
    CheckMenuItem(menu_.get(), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

UINT PopupMenu::track(HWND owner, POINT at) const
{
    const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN;
    return static_cast<UINT>(TrackPopupMenuEx(menu_.get(), flags, at.x, at.y, owner, nullptr));
}

}  // namespace ruvelta
