#pragma once
// Keeps a secret (the company key) protected while it is at rest in a file.

#include <string>
#include <string_view>

namespace ruvelta {

// Who may unprotect a secret.
enum class SecretScope {
    Machine,  // every user of the machine (the company key, in the settings file that the desk's users share)
    User,     // only the user who protected it (a proxy password, which is usually the person's own)
};

// Names the means this build protects with in a scope, so that a file can record how its secrets were protected and
// a build never reads another means' bytes as its own. On Windows "dpapi-machine": DPAPI in the machine's scope with
// an entropy of the program's own, so that every user of the machine can read the key; "dpapi-user": DPAPI in the
// scope of the user who protects, with an entropy of its own. The native build (tests only) has no such service:
// "none", the bytes pass through unchanged.
std::string_view secretProtectionScheme(SecretScope scope = SecretScope::Machine);

// Protects by this build's own means. Throws Error when the system refuses.
std::string protectSecret(std::string_view plain, SecretScope scope = SecretScope::Machine);

// Whether unprotectSecret can undo the scheme: this build's own (either scope), and on Windows also "dpapi" (DPAPI in
// the scope of the user who protected the secret, no entropy), which earlier versions wrote.
bool canUnprotectSecrets(std::string_view scheme);

// Throws Error when the bytes do not unprotect under the scheme, for instance when another user protected them.
std::string unprotectSecret(std::string_view protectedBytes, std::string_view scheme);

}  // namespace ruvelta
