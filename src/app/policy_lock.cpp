#include "app/policy_lock.h"

#include "app/controls.h"

namespace ruvelta {

PolicyLock::PolicyLock(Edit& box, Label& note) : PolicyLock(box, note, true)
{}

PolicyLock::PolicyLock(Button& button, Label& note) : PolicyLock(button, note, false)
{}

PolicyLock::PolicyLock(Window& control, Window& note, bool readOnlyWhenLocked)
    : control_(control),
      note_(note),
      readOnlyWhenLocked_(readOnlyWhenLocked)
{
    note_.setVisible(false);
}

void PolicyLock::set(bool locked)
{
    locked_ = locked;
    if (readOnlyWhenLocked_)
        SendMessageW(control_.hwnd(), EM_SETREADONLY, locked, 0);
    else
        EnableWindow(control_.hwnd(), !locked);
    note_.setVisible(locked);
}

}  // namespace ruvelta
