#pragma once
// The main window's controls as made from its layout: each is reached by its ControlId, in the class its kind
// makes, and they follow the window to a display of another scale together.

#include "app/controls.h"
#include "app/main_window_layout.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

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

private:
    std::unique_ptr<Fonts> fonts_;
    std::array<std::unique_ptr<Window>, kMainWindowLayout.size()> controls_;
};

}  // namespace ruvelta
