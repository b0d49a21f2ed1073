#include "folder_rights.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace ruvelta::setup {

namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalPointer = std::unique_ptr<T, LocalFreer>;

FolderOutcome failed()
{
    return {FolderVerdict::Failed, GetLastError()};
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
        return {FolderVerdict::Failed, status};
    const LocalPointer<void> kept(descriptor);
    return {isTrustedOwner(owner) ? FolderVerdict::Done : FolderVerdict::ForeignOwner};
}

EXPLICIT_ACCESSW usersEntry(PSID users, ACCESS_MODE mode, DWORD rights, DWORD inheritance)
{
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = mode;
    entry.grfInheritance = inheritance;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(users);
    return entry;
}

}  // namespace

CheckedFolder::CheckedFolder(const std::wstring& path)
{
    // The folder itself, never what a reparse point leads to.
    handle_ = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) {
        check_ = checkOpened(path, handle_);
        return;
    }
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    check_ = {missing ? FolderVerdict::Missing : FolderVerdict::Failed, error};
}

CheckedFolder::~CheckedFolder()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
}

FolderOutcome CheckedFolder::letUsersWorkIn()
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = GetSecurityInfo(handle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                   &descriptor);
    if (status != ERROR_SUCCESS)
        return {FolderVerdict::Failed, status};
    const LocalPointer<void> keptDescriptor(descriptor);

    unsigned char usersSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof usersSid;
    if (!CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &sidSize))
        return failed();
    // Files: read, write and delete. Folders, this one included: list, add files, add folders.
    EXPLICIT_ACCESSW entries[] = {
        usersEntry(usersSid, REVOKE_ACCESS, 0, NO_INHERITANCE),
        usersEntry(usersSid, GRANT_ACCESS, FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE,
                   OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE),
        usersEntry(usersSid, GRANT_ACCESS,
                   FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                   CONTAINER_INHERIT_ACE),
    };
    PACL withoutUsers = nullptr;
    status = SetEntriesInAclW(1, entries, dacl, &withoutUsers);
    if (status != ERROR_SUCCESS)
        return {FolderVerdict::Failed, status};
    const LocalPointer<ACL> keptWithoutUsers(withoutUsers);
    PACL granted = nullptr;
    status = SetEntriesInAclW(2, entries + 1, withoutUsers, &granted);
    if (status != ERROR_SUCCESS)
        return {FolderVerdict::Failed, status};
    const LocalPointer<ACL> keptGranted(granted);
    status = SetSecurityInfo(handle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, granted, nullptr);
    return {status == ERROR_SUCCESS ? FolderVerdict::Done : FolderVerdict::Failed, status};
}

FolderOutcome CheckedFolder::keepOnlyInheritedRights()
{
    if (check_.verdict != FolderVerdict::Done)
        return check_;
    ACL empty{};
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
        return failed();
    const DWORD status =
        SetSecurityInfo(handle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, &empty, nullptr);
    return {status == ERROR_SUCCESS ? FolderVerdict::Done : FolderVerdict::Failed, status};
}

}  // namespace ruvelta::setup
