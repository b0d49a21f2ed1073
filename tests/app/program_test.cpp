// The program started as its own process, as a user starts it: one running copy per session, and a start that
// cannot read its settings file.

#include "app/main_window.h"
#include "app/window_base.h"
#include "app/wide_text.h"
#include "box_watcher.h"
#include "wait_for.h"
#include "platform/error.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSettingsFolder = L"C:\\Pavesca";
const fs::path kSettingsFile = L"C:\\Pavesca\\ieMST";
const fs::path kWorkRoot = L"C:\\Ruvelta";

// The program uses fixed folders of this (test) Wine prefix: whatever is there is set aside during the test.
class FixedFolders {
public:
    FixedFolders()
    {
        for (const fs::path& folder : {kSettingsFolder, kWorkRoot}) {
            fs::remove_all(setAside(folder));
            if (fs::exists(folder))
                fs::rename(folder, setAside(folder));
        }
    }
    ~FixedFolders()
    {
        for (const fs::path& folder : {kSettingsFolder, kWorkRoot}) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            if (fs::exists(setAside(folder)))
                fs::rename(setAside(folder), folder, ignored);
        }
    }

private:
    static fs::path setAside(const fs::path& folder) { return fs::path(folder.wstring() + L".set-aside-by-test"); }
};

std::wstring programPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path() / L"Ruvelta.exe").wstring();
}

class Program {
public:
    Program()
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + programPath() + L"\"";
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process_);
        EXPECT_TRUE(started_) << "cannot start " << fs::path(programPath()).string();
    }
    ~Program()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 255);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    DWORD id() const { return process_.dwProcessId; }

    std::optional<DWORD> waitForExit(std::chrono::milliseconds limit) const
    {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    // A top-level window of the process with that title.
    HWND window(const wchar_t* title) const
    {
        struct Search {
            DWORD process;
            const wchar_t* title;
            HWND found;
        } search{id(), title, nullptr};
        EnumWindows(
            [](HWND candidate, LPARAM param) {
                auto& s = *reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(candidate, &owner);
                wchar_t text[64] = {};
                GetWindowTextW(candidate, text, 64);
                if (owner == s.process && std::wstring_view(text) == s.title) {
                    s.found = candidate;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    bool showsAnyWindow() const
    {
        struct Search {
            DWORD process;
            bool found;
        } search{id(), false};
        EnumWindows(
            [](HWND candidate, LPARAM param) {
                auto& s = *reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(candidate, &owner);
                s.found = s.found || (owner == s.process && IsWindowVisible(candidate));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Starts the program while a copy runs; expects it to end with 0 without showing anything.
void startSecondCopy()
{
    Program second;
    BoxWatcher secondBoxes(BoxWatcher::ofProcess(second.id()));
    bool secondShowedAWindow = false;
    std::optional<DWORD> exitCode;
    waitFor(
        [&] {
            secondShowedAWindow = secondShowedAWindow || second.showsAnyWindow();
            return (exitCode = second.waitForExit(0ms)).has_value();
        },
        30s);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(secondShowedAWindow);
    EXPECT_TRUE(secondBoxes.seen().empty());
}

HWND waitForMainWindow(const Program& program)
{
    HWND main = nullptr;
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

TEST(Program, SecondStartBringsTheRunningCopyBackAndEndsWithoutAWindow)
{
    FixedFolders fixed;
    fs::create_directory(kSettingsFolder);

    Program first;
    BoxWatcher firstBoxes(BoxWatcher::ofProcess(first.id()));
    HWND main = waitForMainWindow(first);
    ASSERT_NE(main, nullptr);
    auto boxes = firstBoxes.seen();
    ASSERT_EQ(boxes.size(), 1u);  // the first-run message, before the window showed
    EXPECT_EQ(boxes[0].caption, L"Pavesca");
    EXPECT_FALSE(boxes[0].mainWindowVisible);

    HWND application = first.window(L"Pavesca");
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(GetWindow(main, GW_OWNER), application);
    ShowWindow(application, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return IsIconic(application) != FALSE; }, 5s));

    startSecondCopy();
    EXPECT_TRUE(waitFor([&] { return !IsIconic(application) && IsWindowVisible(main); }, 5s));
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == main; }, 5s));

    // Behind another program's window, the running copy comes to the front.
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == other; }, 5s));
    startSecondCopy();
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == main; }, 5s));
    DestroyWindow(other);

    // Ending the running copy releases the guard: the next start becomes the running copy.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitForExit(30s), 0u);
    EXPECT_TRUE(fs::exists(kSettingsFile));

    Program third;
    BoxWatcher thirdBoxes(BoxWatcher::ofProcess(third.id()));
    HWND thirdMain = waitForMainWindow(third);
    ASSERT_NE(thirdMain, nullptr);
    EXPECT_TRUE(thirdBoxes.seen().empty());  // the settings file exists now: no first-run message
    PostMessageW(thirdMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(third.waitForExit(30s), 0u);
}

// Puts bytes in the settings file and returns the error the store opens it with (empty when it opens).
std::u16string settingsFileError(const std::string& bytes)
{
    fs::create_directory(kSettingsFolder);
    std::ofstream(kSettingsFile, std::ios::binary) << bytes;
    try {
        SettingsStore(u"ieMST", kSettingsFile.u16string()).open();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

TEST(Program, UnreadableSettingsFileEndsTheStartWithAnApplicationErrorAndExitCode1)
{
    FixedFolders fixed;
    const std::string garbage = "{ this is not a settings file";
    const std::u16string expected = settingsFileError(garbage);
    ASSERT_FALSE(expected.empty());

    Program program;
    BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
    EXPECT_EQ(program.waitForExit(30s), 1u);

    const auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, L"Application Error");
    EXPECT_EQ(seen[0].text, wide(expected));
    EXPECT_FALSE(seen[0].mainWindowVisible);
    EXPECT_EQ(contentOf(kSettingsFile), garbage);
    EXPECT_FALSE(fs::exists(kWorkRoot));  // the window's creation handler never ran
}

TEST(Program, ApplicationErrorEndsItsMessageWithAFullStopLikeTheErrorBox)
{
    FixedFolders fixed;
    const std::u16string message =
        settingsFileError(R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "dpapi-machine"})");
    ASSERT_FALSE(message.empty());
    ASSERT_GT(message.back(), u'.') << "this file's error must end in a letter";

    Program program;
    BoxWatcher boxes(BoxWatcher::ofProcess(program.id()));
    EXPECT_EQ(program.waitForExit(30s), 1u);

    const auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, wide(message) + L".");
}

}  // namespace
}  // namespace ruvelta::test
