#include "folder_rights.h"

#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <memory>

namespace ruvelta::setup {

namespace {

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);   // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);   // STATUS_OBJECT_PATH_NOT_FOUND
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);  // STATUS_NOT_A_DIRECTORY
constexpr NTSTATUS kIsADirectory = static_cast<NTSTATUS>(0xC00000BA);   // STATUS_FILE_IS_A_DIRECTORY

// Users on a folder they work in: see it, pass through it, add files to it. Not delete, rename or re-permission it,
// nor change its attributes (a reparse point is one).
constexpr DWORD kUsersAddFiles = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | FILE_READ_EA
    | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
// Users on the files in such a folder: read, change and delete them.
constexpr DWORD kUsersChangeFiles = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;

const std::wstring kPlaceholderName = wide(kPlaceholderFileName);

constexpr DWORD kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
// All that others may do on a folder on the program's path: look, pass through, add a folder of their own.
constexpr DWORD kOthersOnProgramPath = kReadAndRun | GENERIC_READ | GENERIC_EXECUTE | FILE_ADD_SUBDIRECTORY;
constexpr BYTE kEverythingBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr BYTE kFilesOnly = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
constexpr BYTE kItselfOnly = 0;
// Others may go on reading and writing what is held; never delete or rename it.
constexpr DWORD kHeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

using LocalMemory = SystemOwned<void*, LocalFree>;

struct Entry {
    WELL_KNOWN_SID_TYPE who;
    DWORD rights;
    BYTE inheritance;
};

FolderOutcome failed(DWORD error = GetLastError())
{
    return {FolderVerdict::Failed, error};
}

FolderOutcome fromStatus(NTSTATUS status)
{
    return NT_SUCCESS(status) ? FolderOutcome{FolderVerdict::Done} : failed(RtlNtStatusToDosError(status));
}

// A descriptor with only these entries, protected from what the folders above would pass down.
SecurityDescriptor protectedDescriptor(const std::vector<Entry>& entries)
{
    std::vector<std::vector<unsigned char>> sids;
    DWORD aclSize = sizeof(ACL);
    for (const Entry& entry : entries) {
        DWORD sidSize = SECURITY_MAX_SID_SIZE;
        std::vector<unsigned char>& sid = sids.emplace_back(sidSize);
        CreateWellKnownSid(entry.who, nullptr, sid.data(), &sidSize);
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidSize;
    }
    std::vector<unsigned char> aclBytes(aclSize);
    const auto acl = reinterpret_cast<PACL>(aclBytes.data());
    InitializeAcl(acl, aclSize, ACL_REVISION);
    for (std::size_t i = 0; i < entries.size(); ++i)
        AddAccessAllowedAceEx(acl, ACL_REVISION, entries[i].inheritance, entries[i].rights, sids[i].data());

    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);
    SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    MakeSelfRelativeSD(&absolute, bytes.data(), &size);
    return SecurityDescriptor(std::move(bytes));
}

// Administrators, SYSTEM, TrustedInstaller or the installing user.
bool isAdministrative(PSID owner)
{
    for (const WELL_KNOWN_SID_TYPE trusted : {WinBuiltinAdministratorsSid, WinLocalSystemSid})
        if (IsWellKnownSid(owner, trusted))
            return true;
    // TrustedInstaller owns what Windows itself put in Program Files.
    static constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    LocalMemory trustedInstaller;
    if (ConvertStringSidToSidW(kTrustedInstaller, trustedInstaller.receive())
        && EqualSid(owner, trustedInstaller.get()))
        return true;
    // Where administrators' objects are owned by their creator, the installing administrator owns what it made.
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const WindowsHandle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    const bool known = GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size);
    return known && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid);
}

