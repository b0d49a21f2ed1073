/*
 * Ties each Win32 window to its C++ object through a window property, so that a message finds the
 * object by handle. Windows of the program's class enter through classProc, standard controls
 * through subclassProc; both go on to route, which calls the virtual onMessage and lets go of the
 * handle at WM_NCDESTROY. A Container answers its children's notifications by looking up the
 * child's object in the same way, and lays the children out when it is sized. The message
 * functions at the end feed the thread's windows.
 */
#include "app/window_base.h"

#include "app/accessible_name.h"
#include "app/message_boxes.h"
#include "app/resources/resource_ids.h"
#include "platform/error.h"
#include "platform/wide_text_win.h"

#include <exception>

namespace ruvelta {

namespace {

constexpr wchar_t kOwnClassName[] = L"RuveltaWindow";
constexpr wchar_t kObjectProperty[] = L"RuveltaWindowObject";
constexpr UINT_PTR kSubclassId = 1;

const wchar_t* ownWindowClass(WNDPROC procedure)
{
    // Registration runs once, at the first call; the procedure passed by later calls is not used.
    static const ATOM registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_RUVELTA));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // The system expects a colour index plus one here, so that index 0 differs from no brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kOwnClassName;
        return RegisterClassExW(&windowClass);
    }();
    if (registered == 0)
        throw Error(u"Cannot register the window class");
    return kOwnClassName;
}

}  // namespace

Window::~Window()
{
    // The derived part is already gone, so messages of this destruction reach Window::onMessage
    // and no override. A class that must see its own WM_DESTROY has to call destroy() earlier.
    destroy();
}

Window* Window::fromHandle(HWND hwnd)
{
    return hwnd ? static_cast<Window*>(GetPropW(hwnd, kObjectProperty)) : nullptr;
}

