/*
 * Keeps a proxy log-in in a JSON file, its password protected and then base64-encoded, and hands a
 * shared copy over to the user who may have it. The path-based load and save do the file work, and
 * the per-user functions choose the path and the order of steps. A stored log-in that cannot be
 * used comes back flagged as unreadable, while a failed save throws.
 */
#include "settings/proxy_login_file.h"

#include "platform/base64.h"
#include "platform/error.h"
#include "platform/file_owner.h"
#include "platform/file_system.h"
#include "platform/secret_protection.h"

#include <nlohmann/json.hpp>

namespace ruvelta {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFormatName = "ruvelta-proxy-login";
constexpr int kFormatVersion = 1;

}  // namespace

StoredProxyLogin loadProxyLogin(const std::u16string& path)
{
    if (!fileExists(path))
        return {};
    // The flag starts set and only an unprotected password clears it, so the early return and the
    // catch below both report a log-in that is there but unusable.
    StoredProxyLogin stored{{}, true};
    try {
        const Json file = Json::parse(readWholeFile(path));
        // The defaults serve a missing key only; a key holding another type throws and ends in the
        // catch.
        if (file.value("format", "") != kFormatName || file.value("version", 0) != kFormatVersion)
            return stored;
        // Read before the password, so that with an unknown scheme the caller still gets the user
        // name, with an empty password.
        stored.credentials.user = file.at("user").get<std::string>();
        const std::string scheme = file.at("protection").get<std::string>();
        const std::optional<std::string> password = decodeBase64(file.at("password").get<std::string>());
        if (password && canUnprotectSecrets(scheme)) {
            stored.credentials.password = unprotectSecret(*password, scheme);
            stored.unreadable = false;
        }
    } catch (const std::exception&) {
    }
    return stored;
}

void saveProxyLogin(const std::u16string& path, const ProxyCredentials& credentials)
{
    if (credentials.user.empty()) {
        if (fileExists(path) && !deleteFile(path))
            throw cannotCreateFile(path, u"the earlier log-in cannot be removed");
        return;
    }
    const Json file = {
        {"format", kFormatName},
        {"version", kFormatVersion},
        {"protection", secretProtectionScheme(SecretScope::User)},
        {"user", credentials.user},
        {"password", encodeBase64(protectSecret(credentials.password, SecretScope::User))},
    };
    replaceFile(path, file.dump(2) + "\n");
}

StoredProxyLogin loadUserProxyLogin(const WorkPaths& paths)
{
    // The user's own file wins even when it is unreadable, so the shared one never overwrites it.
    if (fileExists(paths.proxyLoginFile) || !fileExists(paths.sharedProxyLoginFile))
        return loadProxyLogin(paths.proxyLoginFile);
    if (!sharedLogInMayGoTo(fileOwnerSid(paths.sharedProxyLoginFile), currentUserSid()))
        return {};  // left for the user who made it; this one types their own
    const StoredProxyLogin shared = loadProxyLogin(paths.sharedProxyLoginFile);
    if (shared.unreadable)
        return {};  // nothing to carry over: the user types their own
    try {
        saveUserProxyLogin(paths, shared.credentials);
    } catch (const Error&) {
        return shared;  // used for this run; the next start tries again
    }
    // Removed only after the save succeeded; the other order would lose the log-in when the write
    // fails.
    deleteFile(paths.sharedProxyLoginFile);
    return shared;
}

bool sharedLogInMayGoTo(const std::optional<std::u16string>& fileOwner, std::u16string_view user)
{
    // An unknown owner is refused. The empty test keeps an empty owner from matching a user whose
    // identifier is empty too.
    return fileOwner && (isMachineAccountSid(*fileOwner) || (!user.empty() && *fileOwner == user));
}

void saveUserProxyLogin(const WorkPaths& paths, const ProxyCredentials& credentials)
{
    // Removing a log-in needs no folder, so none is made for an empty user.
    if (!credentials.user.empty() && !folderExists(paths.userData))
        createFolder(paths.userData);  // when this fails, the file cannot be made and says so
    saveProxyLogin(paths.proxyLoginFile, credentials);
}

}  // namespace ruvelta
