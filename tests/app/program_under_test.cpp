/*
 * Drives a program running in another process from outside: it finds its windows by title, caption
 * or class, posts button clicks to them, reads their text, and writes the settings and outbox
 * files under the fixed folders. Handles come from waitForMainWindow and go on to pressButton,
 * childWithText and activityLogOf. A test needs a live FixedFolders before it calls
 * storeServerAddress or putInOutbox, or the writes land among whatever those folders already hold.
 */
#include "program_under_test.h"

#include "wait_for.h"
#include "app/main_window.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ruvelta::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::wstring programPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path() / L"Ruvelta.exe").wstring();
}

std::vector<fs::path> filesIn(const fs::path& folder, const std::wstring& extension)
{
    std::vector<fs::path> found;
    // The extension is compared with its dot, so L".txt" matches and L"txt" does not. A missing
    // folder throws, and the order of the result is unspecified.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            found.push_back(entry.path());
    return found;
}

HWND waitForMainWindow(const Program& program)
{
    HWND main = nullptr;
    // A window can exist before it is shown, so both tests must hold in the same poll; the
    // assignment keeps that poll's handle for the caller.
    waitFor([&] { return (main = program.window(kMainWindowCaption)) && IsWindowVisible(main); }, 30s);
    return main;
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

HWND childWithText(HWND parent, const wchar_t* text)
{
    struct Search {
        const wchar_t* text;
        HWND found;
    } search{text, nullptr};
    // The enumeration also descends into children of children. FALSE stops it at the first match,
    // and a caption is cut at 127 characters, so a longer text is never found.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) {
            auto& s = *reinterpret_cast<Search*>(param);
            wchar_t caption[128] = {};
            GetWindowTextW(child, caption, 128);
            if (std::wstring_view(caption) == s.text) {
                s.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Presses a button of the program's window as a click would.
void pressButton(HWND main, const wchar_t* caption)
{
    HWND button = childWithText(main, caption);
    ASSERT_NE(button, nullptr) << fs::path(caption).string();
    // Posting returns before the handler runs, so a modal box or a long job does not block the
    // test; the caller must wait for the effect itself.
    PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

std::wstring textOf(HWND window)
{
    // The extra character is room for the terminator: "abc" needs 4, and the returned count of 3
    // then trims it.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The settings file as a user leaves it after saving the server's address.
void storeServerAddress(const std::u16string& address, const std::u16string& key)
{
    fs::create_directory(kSettingsFolder);
    SettingsStore settings(u"ieMST", kSettingsFile.u16string());
    settings.open();
    settings.append();
    settings.setText("host", address);
    // With an empty key the field is not set at all.
    if (!key.empty())
        settings.setText("psw", key);
    settings.post();
    settings.close();
}

// A file that Kredanto left in the program's outbox.
void putInOutbox(const wchar_t* name, const std::string& bytes)
{
    // Opening a stream creates no folders, so both levels must exist first.
    fs::create_directories(kWorkRoot / L"out");
    std::ofstream(kWorkRoot / L"out" / name, std::ios::binary) << bytes;
}

// The activity log of a window of the program: its one multi-line edit box.
HWND activityLogOf(HWND main)
{
    HWND found = nullptr;
    EnumChildWindows(
        main,
        [](HWND child, LPARAM param) {
            wchar_t className[16] = {};
            GetClassNameW(child, className, 16);
            // Single-line edit boxes share the class name, so only the style tells the log apart.
            if (std::wstring_view(className) != L"Edit" || !(GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The text of a control of another process: GetWindowText reads only captions there.
std::wstring controlTextOf(HWND control)
{
    // The system carries WM_GETTEXT's buffer across processes, which lets a local pointer work
    // here. The length excludes the terminator, hence the + 1.
    const auto length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(
        static_cast<size_t>(SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

}  // namespace ruvelta::test
