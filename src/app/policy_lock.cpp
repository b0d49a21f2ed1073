#include "app/policy_lock.h"

#include "app/controls.h"

namespace ruvelta {

PolicyLock::PolicyLock(Window& control, Window& note) : control_(control), note_(note)
{
    note_.setVisible(false);
}

void PolicyLock::set(bool locked)
{
    locked_ = locked;
    if (dynamic_cast<Edit*>(&control_))
        SendMessageW(control_.hwnd(), EM_SETREADONLY, locked, 0);
    else
        EnableWindow(control_.hwnd(), !locked);
    note_.setVisible(locked);
}

}  // namespace ruvelta
