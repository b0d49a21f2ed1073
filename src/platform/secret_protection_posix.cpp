#include "platform/secret_protection.h"

#include "platform/error.h"
#include "platform/text_codec.h"

namespace ruvelta {

// The native build exists only to run tests and has no protection service to bind a secret to a machine. Rather
// than pretend (an obfuscation would look like protection and be none), the bytes pass through unchanged and the
// scheme says so; files written by this build hold the key in the clear and are refused by the Windows program.

namespace {

constexpr std::string_view kPassThrough = "none";

}  // namespace

std::string_view secretProtectionScheme(SecretScope)
{
    return kPassThrough;
}

std::string protectSecret(std::string_view plain, SecretScope)
{
    return std::string(plain);
}

bool canUnprotectSecrets(std::string_view scheme)
{
    return scheme == kPassThrough;
}

std::string unprotectSecret(std::string_view protectedBytes, std::string_view scheme)
{
    if (!canUnprotectSecrets(scheme))
        throw Error(u"The connection key cannot be unprotected. Unknown protection " + fromUtf8(scheme));
    return std::string(protectedBytes);
}

}  // namespace ruvelta
