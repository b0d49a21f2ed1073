// What the installer cannot do safely by itself, with the program's own code; it runs elevated, from the installer's
// temporary folder, and says what it found by its exit code (the installer words the messages):
//   setup_helper check-server <address>       0 when the address can be the server's, 4 when not
//   setup_helper check-folders <folder>...    each one that exists checked, nothing changed
//   setup_helper work-folders <address or ""> <settings folder> <work root> <work folder>...
//       made when missing (a folder before the ones it holds) and checked, all of them; then each gets its own
//       descriptor and its placeholder, the settings folder a settings file with the address when it has none
//   setup_helper check-program-folder <folder> [<old folder>]
//       every folder of the program folder's path that exists checked: nobody but administrators may change any;
//       on the old one's path (a copy installed elsewhere, removed later) no link and no folder a user owns
//   setup_helper program-folder <folder>      checked so, the missing folders of its path made (users may only read
//       and run in them), then users may only read and run in it
//   setup_helper remove-program-files <folder> <name>...
//       the entries of those names in the folder go (a folder with all it holds), then the folder when empty; all of
//       it reached through the same checked folders, and nothing where a link leads
//   setup_helper retire-nsis-copy <folder> <log-on start 0 or 1> <name>...
//       the NSIS installer's copy in the program folder, once this package's files are in: the entries of those
//       names go through the same checked folders, then that installer's entry in the list of programs, and with 0
//       the log-on start it wrote
//   setup_helper keep-at-restart <path>...    their deletions at the next restart cancelled: 0, or 21 not done
//   setup_helper start-for-session-user <program>  started as the session's user: 0, or 20 not started
// The folder verbs: 0 done; else 4 not a server address, 10 missing, 11 a reparse point, 12 owned by another user,
// 13 the system refused, 14 a user may change it, with the folder that stopped it printed on standard output (and
// the system's reason).

#include "folder_rights.h"
#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "restart_handover.h"
#include "settings/auto_send_choice.h"
#include "settings/server_address.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ruvelta;
using namespace ruvelta::setup;

constexpr wchar_t kSettingsFileName[] = L"ieMST";
constexpr wchar_t kNsisEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruvelta";
constexpr wchar_t kLogonStartKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kLogonStartValue[] = L"Ruvelta";

enum ExitCode : int {
    kDone = 0,
    kUsage = 1,
    kNotAServerAddress = 4,
    kFolderMissing = 10,
    kFolderIsReparsePoint = 11,
    kFolderOwnedByAnother = 12,
    kFolderRefused = 13,
    kFolderOpenToUsers = 14,
    kNotStarted = 20,
    kRestartListUnchanged = 21,
};

int folderExitCode(const std::wstring& folder, const FolderOutcome& outcome)
{
    if (outcome.verdict == FolderVerdict::Done)
        return kDone;
    // The installer words the message around the folder's name; the system's reason helps only with a refusal.
    if (outcome.verdict == FolderVerdict::Failed)
        std::wprintf(L"%ls (error %lu)", folder.c_str(), outcome.lastError);
    else
        std::wprintf(L"%ls", folder.c_str());
    switch (outcome.verdict) {
    case FolderVerdict::Missing:
        return kFolderMissing;
    case FolderVerdict::ReparsePoint:
        return kFolderIsReparsePoint;
    case FolderVerdict::ForeignOwner:
        return kFolderOwnedByAnother;
    case FolderVerdict::OpenToUsers:
        return kFolderOpenToUsers;
    default:
        return kFolderRefused;
    }
}

// The work folders, all checked and held before any changes, so a refused one leaves every other as it was. A
// missing one is made once the folders before it (the ones that hold it) were checked and held, so it is made where
// it should be. In each, the installer's own files are made before Users get any right on the folder itself.
int workFolders(const std::wstring& address, const std::vector<std::wstring>& paths)
{
    std::string settingsFile;
    if (!address.empty()) {
        if (!isServerBaseUrl(utf16(address)))
            return kNotAServerAddress;
        settingsFile = settingsFileWithServerAddress(utf16(address));
    }
    std::vector<std::unique_ptr<CheckedFolder>> folders;
    std::vector<FolderKind> kinds;
    for (const std::wstring& path : paths) {
        kinds.push_back(folders.empty()           ? FolderKind::Settings
                            : folders.size() == 1 ? FolderKind::WorkRoot
                                                  : FolderKind::Work);
        folders.push_back(std::make_unique<CheckedFolder>(path, kinds.back()));
        if (const int code = folderExitCode(path, folders.back()->check()); code != kDone)
            return code;
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        CheckedFolder& folder = *folders[i];
        FolderOutcome outcome = folder.setDescriptor(folderDescriptor(kinds[i], UsersOnFolder::NotYet));
        if (outcome.verdict == FolderVerdict::Done)
            outcome = folder.putPlaceholder();
        if (outcome.verdict == FolderVerdict::Done && kinds[i] == FolderKind::Settings && !settingsFile.empty())
            outcome = folder.createFileOnce(kSettingsFileName, settingsFile).outcome;
        if (outcome.verdict == FolderVerdict::Done)
            outcome = folder.setDescriptor(folderDescriptor(kinds[i]));
        if (const int code = folderExitCode(paths[i], outcome); code != kDone)
            return code;
    }
    return kDone;
}

// Folders that the install will change, checked before anything changes; a missing one is no fault.
int checkFolders(const std::vector<std::wstring>& paths)
{
    for (const std::wstring& path : paths) {
        const CheckedFolder folder(path);
        if (folder.check().verdict != FolderVerdict::Missing)
            if (const int code = folderExitCode(path, folder.check()); code != kDone)
                return code;
    }
    return kDone;
}

