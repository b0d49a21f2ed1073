#pragma once
// Keeps a secret (the company key) protected while it is at rest in a file.

#include <string>
#include <string_view>

namespace ruvelta {

// On Windows: DPAPI, bound to the user's logon. Throws Error when the system refuses.
// The native build (tests only) has no such service: there the bytes pass through unchanged.
std::string protectSecret(std::string_view plain);
std::string unprotectSecret(std::string_view protectedBytes);

// Names the means ("dpapi", or "none" for the pass-through), so that a file can record how its secrets were
// protected and a build never reads another means' bytes as its own.
std::string_view secretProtectionScheme();

}  // namespace ruvelta
