#pragma once
// A box or check box whose setting an administrator fixed: it keeps showing the setting, cannot change it, and a
// note beside it says who fixed it.

#include "app/window_base.h"

namespace ruvelta {

inline constexpr wchar_t kSetByAdministrator[] = L"Fijado por el administrador";

class PolicyLock {
public:
    // The note starts hidden: nothing is fixed until set(true).
    PolicyLock(Window& control, Window& note);

    // A text box turns read-only, so that its text can still be selected and copied; any other control is disabled.
    void set(bool locked);
    bool locked() const { return locked_; }

private:
    Window& control_;
    Window& note_;
    bool locked_ = false;
};

}  // namespace ruvelta