// The desk's choice to send by itself, written anew in the settings folder.
int autoSend(const std::wstring& choice, const std::wstring& settingsFolder)
{
    CheckedFolder folder(settingsFolder);
    return folderExitCode(settingsFolder,
                          folder.writeFileAnew(asWide(kAutoSendChoiceFileName), autoSendChoiceText(choice == L"1")));
}

int pathExitCode(const CheckedPath& path)
{
    return folderExitCode(path.folder(), path.check());
}

// The folder a copy of the program was, or will be, installed in; nothing changes.
int checkProgramFolder(const std::wstring& folder, const std::wstring& oldFolder)
{
    if (const int code = pathExitCode({folder, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToLook});
        code != kDone || oldFolder.empty())
        return code;
    return pathExitCode({oldFolder, CheckedPath::Rule::NoLinkNorForeignOwner, Hold::ToLook});
}

// Every folder made on the way gets what the program folder gets, so none of them can be renamed or replaced by a
// user: a folder of the user's in its place would start their program at every log-on.
int programFolder(const std::wstring& folder)
{
    CheckedPath::Making making{folderDescriptor(FolderKind::Program),
                               folderDescriptor(FolderKind::Program, UsersOnFolder::NotYet)};
    CheckedPath path(folder, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToChangeRights, &making);
    if (!path.last())
        return pathExitCode(path);
    return folderExitCode(folder, path.last()->setDescriptor(folderDescriptor(FolderKind::Program)));
}

int removeProgramFiles(const std::wstring& folder, const std::vector<std::wstring>& names)
{
    CheckedPath path(folder, CheckedPath::Rule::NoLinkNorForeignOwner, Hold::ToRemove);
    CheckedFolder* last = path.last();
    if (!last)
        return pathExitCode(path);  // Done when it is gone already
    for (const std::wstring& name : names)
        if (const FolderOutcome removed = last->removeName(name.c_str()); removed.verdict != FolderVerdict::Done)
            return folderExitCode(folder + L"\\" + name, removed);
    return folderExitCode(folder, last->removeWhenEmpty());
}

int registryExitCode(const std::wstring& key, LSTATUS status)
{
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return kDone;
    return folderExitCode(L"HKLM\\" + key, {FolderVerdict::Failed, static_cast<DWORD>(status)});
}

// Run only once every check of the install passed, so that a refused take-over leaves the NSIS copy whole, with its
// uninstaller and its entry. The names go in their order (the uninstaller last), then the entry: a name that cannot go
// (a program still running from it) leaves that copy its uninstaller and its entry, so it can still be removed.
int retireNsisCopy(const std::wstring& folder, bool keepLogonStart, const std::vector<std::wstring>& names)
{
    CheckedPath path(folder, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToLook);
    CheckedFolder* last = path.last();
    if (!last)
        return pathExitCode(path);
    for (const std::wstring& name : names)
        if (const FolderOutcome removed = last->removeName(name.c_str()); removed.verdict != FolderVerdict::Done)
            return folderExitCode(folder + L"\\" + name, removed);
    if (const int code =
            registryExitCode(kNsisEntryKey, RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kNsisEntryKey, KEY_WOW64_64KEY, 0));
        code != kDone || keepLogonStart)
        return code;
    SystemOwned<HKEY, RegCloseKey> run;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogonStartKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, run.receive());
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(run.get(), kLogonStartValue);
    return registryExitCode(kLogonStartKey, status);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Run elevated from a temporary folder: a library is looked for in the system folder only.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    const std::wstring verb = arguments.empty() ? L"" : arguments[0];
    if (verb == L"check-server" && arguments.size() == 2)
        return isServerBaseUrl(utf16(arguments[1])) ? kDone : kNotAServerAddress;
    if (verb == L"check-folders" && arguments.size() >= 2)
        return checkFolders({arguments.begin() + 1, arguments.end()});
    if (verb == L"work-folders" && arguments.size() >= 4)
        return workFolders(arguments[1], {arguments.begin() + 2, arguments.end()});
    if (verb == L"auto-send" && arguments.size() == 3 && (arguments[1] == L"0" || arguments[1] == L"1"))
        return autoSend(arguments[1], arguments[2]);
    if (verb == L"check-program-folder" && (arguments.size() == 2 || arguments.size() == 3))
        return checkProgramFolder(arguments[1], arguments.size() == 3 ? arguments[2] : L"");
    if (verb == L"program-folder" && arguments.size() == 2)
        return programFolder(arguments[1]);
    if (verb == L"remove-program-files" && arguments.size() >= 3)
        return removeProgramFiles(arguments[1], {arguments.begin() + 2, arguments.end()});
    if (verb == L"retire-nsis-copy" && arguments.size() >= 3 && (arguments[2] == L"0" || arguments[2] == L"1"))
        return retireNsisCopy(arguments[1], arguments[2] == L"1", {arguments.begin() + 3, arguments.end()});
    if (verb == L"keep-at-restart" && arguments.size() >= 2)
        return cancelDeletionsAtRestart({arguments.begin() + 1, arguments.end()}) ? kDone : kRestartListUnchanged;
    if (verb == L"start-for-session-user" && arguments.size() == 2)
        return startAsSessionUser(arguments[1]) ? kDone : kNotStarted;
    std::printf(
        "usage: setup_helper check-server <address> | check-folders <folder>... | "
        "work-folders <address or \"\"> <settings folder> <work root> <work folder>... | "
        "check-program-folder <folder> [<old folder>] | program-folder <folder> | "
        "remove-program-files <folder> <name>... | retire-nsis-copy <folder> <0 or 1> <name>... | "
        "auto-send <0 or 1> <settings folder> | keep-at-restart <path>... | start-for-session-user <program>\n");
    return kUsage;
}
