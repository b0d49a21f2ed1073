// What the installer cannot do safely by itself, with the program's own code; it runs elevated, from the installer's
// temporary folder, and says what it found by its exit code (the installer words the messages):
//   setup_helper check-server <address>                 0 when the address can be the server's, 4 when not
//   setup_helper write-server <settings file> <address> 0 written, 3 a settings file was there and is left alone,
//                                                       4 not a server address, 5 the file could not be written
//   setup_helper work-folders <folder>...               made when missing (a folder before the ones it holds) and
//                                                       checked, all of them; then Users may work in each
//   setup_helper program-folder <folder>                checked, then only the rights it inherits
// The folder verbs: 0 done; else 10 missing, 11 a reparse point, 12 owned by another user, 13 the system refused,
// with the folder that stopped it printed on standard output.

#include "app/wide_text.h"
#include "folder_rights.h"
#include "platform/error.h"
#include "settings/server_address.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ruvelta;
using namespace ruvelta::setup;

enum ExitCode : int {
    kDone = 0,
    kUsage = 1,
    kSettingsKept = 3,
    kNotAServerAddress = 4,
    kSettingsNotWritten = 5,
    kFolderMissing = 10,
    kFolderIsReparsePoint = 11,
    kFolderOwnedByAnother = 12,
    kFolderRefused = 13,
};

int folderExitCode(const std::wstring& folder, const FolderOutcome& outcome)
{
    if (outcome.verdict == FolderVerdict::Done)
        return kDone;
    std::wprintf(L"%ls (%lu)\n", folder.c_str(), outcome.lastError);
    switch (outcome.verdict) {
    case FolderVerdict::Missing:
        return kFolderMissing;
    case FolderVerdict::ReparsePoint:
        return kFolderIsReparsePoint;
    case FolderVerdict::ForeignOwner:
        return kFolderOwnedByAnother;
    default:
        return kFolderRefused;
    }
}

int workFolders(const std::vector<std::wstring>& paths)
{
    // All are checked and held before any changes, so a refused one leaves every other as it was. A missing one is
    // made once the folders before it (the ones that hold it) were checked and held, so it is made where it should.
    std::vector<std::unique_ptr<CheckedFolder>> folders;
    for (const std::wstring& path : paths) {
        CreateDirectoryW(path.c_str(), nullptr);
        folders.push_back(std::make_unique<CheckedFolder>(path));
        if (const int code = folderExitCode(path, folders.back()->check()); code != kDone)
            return code;
    }
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (const int code = folderExitCode(paths[i], folders[i]->letUsersWorkIn()); code != kDone)
            return code;
    return kDone;
}

int writeServer(const std::wstring& settingsFile, const std::wstring& address)
{
    if (!isServerBaseUrl(utf16(address)))
        return kNotAServerAddress;
    try {
        return writeServerAddressIfUnset(utf16(settingsFile), utf16(address)) ? kDone : kSettingsKept;
    } catch (const Error& e) {
        std::printf("%s\n", e.what());
        return kSettingsNotWritten;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    const std::wstring verb = arguments.empty() ? L"" : arguments[0];
    if (verb == L"check-server" && arguments.size() == 2)
        return isServerBaseUrl(utf16(arguments[1])) ? kDone : kNotAServerAddress;
    if (verb == L"write-server" && arguments.size() == 3)
        return writeServer(arguments[1], arguments[2]);
    if (verb == L"work-folders" && arguments.size() >= 2)
        return workFolders({arguments.begin() + 1, arguments.end()});
    if (verb == L"program-folder" && arguments.size() == 2) {
        CheckedFolder folder(arguments[1]);
        return folderExitCode(arguments[1], folder.keepOnlyInheritedRights());
    }
    std::printf(
        "usage: setup_helper check-server <address> | write-server <settings file> <address> | "
        "work-folders <folder>... | program-folder <folder>\n");
    return kUsage;
}
