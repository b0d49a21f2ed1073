#include "platform/secret_protection.h"

#include "platform/error.h"
#include "platform/windows_error.h"

#include <windows.h>
#include <wincrypt.h>

namespace ruvelta {

namespace {

DATA_BLOB blobOf(std::string_view bytes)
{
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string takeBlob(DATA_BLOB& blob)
{
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

}  // namespace

std::string protectSecret(std::string_view plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error(u"The connection key cannot be protected. " + windowsErrorText(GetLastError()));
    return takeBlob(out);
}

std::string unprotectSecret(std::string_view protectedBytes)
{
    DATA_BLOB in = blobOf(protectedBytes);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error(u"The connection key cannot be unprotected. " + windowsErrorText(GetLastError()));
    return takeBlob(out);
}

std::string_view secretProtectionScheme()
{
    return "dpapi";
}

}  // namespace ruvelta
