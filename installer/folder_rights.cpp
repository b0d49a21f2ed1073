#include "folder_rights.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <memory>

namespace ruvelta::setup {

namespace {

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);   // STATUS_OBJECT_NAME_NOT_FOUND

// Users on a folder they work in: see it, pass through it, add files to it. Not delete, rename or re-permission it,
// nor change its attributes (a reparse point is one).
constexpr DWORD kUsersAddFiles = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | FILE_READ_EA
    | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
// Users on the files in such a folder: read, change and delete them.
constexpr DWORD kUsersChangeFiles = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
constexpr DWORD kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr BYTE kEverythingBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr BYTE kFilesOnly = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
constexpr BYTE kItselfOnly = 0;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalPointer = std::unique_ptr<T, LocalFreer>;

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

bool isTrustedOwner(PSID owner)
{
    for (const WELL_KNOWN_SID_TYPE trusted : {WinBuiltinAdministratorsSid, WinLocalSystemSid})
        if (IsWellKnownSid(owner, trusted))
            return true;
    // TrustedInstaller owns what Windows itself put in Program Files.
    static constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    PSID trustedInstaller = nullptr;
    if (ConvertStringSidToSidW(kTrustedInstaller, &trustedInstaller)) {
        const LocalPointer<void> kept(trustedInstaller);
        if (EqualSid(owner, trustedInstaller))
            return true;
    }
    // Where administrators' objects are owned by their creator, the installing administrator owns what it made.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    const bool known = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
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
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                         nullptr, &descriptor);
    if (status != ERROR_SUCCESS)
        return failed(status);
    const LocalPointer<void> kept(descriptor);
    return {isTrustedOwner(owner) ? FolderVerdict::Done : FolderVerdict::ForeignOwner};
}

// Opens or makes the file name in the folder held by folder, never following a link and never by a path that
// could lead elsewhere.
NTSTATUS openInFolder(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG disposition, ULONG options,
                      ULONG attributes, PSECURITY_DESCRIPTOR descriptor, HANDLE* file)
{
    UNICODE_STRING unicodeName;
    RtlInitUnicodeString(&unicodeName, name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicodeName, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK io{};
    return NtCreateFile(file, access | SYNCHRONIZE, &object, &io, nullptr, attributes, 0, disposition,
                        options | FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                        nullptr, 0);
}

}  // namespace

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

CheckedFolder::CheckedFolder(const std::wstring& path)
{
    // The folder itself, never what a reparse point leads to.
    handle_ = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) {
        check_ = checkOpened(path, handle_);
        return;
    }
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    check_ = {missing ? FolderVerdict::Missing : FolderVerdict::Failed, error};
}

CheckedFolder::CheckedFolder(const std::wstring& path, FolderKind kind) : CheckedFolder(madeWhenMissing(path, kind))
{}

const std::wstring& CheckedFolder::madeWhenMissing(const std::wstring& path, FolderKind kind)
{
    SecurityDescriptor descriptor = folderDescriptor(kind, UsersOnFolder::NotYet);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    CreateDirectoryW(path.c_str(), &attributes);  // an existing one is checked as it is
    return path;
}

CheckedFolder::~CheckedFolder()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
}

FolderOutcome CheckedFolder::setDescriptor(SecurityDescriptor descriptor)
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    // On the handle, not through the functions that pass inheritable entries down to every file below: a hard link
    // in the folder to a file elsewhere would take them too.
    if (!SetKernelObjectSecurity(handle_, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 descriptor.get()))
        return failed();
    return {FolderVerdict::Done};
}

FolderOutcome CheckedFolder::putPlaceholder()
{
    if (const FolderOutcome removed = removeName(kPlaceholderName); removed.verdict != FolderVerdict::Done)
        return removed;
    SecurityDescriptor descriptor = placeholderDescriptor();
    HANDLE placeholder = nullptr;
    const NTSTATUS status = openInFolder(handle_, kPlaceholderName, FILE_GENERIC_READ, FILE_CREATE, 0,
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, descriptor.get(), &placeholder);
    if (NT_SUCCESS(status))
        CloseHandle(placeholder);
    return fromStatus(status);
}

FolderOutcome CheckedFolder::removeName(const wchar_t* name)
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    HANDLE old = nullptr;
    const NTSTATUS status = openInFolder(handle_, name, DELETE, FILE_OPEN, FILE_DELETE_ON_CLOSE, 0, nullptr, &old);
    if (NT_SUCCESS(status))
        CloseHandle(old);
    else if (status != kNameNotFound)
        return fromStatus(status);
    return {FolderVerdict::Done};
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
    HANDLE file = nullptr;
    const NTSTATUS status =
        openInFolder(handle_, name, FILE_GENERIC_WRITE | DELETE, FILE_CREATE, 0, FILE_ATTRIBUTE_NORMAL, nullptr, &file);
    if (status == kNameCollision)
        return {{FolderVerdict::Done}, false};
    if (!NT_SUCCESS(status))
        return {fromStatus(status)};
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size() && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    if (!whole) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(file);
    if (!whole)
        return {failed(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error)};
    return {{FolderVerdict::Done}, true};
}

}  // namespace ruvelta::setup
