#pragma once
// Keeps a secret (the company key) protected while it is at rest in a file.

#include <string>
#include <string_view>

namespace ruvelta {

// Names the means this build protects with, so that a file can record how its secrets were protected and a build
// never reads another means' bytes as its own. On Windows "dpapi-machine": DPAPI in the machine's scope with an
// entropy of the program's own, so that every user of the machine can read the key. The native build (tests only)
// has no such service: "none", the bytes pass through unchanged.
std::string_view secretProtectionScheme();

// Protects by this build's own means. Throws Error when the system refuses.
std::string protectSecret(std::string_view plain);

// Whether unprotectSecret can undo the scheme: this build's own, and on Windows also "dpapi" (DPAPI in the scope of
// the user who protected the secret, no entropy), which earlier versions wrote.
bool canUnprotectSecrets(std::string_view scheme);

// Throws Error when the bytes do not unprotect under the scheme, for instance when another user protected them.
std::string unprotectSecret(std::string_view protectedBytes, std::string_view scheme);

}  // namespace ruvelta
