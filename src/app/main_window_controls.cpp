/*
 * Turns the rows of kMainWindowLayout into live controls and then works them as a group. create()
 * walks the rows in order and stores each control at its id's index, which is where later rows
 * find their parent. scale() and arrange() walk the same rows again for a new dpi, the first for
 * fonts and pictures, the second for positions. The keyboard functions work from tabStops(), read
 * afresh on each call because visibility and enabling change. create() has to run before the rest,
 * since they dereference the stored pointers.
 */
#include "app/main_window_controls.h"

#include "app/resources/resource_ids.h"
#include "platform/error.h"
#include "platform/wide_text_win.h"

#include <algorithm>
#include <utility>

namespace ruvelta {

namespace {

using K = ControlKind;

// Centred is tested first and so wins over WordWrap; a row with neither flag stays on one line.
std::unique_ptr<Window> makeLabel(const ControlSpec& row, HWND parent)
{
    DWORD style = SS_LEFT;
    if (row.style & Centred)
        style = SS_CENTER | SS_CENTERIMAGE;
    else if (!(row.style & WordWrap))
        style = SS_LEFTNOWORDWRAP;
    // A static control reports clicks to its parent only with SS_NOTIFY.
    if (row.style & Link)
        style |= SS_NOTIFY;
    auto label = std::make_unique<Label>(parent, row.text, style);
    label->colour_ = row.colour;
    label->handCursor_ = (row.style & Link) != 0;
    return label;
}

std::unique_ptr<Window> makeEdit(const ControlSpec& row, HWND parent)
{
    if (row.kind == K::Memo) {
        auto memo = std::make_unique<Edit>(
            parent,
            ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL | WS_HSCROLL | WS_VSCROLL);
        memo->setColours(RGB(255, 255, 0), RGB(0, 0, 0));
        SendMessageW(memo->hwnd(), EM_SETLIMITTEXT, 0, 0);  // as much as the control can hold
        return memo;
    }
    auto edit = std::make_unique<Edit>(parent, ES_AUTOHSCROLL | WS_TABSTOP | ((row.style & Masked) ? ES_PASSWORD : 0));
    // Themed edit boxes would otherwise draw their own dot for ES_PASSWORD.
    if (row.style & Masked)
        SendMessageW(edit->hwnd(), EM_SETPASSWORDCHAR, L'*', 0);
    return edit;
}

// create() uses the result without a test, so a new ControlKind needs its own case here.
std::unique_ptr<Window> makeWindow(const ControlSpec& row, HWND parent)
{
    switch (row.kind) {
    case K::Panel:
    case K::Page: {
        auto panel = std::make_unique<Panel>(parent, row.kind == K::Panel);
        panel->padding_ = row.padding;
        return panel;
    }
    case K::Tabs:
        return std::make_unique<TabControl>(parent);
    case K::Label:
        return makeLabel(row, parent);
    case K::Edit:
    case K::Memo:
        return makeEdit(row, parent);
    case K::Button:
        return std::make_unique<Button>(parent, row.text, BS_PUSHBUTTON);
    case K::CheckBox:
        return std::make_unique<Button>(parent, row.text, BS_AUTOCHECKBOX);
    case K::ProgressBar:
        return std::make_unique<ProgressBar>(parent);
    case K::Picture:
        return std::make_unique<Picture>(parent, IDI_RUVELTA);
    }
    return nullptr;
}

// Gives a control its font and its pictures for a display of dpi.
void scaleControl(const ControlSpec& row, Window& control, const Fonts& fonts, UINT dpi)
{
    control.setFont(fonts.get((row.style & Bold) != 0, (row.style & Underline) != 0));
    // Sizes come from the row's 96-DPI units: a picture 32 wide becomes 48 pixels at 144 dpi.
    if (row.kind == K::Picture)
        static_cast<Picture&>(control).setSize(scaledToDpi(row.place.width, dpi));
    else if (row.style & CloseGlyph)
        static_cast<Button&>(control).setIcon(IDI_CLOSE_GLYPH, scaledToDpi(16, dpi));
}

void focusStop(HWND stop)
{
    SetFocus(stop);
    // Only controls that say they understand EM_SETSEL get it; buttons do not.
    if (SendMessageW(stop, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(stop, EM_SETSEL, 0, -1);  // a box reached by the keyboard has its text selected
}

}  // namespace

void MainWindowControls::create(Container& window, UINT dpi)
{
    // The tab and progress classes must be registered before the loop makes windows of them.
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    fonts_ = std::make_unique<Fonts>(dpi);
    // Carries the latest label's text to the next box: Label1 comes just before edHost, so edHost
    // is announced as "Nombre de host". A label put between the two would take its place.
    const wchar_t* lastLabel = L"";
    for (const ControlSpec& row : kMainWindowLayout) {
        Window& parent = row.parent ? (*this)[*row.parent] : window;
        std::unique_ptr<Window> control = makeWindow(row, parent.hwnd());
        control->placement_ = row.place;
        scaleControl(row, *control, *fonts_, dpi);
        if (holdsControls(row.kind))
            static_cast<Container&>(*control).setDpi(dpi);
        // A box is announced by the label before it, as dialogs name their boxes.
        if (row.accessibleName)
            control->setAccessibleName(row.accessibleName);
        else if (row.kind == K::Edit)
            control->setAccessibleName(lastLabel);
        if (row.kind == K::Label)
            lastLabel = row.text;
        // The layout holds a page on a tab strip, anything else on a panel or a page.
        if (row.kind == K::Page)
            static_cast<TabControl&>(parent).addPage(static_cast<Container&>(*control), row.text);
        else
            static_cast<Container&>(parent).add(*control);
        // Moving the pointer leaves the control itself where it is, so the reference its parent
        // was given above still holds.
        controls_[static_cast<std::size_t>(row.id)] = std::move(control);
    }
}

Window* MainWindowControls::find(std::wstring_view name) const
{
    for (const ControlSpec& row : kMainWindowLayout)
        if (name == row.name)
            return &(*this)[row.id];
    return nullptr;
}

// Returns the stored function itself, so that the caller can assign to it. Kinds other than
// buttons, check boxes and labels throw.
std::function<void()>& MainWindowControls::onClick(ControlId id) const
{
    switch (layoutRow(id).kind) {
    case K::Button:
    case K::CheckBox:
        return static_cast<Button&>((*this)[id]).onClick_;
    case K::Label:
        return static_cast<Label&>((*this)[id]).onClick_;
    default:
        throw Error(u"The control " + utf16(layoutRow(id).name) + u" takes no clicks");
    }
}

void MainWindowControls::scale(UINT dpi)
{
    // Built beside the old set, which controls go on using until the loop reaches them.
    auto fonts = std::make_unique<Fonts>(dpi);
    for (const ControlSpec& row : kMainWindowLayout)
        scaleControl(row, (*this)[row.id], *fonts, dpi);
    fonts_ = std::move(fonts);  // no control uses the earlier cuts any more
}

void MainWindowControls::arrange(UINT dpi)
{
    // Parents come before their children in the rows, so a container has its new size before those
    // inside it are arranged.
    for (const ControlSpec& row : kMainWindowLayout) {
        if (holdsControls(row.kind)) {
            auto& container = static_cast<Container&>((*this)[row.id]);
            container.setDpi(dpi);
            container.arrange();
        }
    }
}

// In the layout's order, the tab strips included (the dialog manager would only look inside them).
std::vector<HWND> MainWindowControls::tabStops() const
{
    std::vector<HWND> stops;
    for (const ControlSpec& row : kMainWindowLayout) {
        HWND stop = (*this)[row.id].hwnd();
        // IsWindowVisible also looks at the ancestors, so a control inside a hidden page drops
        // out.
        if ((GetWindowLongW(stop, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(stop) && IsWindowEnabled(stop))
            stops.push_back(stop);
    }
    return stops;
}

void MainWindowControls::moveFocus(bool forward)
{
    const std::vector<HWND> stops = tabStops();
    if (stops.empty())
        return;
    const auto at = std::find(stops.begin(), stops.end(), GetFocus());
    const size_t here = static_cast<size_t>(at - stops.begin());
    // Adding size - 1 steps back without going below zero: with five stops, back from 0 gives (0 +
    // 4) % 5 = 4, and forward from 4 gives 0. When the focus is on no stop, either direction goes
    // to the first.
    focusStop(stops[at == stops.end() ? 0 : (here + (forward ? 1 : stops.size() - 1)) % stops.size()]);
}

void MainWindowControls::cyclePages(bool forward)
{
    auto& pages = get<ControlId::PageControl1>();
    const int count = pages.count();
    pages.select((pages.selected() + (forward ? 1 : count - 1)) % count);
    // Read after the select, because the stops depend on the page now showing.
    const std::vector<HWND> stops = tabStops();  // the page control's strip, then the page's first control
    focusStop(stops.size() > 1 ? stops[1] : pages.hwnd());
}

// onActivate() turns to this when the control that had the focus is unknown or hidden, and to the
// window itself on nullptr.
HWND MainWindowControls::firstTabStop() const
{
    const std::vector<HWND> stops = tabStops();
    return stops.empty() ? nullptr : stops.front();
}

}  // namespace ruvelta
