#pragma once
// Keeps a secret (the company key) protected while it is at rest in a file.

#include <string>
#include <string_view>

namespace ruvelta {

// On Windows: DPAPI, bound to the user's logon. Throws Error when the system refuses.
std::string protectSecret(std::string_view plain);
std::string unprotectSecret(std::string_view protectedBytes);

}  // namespace ruvelta
