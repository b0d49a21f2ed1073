#include "platform/file_owner.h"

#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"
#include "platform/windows_handle_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace ruvelta {

namespace {

std::u16string sidText(PSID sid)
{
    SystemOwned<wchar_t*, LocalFree> text;
    if (!ConvertSidToStringSidW(sid, text.receive()))
        return {};
    return asUtf16(text.get());
}

}  // namespace

std::optional<std::u16string> fileOwnerSid(const std::u16string& path)
{
    PSID owner = nullptr;  // inside the descriptor
    SystemOwned<PSECURITY_DESCRIPTOR, LocalFree> descriptor;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, descriptor.receive())
        != ERROR_SUCCESS)
        return std::nullopt;
    std::u16string text = owner ? sidText(owner) : std::u16string();
    if (text.empty())
        return std::nullopt;
    return text;
}

std::u16string currentUserSid()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    const WindowsHandle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return {};
    return sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

}  // namespace ruvelta
