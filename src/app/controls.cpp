/*
 * Wraps the standard Windows controls in small classes that create the native window in their
 * constructor and then drive it with window messages. Each constructor gets its creation arguments
 * from one helper, which also hands out the control ids. Clicks come back as notification codes
 * and are passed to a stored callback if one is set, while colour requests are answered with a
 * brush and settings on the device context. The tab control keeps its pages in the same order as
 * its tabs, and places and shows them itself.
 */
#include "app/controls.h"

#include "platform/scope_exit.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

using Icon = SystemOwned<HICON, DestroyIcon>;

WindowArgs childArgs(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle = 0)
{
    WindowArgs args;
    args.className = className;
    args.parent = parent;
    args.text = text;
    args.style = style;
    args.exStyle = exStyle;
    // One counter serves all the controls made here: the first gets 100, the next 101, whatever
    // their kind or parent.
    static int nextId = 100;  // dialog keys send IDOK (1) and IDCANCEL (2); no control answers to them
    args.id = nextId++;
    return args;
}

// Loaded at the size asked for rather than stretched from another: the icons hold a picture for each scale.
Icon loadIcon(int iconId, int size)
{
    return Icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

}  // namespace

Fonts::Fonts(UINT dpi)
{
    // A negative height asks for the character height rather than the cell height. At 96 DPI, 8
    // points give 8 * 96 / 72 = 10.67, which MulDiv rounds to 11, so the height is -11; at 144 DPI
    // it is -16.
    const int height = -MulDiv(8, static_cast<int>(dpi), 72);
    // Bit 0 of the index means bold and bit 1 underlined, the same sum that Fonts::get makes: 3 is
    // both.
    for (int cut = 0; cut < 4; ++cut) {
        fonts_[cut] = Font(CreateFontW(
            height, 0, 0, 0, (cut & 1) ? FW_BOLD : FW_NORMAL, FALSE, (cut & 2) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif"));
    }
}

Label::Label(HWND parent, const std::wstring& text, DWORD style)
{
    create(childArgs(parent, WC_STATICW, text, kChild | SS_NOPREFIX | style));
}

SIZE Label::fittedSize(int width) const
{
    // A fresh device context holds the system's default font, so the label's own is selected
    // before measuring; the guard puts the old one back before the context is released.
    HDC dc = GetDC(hwnd());
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
    const ScopeExit giveBack([&] {
        SelectObject(dc, previous);
        ReleaseDC(hwnd(), dc);
    });
    const std::wstring caption = text();
    RECT bounds{0, 0, width, 0};
    // With a width the text wraps and that width is returned as given, even if the lines are
    // shorter; with 0 the text stays on one line and DT_CALCRECT sets the right edge. DT_NOPREFIX
    // matches the label's SS_NOPREFIX, so an ampersand is measured as a character.
    const UINT format = width > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &bounds, DT_CALCRECT | DT_NOPREFIX | format);
    return {width > 0 ? width : bounds.right, bounds.bottom};
}

void Label::onCommand(WORD notifyCode)
{
    if (notifyCode == STN_CLICKED && onClick_)
        onClick_();
}

HBRUSH Label::onControlColour(HDC dc)
{
    SetTextColor(dc, colour_ != CLR_INVALID ? colour_ : GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT Label::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // TRUE ends the handling of the message, so the arrow does not replace the hand.
    if (message == WM_SETCURSOR && handCursor_) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return Window::onMessage(message, wParam, lParam);
}

Button::Button(HWND parent, const std::wstring& text, DWORD style)
{
    create(childArgs(parent, WC_BUTTONW, text, kChild | WS_TABSTOP | style));
}

Button::~Button()
{
    destroy();  // before the icon it shows goes
}

void Button::setIcon(int iconId, int size)
{
    // The old icon is held until the function returns, so it is destroyed only after the button
    // has been given the new one.
    const Icon previous = std::exchange(icon_, loadIcon(iconId, size));
    SendMessageW(hwnd(), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_.get()));
}

bool Button::checked() const
{
    return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Button::setChecked(bool checked)
{
    SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Button::onCommand(WORD notifyCode)
{
    if (notifyCode == BN_CLICKED && onClick_)
        onClick_();
}

Edit::Edit(HWND parent, DWORD style)
{
    create(childArgs(parent, WC_EDITW, L"", kChild | style, WS_EX_CLIENTEDGE));
}

// Only stores the colours; they take effect the next time the box asks for them in
// onControlColour.
void Edit::setColours(COLORREF text, COLORREF background)
{
    textColour_ = text;
    backColour_ = background;
}

void Edit::appendText(const std::wstring& text)
{
    const LPARAM end = GetWindowTextLengthW(hwnd());
    // An empty selection at the end makes the replacement an insertion there; FALSE keeps it out
    // of the undo buffer.
    SendMessageW(hwnd(), EM_SETSEL, end, end);
    SendMessageW(hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(hwnd(), EM_SCROLLCARET, 0, 0);
}

HBRUSH Edit::onControlColour(HDC dc)
{
    if (textColour_ == CLR_INVALID)
        return nullptr;
    SetTextColor(dc, textColour_);
    SetBkColor(dc, backColour_);
    // Stock brushes belong to the system, so nobody has to delete the one returned.
    return static_cast<HBRUSH>(GetStockObject(backColour_ == RGB(0, 0, 0) ? BLACK_BRUSH : WHITE_BRUSH));
}

ProgressBar::ProgressBar(HWND parent)
{
    create(childArgs(parent, PROGRESS_CLASSW, L"", kChild));
    SendMessageW(hwnd(), PBM_SETRANGE32, 0, 100);
    setPosition(0);
}

void ProgressBar::setPosition(int position)
{
    SendMessageW(hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// Only remembers the icon's id: no picture is loaded until setSize gives a size.
Picture::Picture(HWND parent, int iconId) : iconId_(iconId)
{
    create(childArgs(parent, WC_STATICW, L"", kChild | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL));
}

Picture::~Picture()
{
    destroy();  // before the icon it shows goes
}

void Picture::setSize(int size)
{
    const Icon previous = std::exchange(icon_, loadIcon(iconId_, size));
    SendMessageW(hwnd(), STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_.get()));
}

TabControl::TabControl(HWND parent)
{
    create(childArgs(parent, WC_TABCONTROLW, L"", kChild | WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                     WS_EX_CONTROLPARENT));
}

void TabControl::addPage(Container& page, const std::wstring& caption)
{
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    // The tab goes in at the index its page is about to take in pages_; showSelected relies on the
    // two matching. The page is kept by pointer and not owned, so it must outlive its use here.
    SendMessageW(hwnd(), TCM_INSERTITEMW, pages_.size(), reinterpret_cast<LPARAM>(&item));
    pages_.push_back(&page);
    placePages();
    showSelected();
}

void TabControl::select(int index)
{
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages have to be switched here.
    SendMessageW(hwnd(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    showSelected();
}

int TabControl::selected() const
{
    // Gives -1 when no tab is selected, and showSelected then hides the pages.
    return static_cast<int>(SendMessageW(hwnd(), TCM_GETCURSEL, 0, 0));
}

LRESULT TabControl::onNotify(const NMHDR& header)
{
    if (header.code == TCN_SELCHANGE)
        showSelected();
    return 0;
}

LRESULT TabControl::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The control takes its new size or font first, because the display area worked out in
    // placePages depends on both; a taller font makes taller tabs.
    const LRESULT result = Window::onMessage(message, wParam, lParam);
    if (message == WM_SIZE || message == WM_SETFONT)
        placePages();
    return result;
}

void TabControl::placePages()
{
    RECT area;
    GetClientRect(hwnd(), &area);
    // FALSE turns the control's whole rectangle into the area left under the tabs.
    SendMessageW(hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (Container* page : pages_)
        page->setBounds(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

void TabControl::showSelected()
{
    const int current = selected();
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(static_cast<int>(i) == current);
}

Panel::Panel(HWND parent, bool visible)
{
    // WS_VISIBLE is left out here and added only on request, so a hidden panel never flashes up;
    // WS_EX_CONTROLPARENT lets the Tab key reach the controls inside.
    WindowArgs args =
        childArgs(parent, nullptr, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT);
    if (visible)
        args.style |= WS_VISIBLE;
    create(args);
}

}  // namespace ruvelta
