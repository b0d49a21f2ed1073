#include "platform/file_owner.h"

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
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::u16string result = asUtf16(text);
    LocalFree(text);
    return result;
}

}  // namespace

std::optional<std::u16string> fileOwnerSid(const std::u16string& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return std::nullopt;
    std::u16string text = owner ? sidText(owner) : std::u16string();
    LocalFree(descriptor);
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
