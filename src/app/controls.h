#pragma once
// The standard controls the main window is made of, each a small class over Window.

#include "app/window_base.h"
#include "platform/system_owned_win.h"

#include <functional>
#include <string>
#include <vector>

namespace ruvelta {

// 8-point "MS Sans Serif" in its four cuts, for a display of a given DPI.
class Fonts {
public:
    explicit Fonts(UINT dpi);

    HFONT get(bool bold, bool underline) const { return fonts_[(bold ? 1 : 0) + (underline ? 2 : 0)].get(); }

private:
    using Font = SystemOwned<HFONT, DeleteObject>;
    Font fonts_[4];
};

// A static text. Without a colour of its own it draws in the system's text colour.
class Label : public Window {
public:
    // style: SS_LEFT, SS_CENTER... plus SS_NOTIFY for a clickable label.
    Label(HWND parent, const std::wstring& text, DWORD style);

    COLORREF colour_ = CLR_INVALID;
    bool handCursor_ = false;
    std::function<void()> onClick_;

    // One line's width when no width is given; the height the text needs in that width.
    SIZE fittedSize(int width) const override;
    void onCommand(WORD notifyCode) override;
    HBRUSH onControlColour(HDC dc) override;

protected:
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class Button : public Window {
public:
    Button(HWND parent, const std::wstring& text, DWORD style);
    ~Button() override;

    std::function<void()> onClick_;
    // Shows an icon of the program's resources beside the caption, size pixels square.
    void setIcon(int iconId, int size);
    // A check box's mark.
    bool checked() const;
    void setChecked(bool checked);

    void onCommand(WORD notifyCode) override;

private:
    SystemOwned<HICON, DestroyIcon> icon_;
};

// A text box: one-line, masked, or the read-only multi-line log.
class Edit : public Window {
public:
    Edit(HWND parent, DWORD style);

    void setColours(COLORREF text, COLORREF background);  // background black or white (stock brushes)
    // Adds text at the end, moves the caret there and scrolls it into view.
    void appendText(const std::wstring& text);

    HBRUSH onControlColour(HDC dc) override;

private:
    COLORREF textColour_ = CLR_INVALID;
    COLORREF backColour_ = CLR_INVALID;
};

class ProgressBar : public Window {
public:
    explicit ProgressBar(HWND parent);
    void setPosition(int position);  // 0..100
};

// An icon of the program's resources, drawn at the size it is given, centred in the control.
class Picture : public Window {
public:
    Picture(HWND parent, int iconId);
    ~Picture() override;

    void setSize(int size);

private:
    int iconId_;
    SystemOwned<HICON, DestroyIcon> icon_;
};

// A tab strip whose pages are containers laid over its display area; the selected one shows.
class TabControl : public Window {
public:
    explicit TabControl(HWND parent);

    void addPage(Container& page, const std::wstring& caption);
    void select(int index);
    int selected() const;
    int count() const { return static_cast<int>(pages_.size()); }

    LRESULT onNotify(const NMHDR& header) override;

protected:
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void placePages();
    void showSelected();

    std::vector<Container*> pages_;
};

// A container child window: a panel, or a page of a tab control.
class Panel : public Container {
public:
    Panel(HWND parent, bool visible);
};

}  // namespace ruvelta
