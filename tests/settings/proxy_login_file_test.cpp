// The stored Basic log-in for the office's proxy.

#include "platform/base64.h"
#include "platform/secret_protection.h"
#include "settings/proxy_login_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ruvelta::test {
namespace {

TEST(ProxyLoginFile, KeepsTheLogInUntilAnEmptyUserRemovesIt)
{
    TempFolder temp;
    const std::u16string path = (temp.path() / "proxy").u16string();
    EXPECT_EQ(loadProxyLogin(path).credentials.user, "") << "nothing stored yet";
    EXPECT_FALSE(loadProxyLogin(path).unreadable);

    saveProxyLogin(path, {"oficina\\ana", "contraseña: con espacios"});
    const StoredProxyLogin loaded = loadProxyLogin(path);
    EXPECT_EQ(loaded.credentials.user, "oficina\\ana");
    EXPECT_EQ(loaded.credentials.password, "contraseña: con espacios");
    EXPECT_FALSE(loaded.unreadable);

    saveProxyLogin(path, {});
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "proxy"));
}

// The user types the log-in again; until then "Guardar" must not write over it, or another user's stored log-in
// would be lost for everyone.
TEST(ProxyLoginFile, ADamagedOrForeignFileReadsAsAnUnreadableLogIn)
{
    const char* files[] = {
        "",
        "not json",
        R"({"format":"other","version":1,"protection":"none","user":"u","password":"cA=="})",
        R"({"format":"ruvelta-proxy-login","version":2,"protection":"none","user":"u","password":"cA=="})",
        R"({"format":"ruvelta-proxy-login","version":1,"protection":"none","user":"u","password":"not base64!"})",
        R"({"format":"ruvelta-proxy-login","version":1,"protection":"unknown","user":"u","password":"cA=="})",
        R"({"format":"ruvelta-proxy-login","version":1,"protection":"none","user":7,"password":"cA=="})",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content);
        TempFolder temp;
        temp.write("proxy", content);
        const StoredProxyLogin loaded = loadProxyLogin((temp.path() / "proxy").u16string());
        EXPECT_TRUE(loaded.unreadable);
        EXPECT_EQ(loaded.credentials.password, "");
    }
}

// Each user's log-in is in that user's own profile, protected in that user's scope: another user of the desk has a
// profile of their own and finds none there.
TEST(UserProxyLogin, IsKeptInTheUsersOwnProfileProtectedForThatUserAlone)
{
    TempFolder temp;
    const WorkPaths ana = WorkPaths::under(temp.u16());
    WorkPaths luis = ana;
    luis.userData = (temp.path() / "Perfil-luis").u16string();
    luis.proxyLoginFile = (temp.path() / "Perfil-luis" / "proxy").u16string();

    saveUserProxyLogin(ana, {"oficina\\ana", "secreta"});

    EXPECT_EQ(ana.proxyLoginFile, (temp.path() / "Perfil" / "proxy").u16string());
    const auto stored = nlohmann::json::parse(temp.read("Perfil/proxy"));
    EXPECT_EQ(stored.at("protection"), secretProtectionScheme(SecretScope::User));
    EXPECT_EQ(unprotectSecret(*decodeBase64(stored.at("password").get<std::string>()),
                              secretProtectionScheme(SecretScope::User)),
              "secreta");
    EXPECT_EQ(loadUserProxyLogin(ana).credentials.password, "secreta");
    EXPECT_EQ(loadUserProxyLogin(luis).credentials.user, "");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Pavesca" / "proxy")) << "nothing is kept for the whole desk";
}

// An earlier version kept one log-in for every user of the desk: the first user who starts takes it as theirs, and
// nobody after them finds it.
TEST(UserProxyLogin, ALogInSharedByAnEarlierVersionGoesOverOnceToTheFirstUser)
{
    TempFolder temp;
    const WorkPaths first = WorkPaths::under(temp.u16());
    WorkPaths second = first;
    second.userData = (temp.path() / "Perfil-2").u16string();
    second.proxyLoginFile = (temp.path() / "Perfil-2" / "proxy").u16string();
    std::filesystem::create_directories(temp.path() / "Pavesca");
    saveProxyLogin(first.sharedProxyLoginFile, {"oficina\\ana", "secreta"});

    const StoredProxyLogin taken = loadUserProxyLogin(first);

    EXPECT_EQ(taken.credentials.user, "oficina\\ana");
    EXPECT_EQ(taken.credentials.password, "secreta");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Pavesca" / "proxy"));
    EXPECT_EQ(loadProxyLogin(first.proxyLoginFile).credentials.password, "secreta");
    EXPECT_EQ(loadUserProxyLogin(first).credentials.password, "secreta") << "the next start reads the user's own";
    EXPECT_EQ(loadUserProxyLogin(second).credentials.user, "");
}

// Any user may make C:\Pavesca\proxy: its log-in goes over only from a file that the machine's accounts own (the
// installer, an administrator) or that the very user who starts made; never from another user's.
TEST(UserProxyLogin, TheSharedLogInGoesOnlyToItsOwnerOrFromTheMachinesAccounts)
{
    constexpr char16_t kAna[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";
    constexpr char16_t kLuis[] = u"S-1-5-21-1004336348-1177238915-682003330-1002";
    const struct {
        const char* what;
        std::optional<std::u16string> owner;
        std::u16string user;
        bool goesOver;
    } cases[] = {
        {"SYSTEM", u"S-1-5-18", kAna, true},
        {"Administrators", u"S-1-5-32-544", kAna, true},
        {"TrustedInstaller", u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", kAna, true},
        {"the user's own", kAna, kAna, true},
        {"another user's", kLuis, kAna, false},
        {"Users", u"S-1-5-32-545", kAna, false},
        {"Everyone", u"S-1-1-0", kAna, false},
        {"Authenticated Users", u"S-1-5-11", kAna, false},
        {"a domain's administrator account, not the group", u"S-1-5-21-1004336348-1177238915-682003330-500", kAna,
         false},
        {"an owner the system does not tell", std::nullopt, kAna, false},
        {"a user the system does not tell", kAna, u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharedLogInMayGoTo(c.owner, c.user), c.goesOver) << c.what;
}

}  // namespace
}  // namespace ruvelta::test