FolderOutcome checkOpened(const std::wstring& path, HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return failed();
    // Asked by name too, while the handle holds the folder in place: Wine shows a link in its drive as a reparse
    // point only there.
    const DWORD attributesByName = GetFileAttributesW(path.c_str());
    if (attributesByName == INVALID_FILE_ATTRIBUTES)
        return failed();
    if ((information.dwFileAttributes | attributesByName) & FILE_ATTRIBUTE_REPARSE_POINT)
        return {FolderVerdict::ReparsePoint};
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {FolderVerdict::Missing};
    PSID owner = nullptr;
    LocalMemory descriptor;
    const DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                         nullptr, descriptor.receive());
    if (status != ERROR_SUCCESS)
        return failed(status);
    return {isAdministrative(owner) ? FolderVerdict::Done : FolderVerdict::ForeignOwner};
}

// Opens or makes the file name in the folder held by folder, never following a link and never by a path that
// could lead elsewhere; file holds it when that succeeded.
NTSTATUS openInFolder(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG disposition, ULONG options,
                      ULONG attributes, PSECURITY_DESCRIPTOR descriptor, WindowsHandle& file, ULONG sharing = 0)
{
    UNICODE_STRING unicodeName;
    RtlInitUnicodeString(&unicodeName, name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicodeName, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK io{};
    HANDLE opened = nullptr;
    const NTSTATUS status = NtCreateFile(
        &opened, access | SYNCHRONIZE, &object, &io, nullptr, attributes, sharing, disposition,
        options | FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        file = WindowsHandle(opened);
    return status;
}

// Opens or makes the folder name inside the folder held by parent, never following a link; folder holds it when that
// succeeded.
NTSTATUS openFolderIn(HANDLE parent, const wchar_t* name, ACCESS_MASK access, ULONG disposition,
                      PSECURITY_DESCRIPTOR descriptor, WindowsHandle& folder, IO_STATUS_BLOCK* io)
{
    UNICODE_STRING unicodeName;
    RtlInitUnicodeString(&unicodeName, name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicodeName, OBJ_CASE_INSENSITIVE, parent, descriptor);
    HANDLE opened = nullptr;
    const NTSTATUS status = NtCreateFile(
        &opened, access | SYNCHRONIZE, &object, io, nullptr, FILE_ATTRIBUTE_DIRECTORY, kHeldSharing, disposition,
        FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        folder = WindowsHandle(opened);
    return status;
}

// Nothing that writes, adds or deletes, which a reader's sharing would have to allow, but deleting a folder that is to
// go: files are made and removed inside a folder through its handle, which needs no right of its own for that.
ACCESS_MASK heldAccess(Hold hold)
{
    const ACCESS_MASK look = READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    switch (hold) {
    case Hold::ToChangeRights:
        return look | WRITE_DAC;
    case Hold::ToRemove:
        return look | DELETE;
    default:
        return look;
    }
}

bool isAllowingAce(BYTE type)
{
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE
        || type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE
        || type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
}

// Who an entry names, when its layout is the plain one; the others' names count as anyone.
PSID plainAceSid(ACE_HEADER* header)
{
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        return nullptr;
    return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
}

bool isOwnersStandIn(PSID sid)
{
    return IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

}  // namespace

FolderVerdict programPathVerdict(PSECURITY_DESCRIPTOR descriptor)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !isAdministrative(owner))
        return FolderVerdict::ForeignOwner;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return FolderVerdict::Failed;
    if (!present || !dacl)  // no list at all lets everyone do everything
        return FolderVerdict::OpenToUsers;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            return FolderVerdict::Failed;
        if (!isAllowingAce(header->AceType) || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        // Every allowing entry's mask follows its header.
        const ACCESS_MASK rights = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->Mask;
        if (!(rights & ~kOthersOnProgramPath))
            continue;
        const PSID who = plainAceSid(header);
        if (!who || !(isAdministrative(who) || isOwnersStandIn(who)))
            return FolderVerdict::OpenToUsers;
    }
    return FolderVerdict::Done;
}

SecurityDescriptor folderDescriptor(FolderKind kind, UsersOnFolder users)
{
    std::vector<Entry> entries = {
        {WinLocalSystemSid, FILE_ALL_ACCESS, kEverythingBelow},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, kEverythingBelow},
    };
    const bool granted = users == UsersOnFolder::Granted;
    switch (kind) {
    case FolderKind::Settings:
    case FolderKind::Work:
        if (granted)
            entries.push_back({WinBuiltinUsersSid, kUsersAddFiles, kItselfOnly});
        entries.push_back({WinBuiltinUsersSid, kUsersChangeFiles, kFilesOnly});
        break;
    case FolderKind::WorkRoot:
        if (granted)
            entries.push_back({WinBuiltinUsersSid, kReadAndRun, kItselfOnly});
        break;
    case FolderKind::Program:
        if (granted)
            entries.push_back({WinBuiltinUsersSid, kReadAndRun, kEverythingBelow});
        break;
    }
    return protectedDescriptor(entries);
}

