#include "platform/secret_protection.h"

namespace ruvelta {

// The native build exists only to run tests and has no protection service to bind a secret to a user. Rather than
// pretend (an obfuscation would look like protection and be none), the bytes pass through unchanged and the scheme
// says so; files written by this build hold the key in the clear and are refused by the Windows program.

std::string protectSecret(std::string_view plain)
{
    return std::string(plain);
}

std::string unprotectSecret(std::string_view protectedBytes)
{
    return std::string(protectedBytes);
}

std::string_view secretProtectionScheme()
{
    return "none";
}

}  // namespace ruvelta
