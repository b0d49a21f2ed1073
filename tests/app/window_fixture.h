#pragma once
// Opens the real main window in this process, with its work folders and settings file under a temporary folder,
// and drives it with window messages while a watcher answers its boxes.

#include "app/application_window.h"
#include "app/main_window.h"
#include "box_watcher.h"
#include "platform/work_paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ruvelta::test {

class WindowTest : public ::testing::Test {
public:
    WindowTest();
    ~WindowTest() override;

    // Creates the application window and the main window (the first-run box, if any, is answered).
    void open();
    // Destroys the window as the program's end does, when it still exists.
    void close();
    bool windowAlive() const;

    HWND control(const wchar_t* name) const;
    std::wstring text(const wchar_t* name) const;
    void type(const wchar_t* name, const std::wstring& text) const;  // replaces a box's text
    void click(const wchar_t* name) const;
    // Types the server's address on the connection page and presses "Guardar", as the user sets the program up.
    void saveServer(const std::wstring& address) const;
    // Shows a page: the tab control's index is selected as a click on its tab would.
    void selectPage(const wchar_t* tabs, int index) const;
    // Runs a command of the popup menu (0 "&Abrir Servidor", 1 "&Detener Servidor", 2 "&Acerca de...").
    void menuCommand(int position) const;
    // Removes a WM_QUIT waiting in this thread's queue; true when there was one.
    bool takeQuit() const;

    std::filesystem::path settingsFile() const { return std::filesystem::path(paths.settingsFile); }

    TempFolder temp;
    WorkPaths paths;
    BoxWatcher watcher{BoxWatcher::ofThread(GetCurrentThreadId())};
    std::unique_ptr<ApplicationWindow> application;
    std::unique_ptr<TieMailSender> window;
    // How long the window's sending by itself waits after a try that could not reach the server.
    RetryWaits retryWaits = standardRetryWaits();
};

}  // namespace ruvelta::test
