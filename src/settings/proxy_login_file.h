#pragma once
// The user and password for an office proxy that asks for a Basic log-in, kept beside the settings file with the
// password protected as the company key is: every user of the desk can use it, nobody can read it from the file.

#include "platform/proxy_login.h"

#include <string>

namespace ruvelta {

struct StoredProxyLogin {
    ProxyCredentials credentials;
    // A log-in is stored but its password cannot be unprotected here (another build, a damaged file): the user types
    // it again, and until then nothing may write over the stored one.
    bool unreadable = false;
};

// The stored log-in; none when there is no file.
StoredProxyLogin loadProxyLogin(const std::u16string& path);

// Writes the log-in (an empty user removes it). Throws Error "Cannot create file ..." when that fails.
void saveProxyLogin(const std::u16string& path, const ProxyCredentials& credentials);

}  // namespace ruvelta
