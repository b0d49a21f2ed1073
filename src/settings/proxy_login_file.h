#pragma once
// The user and password for an office proxy that asks for a Basic log-in. A proxy password is usually the person's
// own network password, so each Windows user keeps their own, in their own profile, protected so that only they can
// read it.

#include "net/proxy_login.h"
#include "platform/work_paths.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

struct StoredProxyLogin {
    ProxyCredentials credentials;
    // A log-in is stored but its password cannot be unprotected here (another build, a damaged file): the user types
    // it again, and until then nothing may write over the stored one.
    bool unreadable = false;
};

// The log-in stored at path; none when there is no file.
StoredProxyLogin loadProxyLogin(const std::u16string& path);

// Writes the log-in at path, protected in the user's scope (an empty user removes it). Throws Error "Cannot create
// file ..." when that fails.
void saveProxyLogin(const std::u16string& path, const ProxyCredentials& credentials);

// The log-in of the user who runs the program (paths.proxyLoginFile). When that user has none yet, a log-in that an
// earlier version kept for every user of the desk (paths.sharedProxyLoginFile) becomes theirs when
// sharedLogInMayGoTo says so: it is stored as theirs and the shared copy removed, so it goes over once, and to
// nobody else.
StoredProxyLogin loadUserProxyLogin(const WorkPaths& paths);

// Whether the shared log-in, in a file owned by fileOwner, may become the log-in of user (both security identifiers):
// only when the machine's accounts own it (the installer, an administrator) or that very user does. Any user may
// make that file: one made by another user would hand that user's account, or a planted one, to whoever starts next.
bool sharedLogInMayGoTo(const std::optional<std::u16string>& fileOwner, std::u16string_view user);

// saveProxyLogin into the user's own folder, made when missing.
void saveUserProxyLogin(const WorkPaths& paths, const ProxyCredentials& credentials);

}  // namespace ruvelta