std::wstring Window::text() const
{
    // The extra character is room for the terminator; the count GetWindowTextW returns leaves it
    // out again.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Window::setText(const std::wstring& text)
{
    SetWindowTextW(hwnd_, text.c_str());
}

void Window::setFont(HFONT font)
{
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void Window::setBounds(int left, int top, int width, int height)
{
    // SWP_NOZORDER makes the null second argument ignored, so layout never changes which window
    // lies on top.
    SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::setVisible(bool visible)
{
    ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

void Window::destroy()
{
    // The handle is null once detached, so calling again, or after the parent took this window
    // down with it, does nothing.
    if (hwnd_)
        DestroyWindow(hwnd_);  // WM_NCDESTROY detaches the object
}

void Window::create(const WindowArgs& args)
{
    const bool ownClass = args.className == nullptr;
    const RECT& b = args.bounds;
    // For the own class, this travels as the creation parameter and classProc attaches it during
    // the call. A standard control is attached only afterwards, so its object does not see the
    // creation messages.
    HWND hwnd = CreateWindowExW(args.exStyle, ownClass ? ownWindowClass(classProc) : args.className, args.text.c_str(),
                                args.style, b.left, b.top, b.right - b.left, b.bottom - b.top, args.parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), GetModuleHandleW(nullptr),
                                ownClass ? this : nullptr);
    if (!hwnd)
        throw Error(u"Cannot create window (error " + utf16(std::to_wstring(GetLastError())) + u")");
    if (!ownClass) {
        // Attached before subclassing, so that subclassProc finds the object from its first
        // message.
        attach(hwnd);
        subclassed_ = SetWindowSubclass(hwnd, subclassProc, kSubclassId, 0);
    }
}

LRESULT Window::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the low 32 bits carry the object id. Cut to a LONG, both 0x00000000FFFFFFFC and
    // 0xFFFFFFFFFFFFFFFC become -4, which is OBJID_CLIENT.
    const bool askedForClient = static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT;
    if (message == WM_GETOBJECT && askedForClient && !accessibleName_.empty())
        if (const LRESULT named = accessibleObjectNamed(hwnd_, wParam, accessibleName_))
            return named;
    return callDefault(message, wParam, lParam);
}

LRESULT Window::callDefault(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed control must go on to its own procedure: DefWindowProcW would skip all that
    // makes it a control.
    return subclassed_ ? DefSubclassProc(hwnd_, message, wParam, lParam)
                       : DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::classProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Attaching first lets the object receive WM_NCCREATE itself. Messages that come still
    // earlier, such as WM_GETMINMAXINFO, find no object and get the default handling.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->attach(hwnd);
    }
    Window* self = fromHandle(hwnd);
    return self ? self->route(message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Window::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    Window* self = fromHandle(hwnd);
    return self ? self->route(message, wParam, lParam) : DefSubclassProc(hwnd, message, wParam, lParam);
}

void Window::attach(HWND hwnd)
{
    hwnd_ = hwnd;
    SetPropW(hwnd, kObjectProperty, this);
}

void Window::detach()
{
    // Both removals need the handle, so it is cleared last.
    if (subclassed_)
        RemoveWindowSubclass(hwnd_, subclassProc, kSubclassId);
    RemovePropW(hwnd_, kObjectProperty);
    hwnd_ = nullptr;
    subclassed_ = false;
}

// An error escaping a handler is shown in the error box; the program then goes on waiting for input.
LRESULT Window::route(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // No exception may leave through the system's code that called the window procedure; a failed
    // message answers 0.
    try {
        result = onMessage(message, wParam, lParam);
    } catch (...) {
        showError(GetAncestor(hwnd_, GA_ROOT), std::current_exception());
    }
    // Detached after the handler, because the default handling of this last message still needs
    // hwnd_ and subclassed_. For the same reason onMessage must not delete the object here.
    if (message == WM_NCDESTROY)
        detach();
    return result;
}

void Container::add(Window& child)
{
    // Only the pointer is kept and nothing takes it out again: the child must live as long as the
    // container may be arranged.
    children_.push_back(&child);
}

// Docked children take their edges in the order top, bottom, left, right (each edge in adding order); the filling
// ones share what is left. A child at a fixed place without a width or height gets the size its content needs.
void Container::arrange()
{
    const UINT scale = dpi();
    const auto px = [scale](int length) { return scaledToDpi(length, scale); };
    RECT area;
    GetClientRect(hwnd(), &area);
    InflateRect(&area, -px(padding_), -px(padding_));
    // Each docked child shrinks the area for the next. In 800 by 600 pixels at 144 DPI without
    // padding, a top child of height 40 takes 60 pixels, a left one of width 200 takes 300, and
    // 500 by 540 remain.
    for (Dock edge : {Dock::Top, Dock::Bottom, Dock::Left, Dock::Right}) {
        for (Window* child : children_) {
            const Placement& p = child->placement_;
            if (p.dock != edge)
                continue;
            const int width = area.right - area.left;
            const int height = area.bottom - area.top;
            switch (edge) {
            case Dock::Top:
                child->setBounds(area.left, area.top, width, px(p.height));
                area.top += px(p.height);
                break;
            case Dock::Bottom:
                child->setBounds(area.left, area.bottom - px(p.height), width, px(p.height));
                area.bottom -= px(p.height);
                break;
            case Dock::Left:
                child->setBounds(area.left, area.top, px(p.width), height);
                area.left += px(p.width);
                break;
            // Only Dock::Right gets here, since the list above holds just the four edges.
            default:
                child->setBounds(area.right - px(p.width), area.top, px(p.width), height);
                area.right -= px(p.width);
                break;
            }
        }
    }
    for (Window* child : children_) {
        const Placement& p = child->placement_;
        if (p.dock == Dock::Fill) {
            // Filling children are not placed side by side: each gets this same whole rectangle.
            child->setBounds(area.left, area.top, area.right - area.left, area.bottom - area.top);
        } else if (p.dock == Dock::None) {
            // Fixed places count from the client corner, without the padding. A class that does
            // not override fittedSize gets 0 for a missing width or height.
            const SIZE fitted = child->fittedSize(px(p.width));
            child->setBounds(px(p.left), px(p.top), p.width > 0 ? px(p.width) : fitted.cx,
                             p.height > 0 ? px(p.height) : fitted.cy);
        }
    }
}

LRESULT Container::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        return onChildCommand(wParam, lParam);
    case WM_NOTIFY:
        return onChildNotify(lParam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        return onChildColour(message, wParam, lParam);
    case WM_SIZE:
        arrange();
        return 0;
    default:
        return Window::onMessage(message, wParam, lParam);
    }
}

LRESULT Container::onChildCommand(WPARAM wParam, LPARAM lParam)
{
    // Menu and accelerator commands carry no window handle, so they find no child and end here.
    if (Window* child = fromHandle(reinterpret_cast<HWND>(lParam)))
        child->onCommand(HIWORD(wParam));
    return 0;
}

LRESULT Container::onChildNotify(LPARAM lParam)
{
    const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
    Window* child = fromHandle(header.hwndFrom);
    // The child's answer goes back to the control, as some notifications act on it.
    return child ? child->onNotify(header) : 0;
}

LRESULT Container::onChildColour(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The brush stays the child's: the system does not free it after drawing.
    if (Window* child = fromHandle(reinterpret_cast<HWND>(lParam)))
        if (HBRUSH brush = child->onControlColour(reinterpret_cast<HDC>(wParam)))
            return reinterpret_cast<LRESULT>(brush);
    return callDefault(message, wParam, lParam);
}

void dispatchWaitingMessages(UINT filter)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | filter)) {
        // PeekMessageW has taken WM_QUIT off the queue, so it is posted again with its code, and
        // the return keeps this loop from fetching it once more.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int runMessageLoop(const std::function<bool(MSG&)>& handleKey)
{
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop. handleKey sees every
    // other message first and must not be an empty function.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (handleKey(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace ruvelta
