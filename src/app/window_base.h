#pragma once
// A thin object layer over Win32 windows: every window, whether of our own class or a standard control, routes its
// messages to a C++ object; containers pass their children's notifications back to the child they are about and
// lay their children out by docking or at fixed places.

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ruvelta {

enum class Dock { None, Top, Bottom, Left, Right, Fill };

// Where a window sits in its container, in units of a 96-DPI display: docked to an edge (height for top and bottom,
// width for left and right), filling what the docked ones leave, or at a fixed place.
struct Placement {
    Dock dock = Dock::None;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kDesignDpi = 96;

// A length given for a 96-DPI display, on a display of dpi.
inline int scaledToDpi(int length, UINT dpi)
{
    return MulDiv(length, static_cast<int>(dpi), kDesignDpi);
}

struct WindowArgs {
    const wchar_t* className = nullptr;  // nullptr: the program's own window class
    HWND parent = nullptr;               // parent of a child window, owner of a top-level one
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT bounds{};
    int id = 0;
};

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    HWND hwnd() const { return hwnd_; }
    static Window* fromHandle(HWND hwnd);

    std::wstring text() const;
    void setText(const std::wstring& text);
    void setFont(HFONT font);
    void setBounds(int left, int top, int width, int height);
    void setVisible(bool visible);
    void destroy();
    // What screen readers announce for the window instead of its text.
    void setAccessibleName(std::wstring name) { accessibleName_ = std::move(name); }

    Placement placement_;

    // What a container passes on about this window.
    virtual void onCommand(WORD /*notifyCode*/) {}
    virtual LRESULT onNotify(const NMHDR& /*header*/) { return 0; }
    // Sets the colours of a control about to be drawn; nullptr keeps the system's.
    virtual HBRUSH onControlColour(HDC /*dc*/) { return nullptr; }
    // The size, in pixels, that a window placed without a width or height needs within width (0: no limit).
    virtual SIZE fittedSize(int /*width*/) const { return {}; }

protected:
    // Creates the window; an error of the system becomes an Error.
    void create(const WindowArgs& args);
    virtual LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT callDefault(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK classProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
    void attach(HWND hwnd);
    void detach();
    LRESULT route(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    bool subclassed_ = false;
    std::wstring accessibleName_;
};

// A window of the program's own class that holds controls: it lays them out for its display's scale when it is
// sized, and passes their notifications and colour requests on to them.
class Container : public Window {
public:
    int padding_ = 0;  // margin kept free inside the edges, in 96-DPI units

    void create(const WindowArgs& args) { Window::create(args); }
    void add(Window& child);  // in layout order
    void arrange();
    // The scale its display has, which the window it belongs to keeps up to date.
    void setDpi(UINT dpi) { dpi_ = dpi; }
    UINT dpi() const { return dpi_; }

protected:
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT onChildCommand(WPARAM wParam, LPARAM lParam);
    LRESULT onChildNotify(LPARAM lParam);
    LRESULT onChildColour(UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<Window*> children_;
    UINT dpi_ = kDesignDpi;
};

// Handles the messages already waiting in this thread's queue, only those of the PM_QS_* kinds in filter when one
// is given; a WM_QUIT stays for the message loop.
void dispatchWaitingMessages(UINT filter = 0);

// Runs the thread's message loop until WM_QUIT and returns its code; handleKey takes the messages it handles (the
// dialog keys) before they are dispatched.
int runMessageLoop(const std::function<bool(MSG&)>& handleKey);

}  // namespace ruvelta
