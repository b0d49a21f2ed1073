#pragma once
// Rights on the folders the installer makes. Each folder gets a protected descriptor built here from nothing: SYSTEM
// and Administrators full control, Users only what the program needs there, nothing from the folders above. It is
// decided on an open handle of the folder itself: a folder that a user could have made point elsewhere (a junction or
// another reparse point) or that a user owns is refused, and the handle that was checked is the one whose rights
// change and in which the installer's own files are made, so nothing can be swapped in between.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta::setup {

enum class FolderKind {
    Settings,  // the settings folder: users write the settings files in it
    WorkRoot,  // the work folders' root: users only pass through it
    Work,      // a work folder (out, send, err, in, in\respaldo, registro): users add, change and delete files
    Program,   // the program folder, wherever it is: users read and run
};

// Whether Users' entry on the folder itself is in its descriptor yet. Until it is, users can do nothing in the folder,
// though the files made in it already inherit what Users may do with them.
enum class UsersOnFolder { NotYet, Granted };

// A security descriptor in one block of memory.
class SecurityDescriptor {
public:
    explicit SecurityDescriptor(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    PSECURITY_DESCRIPTOR get() { return bytes_.data(); }

private:
    std::vector<unsigned char> bytes_;
};

SecurityDescriptor folderDescriptor(FolderKind kind, UsersOnFolder users = UsersOnFolder::Granted);

// The file kept in every folder that users may add files to, since a folder that holds a file cannot be made a
// junction: users may read it, not delete it. Its name matches none of the program's patterns (*.txt).
inline constexpr wchar_t kPlaceholderName[] = L"carpeta.ruvelta";
SecurityDescriptor placeholderDescriptor();

enum class FolderVerdict {
    Done,
    Missing,       // no such folder, or a file
    ReparsePoint,  // a junction, a symbolic link, a mount point...
    ForeignOwner,  // owned by someone other than Administrators, SYSTEM, TrustedInstaller or the installing user
    Failed,        // the system refused to read or change its rights, or to make a file in it; lastError says why
};

struct FolderOutcome {
    FolderVerdict verdict = FolderVerdict::Failed;
    DWORD lastError = ERROR_SUCCESS;
};

// A folder opened and checked: held open, and shared with nobody who would delete or rename it, so it stays the
// same folder until this is destroyed. Nothing in it changes unless the check found nothing wrong.
class CheckedFolder {
public:
    // The folder at path as it is.
    explicit CheckedFolder(const std::wstring& path);
    // The folder at path, made first when missing: then already with the kind's descriptor, and no right of Users
    // on the folder itself.
    CheckedFolder(const std::wstring& path, FolderKind kind);
    ~CheckedFolder();
    CheckedFolder(const CheckedFolder&) = delete;
    CheckedFolder& operator=(const CheckedFolder&) = delete;

    const FolderOutcome& check() const { return check_; }

    // Gives the folder itself the descriptor; what it holds keeps its own (nothing is passed down to it).
    FolderOutcome setDescriptor(SecurityDescriptor descriptor);

    // Puts the placeholder in the folder, anew: an entry of its name that was there (a user's file, a link) goes.
    FolderOutcome putPlaceholder();

    // Makes the file name in the folder with the bytes when there is none of that name; an existing one is left
    // as it is (created false). The file takes what the folder's descriptor passes to files.
    struct NewFileOutcome {
        FolderOutcome outcome;
        bool created = false;
    };
    NewFileOutcome createFileOnce(const wchar_t* name, std::string_view bytes);
    // Makes the file name in the folder anew with the bytes: an entry of that name that was there (a link among
    // them) goes first, so what is written never lands anywhere else.
    FolderOutcome writeFileAnew(const wchar_t* name, std::string_view bytes);

private:
    // Removes the entry of that name in the folder, if any; only the name goes, a link's target stays as it was.
    FolderOutcome removeName(const wchar_t* name);
    static const std::wstring& madeWhenMissing(const std::wstring& path, FolderKind kind);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    FolderOutcome check_;
};

}  // namespace ruvelta::setup
