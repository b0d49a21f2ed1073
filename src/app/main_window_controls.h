#pragma once
// The main window's controls as made from its layout: each is reached by its ControlId, in the class its kind
// makes; they follow the window to a display of another scale together, and the keyboard goes through them in the
// layout's order.

#include "app/controls.h"
#include "app/main_window_layout.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ruvelta {

class MainWindowControls {
public:
    // Makes every control of the layout in the window, in the layout's order, for a display of dpi.
    void create(Container& window, UINT dpi);

    template <ControlId id>
    ControlClass<id>& get() const
    {
        return static_cast<ControlClass<id>&>(operator[](id));
    }
    Window& operator[](ControlId id) const { return *controls_[static_cast<std::size_t>(id)]; }
    // A control by the desk's name for it ("edHost", "Memo1"...); nullptr when there is none.
    Window* find(std::wstring_view name) const;
    // What a click on a button, a check box or a clickable label calls.
    std::function<void()>& onClick(ControlId id) const;

    // Gives every control its font and pictures for a display of dpi.
    void scale(UINT dpi);
    // Lays out every panel and page again for a display of dpi, outside in.
    void arrange(UINT dpi);

    // Tab and Shift+Tab: the focus to the next (or previous) control that takes it, the tab strips included.
    void moveFocus(bool forward);
    // Ctrl+Tab and Ctrl+Shift+Tab: the next (or previous) page of the window's page control, with the focus on its
    // first control.
    void cyclePages(bool forward);
    // The first control that takes the focus now; nullptr when none does.
    HWND firstTabStop() const;

private:
    // In the layout's order, the tab strips included (the dialog manager would only look inside them).
    std::vector<HWND> tabStops() const;

    std::unique_ptr<Fonts> fonts_;
    std::array<std::unique_ptr<Window>, kMainWindowLayout.size()> controls_;
};

}  // namespace ruvelta
