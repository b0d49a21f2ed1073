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
    EXPECT_EQ(loadProxyLogin(path).user, "") << "nothing stored yet";

    saveProxyLogin(path, {"oficina\\ana", "contraseña: con espacios"});
    const ProxyCredentials loaded = loadProxyLogin(path);
    EXPECT_EQ(loaded.user, "oficina\\ana");
    EXPECT_EQ(loaded.password, "contraseña: con espacios");

    saveProxyLogin(path, {});
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "proxy"));
}

TEST(ProxyLoginFile, ADamagedOrForeignFileReadsAsNoLogIn)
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
        const ProxyCredentials loaded = loadProxyLogin((temp.path() / "proxy").u16string());
        EXPECT_EQ(loaded.user, "");
        EXPECT_EQ(loaded.password, "");
    }
}

}  // namespace
}  // namespace ruvelta::test
