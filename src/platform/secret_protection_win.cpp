#include "platform/secret_protection.h"

#include "platform/error.h"
#include "platform/system_owned_win.h"
#include "platform/text_codec.h"
#include "platform/windows_error.h"

#include <windows.h>
#include <wincrypt.h>

namespace ruvelta {

namespace {

// The settings file is one for the machine, so its key is protected in the machine's scope; the entropy keeps other
// programs on the machine from unprotecting it by a plain call.
constexpr std::string_view kMachineScheme = "dpapi-machine";
constexpr std::string_view kMachineEntropy = "Ruvelta ieMST psw 5f3c9a1e-2b7d-4e80-9c46-d1a8e07b3f25";
// A secret of the user's own: only that user's logon can unprotect it.
constexpr std::string_view kUserScheme = "dpapi-user";
constexpr std::string_view kUserEntropy = "Ruvelta user secret 0b6e2f3a-8d41-4c7e-a5f9-3e27c18d9b60";
// Earlier versions: the scope of the user who saved, no entropy.
constexpr std::string_view kEarlierUserScheme = "dpapi";

DATA_BLOB blobOf(std::string_view bytes)
{
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Takes the bytes the system allocated for a blob, and gives their memory back.
std::string takeBlob(const DATA_BLOB& blob)
{
    const SystemOwned<BYTE*, LocalFree> memory(blob.pbData);
    return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
}

}  // namespace

std::string_view secretProtectionScheme(SecretScope scope)
{
    return scope == SecretScope::Machine ? kMachineScheme : kUserScheme;
}

std::string protectSecret(std::string_view plain, SecretScope scope)
{
    const bool machine = scope == SecretScope::Machine;
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(machine ? kMachineEntropy : kUserEntropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN | (machine ? CRYPTPROTECT_LOCAL_MACHINE : 0), &out))
        throw Error(u"The connection key cannot be protected. " + windowsErrorText(GetLastError()));
    return takeBlob(out);
}

bool canUnprotectSecrets(std::string_view scheme)
{
    return scheme == kMachineScheme || scheme == kUserScheme || scheme == kEarlierUserScheme;
}

std::string unprotectSecret(std::string_view protectedBytes, std::string_view scheme)
{
    if (!canUnprotectSecrets(scheme))
        throw Error(u"The connection key cannot be unprotected. Unknown protection " + fromUtf8(scheme));
    DATA_BLOB in = blobOf(protectedBytes);
    DATA_BLOB entropy = blobOf(scheme == kMachineScheme ? kMachineEntropy : kUserEntropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, scheme == kEarlierUserScheme ? nullptr : &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error(u"The connection key cannot be unprotected. " + windowsErrorText(GetLastError()));
    return takeBlob(out);
}

}  // namespace ruvelta