SecurityDescriptor placeholderDescriptor()
{
    return protectedDescriptor({
        {WinLocalSystemSid, FILE_ALL_ACCESS, kItselfOnly},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, kItselfOnly},
        {WinBuiltinUsersSid, FILE_GENERIC_READ, kItselfOnly},
    });
}

CheckedFolder::CheckedFolder(const std::wstring& path, Hold hold) : path_(path)
{
    // The folder itself, never what a reparse point leads to.
    handle_ = WindowsHandle(CreateFileW(path.c_str(), heldAccess(hold), kHeldSharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle_.valid()) {
        check_ = checkOpened(path, handle_.get());
        return;
    }
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    check_ = {missing ? FolderVerdict::Missing : FolderVerdict::Failed, error};
}

CheckedFolder::CheckedFolder(const std::wstring& path, FolderKind kind)
    : CheckedFolder(madeWhenMissing(path, kind), Hold::ToChangeRights)
{}

CheckedFolder::CheckedFolder(const CheckedFolder& parent, const std::wstring& name, const std::wstring& path, Hold hold,
                             SecurityDescriptor* whenMissing)
    : path_(path)
{
    if (parent.check_.verdict != FolderVerdict::Done) {
        check_ = parent.check_;
        return;
    }
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        openFolderIn(parent.handle_.get(), name.c_str(), heldAccess(hold), whenMissing ? FILE_OPEN_IF : FILE_OPEN,
                     whenMissing ? whenMissing->get() : nullptr, handle_, &io);
    if (!NT_SUCCESS(status)) {
        const bool missing = status == kNameNotFound || status == kPathNotFound || status == kNotADirectory;
        check_ = missing ? FolderOutcome{FolderVerdict::Missing, RtlNtStatusToDosError(status)} : fromStatus(status);
        return;
    }
    made_ = io.Information == FILE_CREATED;
    check_ = checkOpened(path, handle_.get());
}

void CheckedFolder::refuseUnlessOnlyAdministratorsChangeIt()
{
    if (check_.verdict != FolderVerdict::Done)
        return;
    LocalMemory descriptor;
    const DWORD status =
        GetSecurityInfo(handle_.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, descriptor.receive());
    if (status != ERROR_SUCCESS) {
        check_ = failed(status);
        return;
    }
    check_ = {programPathVerdict(descriptor.get())};
}

const std::wstring& CheckedFolder::madeWhenMissing(const std::wstring& path, FolderKind kind)
{
    SecurityDescriptor descriptor = folderDescriptor(kind, UsersOnFolder::NotYet);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    CreateDirectoryW(path.c_str(), &attributes);  // an existing one is checked as it is
    return path;
}

FolderOutcome CheckedFolder::setDescriptor(SecurityDescriptor descriptor)
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    // On the handle, not through the functions that pass inheritable entries down to every file below: a hard link
    // in the folder to a file elsewhere would take them too.
    if (!SetKernelObjectSecurity(handle_.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 descriptor.get()))
        return failed();
    return {FolderVerdict::Done};
}

FolderOutcome CheckedFolder::putPlaceholder()
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    if (placeholderInPlace())
        return {FolderVerdict::Done};
    if (const FolderOutcome removed = removeName(kPlaceholderName.c_str()); removed.verdict != FolderVerdict::Done)
        return removed;
    SecurityDescriptor descriptor = placeholderDescriptor();
    WindowsHandle placeholder;
    return fromStatus(openInFolder(handle_.get(), kPlaceholderName.c_str(), FILE_GENERIC_READ, FILE_CREATE, 0,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, descriptor.get(), placeholder));
}

