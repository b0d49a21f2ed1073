#pragma once
// The program started as its own process, as a user starts it, with what its tests do to it and read of it: its
// fixed folders set aside, its windows found, its buttons pressed, its files left in the outbox.

#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta::test {

inline const std::filesystem::path kSettingsFolder = L"C:\\Pavesca";
inline const std::filesystem::path kSettingsFile = L"C:\\Pavesca\\ieMST";
inline const std::filesystem::path kWorkRoot = L"C:\\Ruvelta";

// The program beside the test.
std::wstring programPath();

// The program uses fixed folders of this (test) Wine prefix: whatever is there is set aside during the test.
class FixedFolders {
public:
    FixedFolders()
    {
        for (const std::filesystem::path& folder : {kSettingsFolder, kWorkRoot}) {
            std::filesystem::remove_all(setAside(folder));
            if (std::filesystem::exists(folder))
                std::filesystem::rename(folder, setAside(folder));
        }
    }
    ~FixedFolders()
    {
        for (const std::filesystem::path& folder : {kSettingsFolder, kWorkRoot}) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            if (std::filesystem::exists(setAside(folder)))
                std::filesystem::rename(setAside(folder), folder, ignored);
        }
    }

private:
    static std::filesystem::path setAside(const std::filesystem::path& folder)
    {
        return std::filesystem::path(folder.wstring() + L".set-aside-by-test");
    }
};

class Program {
public:
    Program()
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + programPath() + L"\"";
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process_);
        EXPECT_TRUE(started_) << "cannot start " << std::filesystem::path(programPath()).string();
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

    // Ends it at once, as Task Manager, a crash of the system or Windows at the end of the session would.
    void kill() const
    {
        TerminateProcess(process_.hProcess, 255);
        WaitForSingleObject(process_.hProcess, INFINITE);
    }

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

HWND waitForMainWindow(const Program& program);
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::wstring& extension);
std::string contentOf(const std::filesystem::path& file);
HWND childWithText(HWND parent, const wchar_t* text);
// Presses a button of the program's window as a click would.
void pressButton(HWND main, const wchar_t* caption);
std::wstring textOf(HWND window);
// The settings file as a user leaves it after saving the server's address (and a company key).
void storeServerAddress(const std::u16string& address, const std::u16string& key = {});
// A file that Kredanto left in the program's outbox.
void putInOutbox(const wchar_t* name, const std::string& bytes);
// The activity log of a window of the program: its one multi-line edit box.
HWND activityLogOf(HWND main);
// The text of a control of another process: GetWindowText reads only captions there.
std::wstring controlTextOf(HWND control);

}  // namespace ruvelta::test
