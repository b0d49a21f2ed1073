// The stored Basic log-in for the office's proxy.

#include "settings/proxy_login_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ruvelta::test