bool CheckedFolder::placeholderInPlace()
{
    // Opened for no right that a reader's sharing would have to allow.
    WindowsHandle placeholder;
    const NTSTATUS status =
        openInFolder(handle_.get(), kPlaceholderName.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                     FILE_OPEN, 0, 0, nullptr, placeholder, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!NT_SUCCESS(status))
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    PSID owner = nullptr;
    LocalMemory ownerDescriptor;
    const bool read = GetFileInformationByHandle(placeholder.get(), &information)
        && GetSecurityInfo(placeholder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                           nullptr, ownerDescriptor.receive())
            == ERROR_SUCCESS;
    // Wine shows a link in its drive as a reparse point only when asked by name.
    const DWORD attributesByName = GetFileAttributesW((path_ + L"\\" + kPlaceholderName).c_str());
    const bool inPlace = read && information.nNumberOfLinks == 1 && attributesByName != INVALID_FILE_ATTRIBUTES
        && !((information.dwFileAttributes | attributesByName) & FILE_ATTRIBUTE_REPARSE_POINT)
        && isAdministrative(owner)
        && SetKernelObjectSecurity(placeholder.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   placeholderDescriptor().get());
    return inPlace;
}

FolderOutcome CheckedFolder::removeName(const wchar_t* name)
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    WindowsHandle old;
    const NTSTATUS status = openInFolder(handle_.get(), name, DELETE, FILE_OPEN, FILE_DELETE_ON_CLOSE, 0, nullptr, old);
    if (NT_SUCCESS(status))
        old.close();  // the name goes as it closes
    else if (status == kIsADirectory)
        return removeFolderTree(name);
    else if (status != kNameNotFound)
        return fromStatus(status);
    return {FolderVerdict::Done};
}

FolderOutcome CheckedFolder::removeFolderTree(const wchar_t* name)
{
    CheckedFolder folder(*this, name, path_ + L"\\" + name, Hold::ToRemove);
    if (folder.check().verdict == FolderVerdict::ReparsePoint)
        return folder.removeWhenEmpty();  // only the link goes
    if (folder.check().verdict != FolderVerdict::Done)
        return folder.check();
    // The names first, then each goes: nothing changes in the folder while it is listed.
    std::vector<std::wstring> names;
    std::vector<unsigned char> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder.handle_.get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()));
         kind = FileFullDirectoryInfo) {
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
            std::wstring entryName(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (entryName != L"." && entryName != L"..")
                names.push_back(std::move(entryName));
            if (!entry->NextEntryOffset)
                break;
            offset += entry->NextEntryOffset;
        }
    }
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES)
        return failed(error);
    for (const std::wstring& entryName : names)
        if (const FolderOutcome removed = folder.removeName(entryName.c_str()); removed.verdict != FolderVerdict::Done)
            return removed;
    return folder.removeWhenEmpty();
}

FolderOutcome CheckedFolder::removeWhenEmpty()
{
    // A link, held as itself, goes as a name.
    if (check_.verdict != FolderVerdict::Done && check_.verdict != FolderVerdict::ReparsePoint)
        return check_;
    FILE_DISPOSITION_INFO remove{TRUE};
    if (SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &remove, sizeof remove)
        || GetLastError() == ERROR_DIR_NOT_EMPTY)
        return {FolderVerdict::Done};
    return failed();
}

