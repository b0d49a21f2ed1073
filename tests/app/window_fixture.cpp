/*
 * Builds the windows on a temporary folder and turns test steps into messages sent with
 * SendMessageW, so a click or a typed text has been handled when the call returns. control finds a
 * child by name for text, type and click; open has to come first, since these use window without
 * testing it.
 */
#include "window_fixture.h"

#include "app/message_boxes.h"

namespace ruvelta::test {

WindowTest::WindowTest() : paths(WorkPaths::under(temp.u16()))
{
    std::filesystem::create_directory(temp.path() / "Pavesca");
}

WindowTest::~WindowTest()
{
    // The main window goes before the application window it was built on, and a WM_QUIT left in
    // the queue would reach the next test of this thread.
    close();
    application.reset();
    takeQuit();
}

void WindowTest::open()
{
    application = std::make_unique<ApplicationWindow>(kApplicationTitle);
    window = std::make_unique<TieMailSender>(*application, paths, retryWaits);
}

void WindowTest::close()
{
    window.reset();
}

bool WindowTest::windowAlive() const
{
    return window && window->hwnd() != nullptr;
}

HWND WindowTest::control(const wchar_t* name) const
{
    HWND found = window->control(name);
    EXPECT_NE(found, nullptr) << "no control named " << std::filesystem::path(name).string();
    return found;
}

std::wstring WindowTest::text(const wchar_t* name) const
{
    HWND handle = control(name);
    // One place more for the terminator; the count GetWindowTextW returns leaves it out.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(handle, text.data(), static_cast<int>(text.size()))));
    return text;
}

void WindowTest::type(const wchar_t* name, const std::wstring& text) const
{
    SendMessageW(control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void WindowTest::click(const wchar_t* name) const
{
    SendMessageW(control(name), BM_CLICK, 0, 0);
}

void WindowTest::saveServer(const std::wstring& address) const
{
    type(L"edHost", address);
    click(L"btnSave");
}

void WindowTest::selectPage(const wchar_t* tabs, int index) const
{
    // Unlike TCM_SETCURSEL, this makes a tab control without the button style send its selection
    // notifications.
    SendMessageW(control(tabs), TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
}

void WindowTest::menuCommand(int position) const
{
    const UINT id = GetMenuItemID(window->popupMenu(), position);
    SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool WindowTest::takeQuit() const
{
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

}  // namespace ruvelta::test
