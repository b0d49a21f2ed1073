#pragma once
// Rights on the folders the installer makes. Each folder gets a protected descriptor built here from nothing: SYSTEM
// and Administrators full control, Users only what the program needs there, nothing from the folders above. It is
// decided on an open handle of the folder itself: a folder that a user could have made point elsewhere (a junction or
// another reparse point) or that a user owns is refused, and the handle that was checked is the one whose rights
// change and in which the installer's own files are made, so nothing can be swapped in between. The program folder's
// path is opened so from its root down, and refused where a user could rename or replace a folder of it.

#include "platform/windows_handle_win.h"

#include <windows.h>

#include <memory>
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

// The placeholder (kPlaceholderFileName) is kept in every folder that users may add files to, since a folder that
// holds a file cannot be made a junction. Its name matches none of the program's patterns (*.txt).
SecurityDescriptor placeholderDescriptor();

enum class FolderVerdict {
    Done,
    Missing,       // no such folder, or a file
    ReparsePoint,  // a junction, a symbolic link, a mount point...
    ForeignOwner,  // owned by someone other than Administrators, SYSTEM, TrustedInstaller or the installing user
    OpenToUsers,   // someone else may delete, rename, write in or re-permission it
    Failed,        // the system refused to read or change its rights, or to make a file in it; lastError says why
};

// Whether a folder with this descriptor may stand on the way to the program: its owner is one of those above, and
// nobody else may do more in it than look, pass through and add a folder of their own. A folder a user adds is
// theirs, which the installer refuses on its path, and it cannot rename or replace a folder beside it; that is all
// a drive's root lets users do. Entries that only pass down to what is made inside count for nothing here.
FolderVerdict programPathVerdict(PSECURITY_DESCRIPTOR descriptor);

struct FolderOutcome {
    FolderVerdict verdict = FolderVerdict::Failed;
    DWORD lastError = ERROR_SUCCESS;
};

// What a folder is held open for. None of it asks for a right that a reader of the folder would have to share, so a
// program that only lists or reads it never stops the installer.
enum class Hold {
    ToLook,
    ToChangeRights,  // its descriptor is set anew
    ToRemove,        // it goes once empty
};

// A folder opened and checked: held open, and shared with nobody who would delete or rename it, so it stays the
// same folder until this is destroyed. Nothing in it changes unless the check found nothing wrong.
class CheckedFolder {
public:
    // The folder at path as it is.
    explicit CheckedFolder(const std::wstring& path, Hold hold = Hold::ToLook);
    // The folder at path, made first when missing: then already with the kind's descriptor, and no right of Users
    // on the folder itself.
    CheckedFolder(const std::wstring& path, FolderKind kind);
    // The folder name inside parent, never reached through a link, and made first with whenMissing's descriptor
    // when there is none and one is given. path is its whole path, for what is said about it.
    CheckedFolder(const CheckedFolder& parent, const std::wstring& name, const std::wstring& path, Hold hold,
                  SecurityDescriptor* whenMissing = nullptr);
    CheckedFolder(const CheckedFolder&) = delete;
    CheckedFolder& operator=(const CheckedFolder&) = delete;

    const FolderOutcome& check() const { return check_; }
    const std::wstring& path() const { return path_; }
    // Whether this made the folder.
    bool made() const { return made_; }
    // Refuses the folder from now on unless programPathVerdict passes its descriptor.
    void refuseUnlessOnlyAdministratorsChangeIt();

    // Gives the folder itself the descriptor; what it holds keeps its own (nothing is passed down to it).
    FolderOutcome setDescriptor(SecurityDescriptor descriptor);

    // Puts the placeholder in the folder. One in place already (the installer's: a file of its own, owned by
    // administrators) stays and gets its descriptor anew, so that a user reading it does not stop the install; any
    // other entry of its name (a user's file, a link, a second name of another file) goes first.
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

    // Removes the entry of that name in the folder, if any; only the name goes, a link's target stays as it was. A
    // folder goes with all it holds, each entry opened inside the folder that holds it: a link among them goes as a
    // name, and nothing goes where it leads.
    FolderOutcome removeName(const wchar_t* name);
    // The folder itself goes once this is destroyed, when it is empty (held ToRemove); one that is not stays. A link
    // goes as a name.
    FolderOutcome removeWhenEmpty();

private:
    bool placeholderInPlace();
    FolderOutcome removeFolderTree(const wchar_t* name);
    static const std::wstring& madeWhenMissing(const std::wstring& path, FolderKind kind);

    WindowsHandle handle_;
    std::wstring path_;
    FolderOutcome check_;
    bool made_ = false;
};

// The folders of a path from its drive's root (or its share) down to the last, each opened inside the one before
// it and checked, all held while this lives: none can be renamed or replaced under the installer, and what is done
// in the last lands there. A path missing from some folder on is no fault: check() is Done and last() null.
class CheckedPath {
public:
    enum class Rule {
        OnlyAdministratorsChange,  // every folder that was there passes programPathVerdict
        NoLinkNorForeignOwner,
    };
    // The folders made when missing: the last with lastOne, those on the way with onTheWay.
    struct Making {
        SecurityDescriptor onTheWay;
        SecurityDescriptor lastOne;
    };
    CheckedPath(const std::wstring& path, Rule rule, Hold lastHold, Making* making = nullptr);

    const FolderOutcome& check() const { return check_; }
    // The folder that stopped the check, or the last one.
    const std::wstring& folder() const { return folder_; }
    CheckedFolder* last() { return complete_ ? folders_.back().get() : nullptr; }

private:
    std::vector<std::unique_ptr<CheckedFolder>> folders_;
    FolderOutcome check_{FolderVerdict::Done};
    std::wstring folder_;
    bool complete_ = false;
};

}  // namespace ruvelta::setup