namespace {

// The root of a whole path (C:\\ or \\\\server\\share\\) and the names of the folders below it; no root when
// the path is not whole.
struct PathParts {
    std::wstring root;
    std::vector<std::wstring> names;
};

PathParts splitPath(const std::wstring& path)
{
    PathParts parts;
    std::size_t rootEnd = 0;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        rootEnd = 3;
    } else if (path.rfind(L"\\\\", 0) == 0 && path.find_first_of(L"?.", 2) != 2) {
        const std::size_t share = path.find(L'\\', 2);
        const std::size_t end = share == std::wstring::npos ? share : path.find(L'\\', share + 1);
        rootEnd = end == std::wstring::npos ? path.size() : end + 1;
    } else {
        return parts;
    }
    parts.root = path.substr(0, rootEnd);
    if (parts.root.back() != L'\\')
        parts.root += L'\\';
    for (std::size_t begin = rootEnd; begin < path.size();) {
        const std::size_t end = std::min(path.find(L'\\', begin), path.size());
        if (end > begin)
            parts.names.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

}  // namespace

CheckedPath::CheckedPath(const std::wstring& path, Rule rule, Hold lastHold, Making* making)
{
    // Whole, with no . or .. left in it, as the system would read it.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(size ? GetFullPathNameW(path.c_str(), size, full.data(), nullptr) : 0);
    PathParts parts = splitPath(full);
    folder_ = full.empty() ? path : full;
    // A path that is not whole would be taken from wherever the helper happens to run.
    if (splitPath(path).root.empty() || parts.root.empty() || parts.names.empty()) {
        check_ = failed(ERROR_BAD_PATHNAME);
        return;
    }
    std::wstring reached = parts.root;
    folders_.push_back(std::make_unique<CheckedFolder>(reached));
    for (std::size_t i = 0;; ++i) {
        CheckedFolder& folder = *folders_.back();
        if (rule == Rule::OnlyAdministratorsChange && !folder.made())
            folder.refuseUnlessOnlyAdministratorsChangeIt();
        if (folder.check().verdict != FolderVerdict::Done) {
            check_ = folder.check();
            folder_ = folder.path();
            // In a path to make, what is still missing (a file in a folder's place, a drive) is in the way.
            if (check_.verdict == FolderVerdict::Missing)
                check_ = making ? failed(check_.lastError) : FolderOutcome{FolderVerdict::Done};
            return;
        }
        if (i == parts.names.size())
            break;
        const bool isLast = i + 1 == parts.names.size();
        if (reached.back() != L'\\')
            reached += L'\\';
        reached += parts.names[i];
        SecurityDescriptor* descriptor = !making ? nullptr : isLast ? &making->lastOne : &making->onTheWay;
        folders_.push_back(std::make_unique<CheckedFolder>(folder, parts.names[i], reached,
                                                           isLast ? lastHold : Hold::ToLook, descriptor));
    }
    check_ = {FolderVerdict::Done};
    folder_ = reached;
    complete_ = true;
}

FolderOutcome CheckedFolder::writeFileAnew(const wchar_t* name, std::string_view bytes)
{
    if (const FolderOutcome removed = removeName(name); removed.verdict != FolderVerdict::Done)
        return removed;
    const NewFileOutcome written = createFileOnce(name, bytes);
    // Another entry of that name came in between: nothing was written.
    if (written.outcome.verdict == FolderVerdict::Done && !written.created)
        return failed(ERROR_FILE_EXISTS);
    return written.outcome;
}

CheckedFolder::NewFileOutcome CheckedFolder::createFileOnce(const wchar_t* name, std::string_view bytes)
{
    if (check_.verdict != FolderVerdict::Done)
        return {check_};
    WindowsHandle file;
    const NTSTATUS status = openInFolder(handle_.get(), name, FILE_GENERIC_WRITE | DELETE, FILE_CREATE, 0,
                                         FILE_ATTRIBUTE_NORMAL, nullptr, file);
    if (status == kNameCollision)
        return {{FolderVerdict::Done}, false};
    if (!NT_SUCCESS(status))
        return {fromStatus(status)};
    DWORD written = 0;
    const bool whole = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size() && FlushFileBuffers(file.get());
    const DWORD error = GetLastError();
    if (!whole) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    }
    file.close();  // a file that could not be written whole goes as it closes
    if (!whole)
        return {failed(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error)};
    return {{FolderVerdict::Done}, true};
}

}  // namespace ruvelta::setup
