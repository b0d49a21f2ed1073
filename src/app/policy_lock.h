#pragma once
// A box or check box whose setting an administrator fixed: it keeps showing the setting, cannot change it, and a
// note beside it says who fixed it.

#include "app/window_base.h"

namespace ruvelta {

inline constexpr wchar_t kSetByAdministrator[] = L"Fijado por el administrador";

class Button;
class Edit;
class Label;

class PolicyLock {
public:
    // The note starts hidden: nothing is fixed until set(true). A text box turns read-only when locked, so that its
    // text can still be selected and copied; a button or check box is disabled.
    PolicyLock(Edit& box, Label& note);
    PolicyLock(Button& button, Label& note);

    void set(bool locked);
    bool locked() const { return locked_; }

private:
    PolicyLock(Window& control, Window& note, bool readOnlyWhenLocked);

    Window& control_;
    Window& note_;
    bool readOnlyWhenLocked_;
    bool locked_ = false;
};

}  // namespace ruvelta
