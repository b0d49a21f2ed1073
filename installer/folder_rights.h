#pragma once
// Rights on the folders the installer makes, decided on an open handle of the folder itself: a folder that a user
// could have made point elsewhere (a junction or another reparse point) or that a user owns is refused, and the
// handle that was checked is the one whose rights change, so nothing can be swapped in between.

#include <windows.h>

#include <string>

namespace ruvelta::setup {

enum class FolderVerdict {
    Done,
    Missing,       // no such folder, or a file
    ReparsePoint,  // a junction, a symbolic link, a mount point...
    ForeignOwner,  // owned by someone other than Administrators, SYSTEM, TrustedInstaller or the installing user
    Failed,        // the system refused to read or change its rights; lastError says why
};

struct FolderOutcome {
    FolderVerdict verdict = FolderVerdict::Failed;
    DWORD lastError = ERROR_SUCCESS;
};

// A folder opened and checked: held open, and shared with nobody who would delete or rename it, so it stays the
// same folder until this is destroyed. Its rights change only when the check found nothing wrong.
class CheckedFolder {
public:
    explicit CheckedFolder(const std::wstring& path);
    ~CheckedFolder();
    CheckedFolder(const CheckedFolder&) = delete;
    CheckedFolder& operator=(const CheckedFolder&) = delete;

    const FolderOutcome& check() const { return check_; }

    // Lets the local group Users work in the folder: create, change and delete files in it and below it, create
    // folders in it; not delete, rename or re-permission the folder itself. Earlier rights of Users on it go.
    FolderOutcome letUsersWorkIn();

    // Gives the folder the rights of the folder that holds it and nothing of its own (the program folder: under
    // Program Files, only administrators may change it).
    FolderOutcome keepOnlyInheritedRights();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    FolderOutcome check_;
};

}  // namespace ruvelta::setup
