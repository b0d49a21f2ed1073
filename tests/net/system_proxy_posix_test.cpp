// Natively the system's proxy is the environment's.

#include "net/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ruvelta::test {
namespace {

// Sets the proxy variables for one test and clears them after it.
class ProxyEnvironment : public ::testing::Test {
protected:
    static constexpr const char* kVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                                 "HTTP_PROXY", "no_proxy",    "NO_PROXY"};
    ProxyEnvironment() { clear(); }
    ~ProxyEnvironment() override { clear(); }
    static void clear()
    {
        for (const char* name : kVariables)
            ::unsetenv(name);
    }
    static ProxyChoice choiceFor(const std::u16string& url) { return SystemProxy().forUrl(parseHttpUrl(url)); }
};

TEST_F(ProxyEnvironment, TakesTheSchemesVariableAndItsBypassList)
{
    ::setenv("http_proxy", "http://web-proxy:3128", 1);
    ::setenv("HTTPS_PROXY", "seguro:8443", 1);
    ::setenv("no_proxy", "interno.empresa.com,.local.empresa.com", 1);

    const ProxyChoice web = choiceFor(u"http://servidor.empresa.com/x");
    EXPECT_EQ(web, (ProxyChoice{ProxyServer{"web-proxy", 3128}, ProxyChoice::Source::Environment}));
    EXPECT_EQ(choiceFor(u"https://servidor.empresa.com/x").server, (ProxyServer{"seguro", 8443}));
    EXPECT_FALSE(choiceFor(u"http://interno.empresa.com/x").server);
    EXPECT_FALSE(choiceFor(u"http://a.local.empresa.com/x").server);
    EXPECT_FALSE(choiceFor(u"http://www.interno.empresa.com/x").server) << "as curl: a name covers those below it";
}

TEST_F(ProxyEnvironment, IgnoresTheUpperCaseHttpVariableThatAWebServerCanSet)
{
    ::setenv("HTTP_PROXY", "atacante:80", 1);
    EXPECT_EQ(choiceFor(u"http://servidor.empresa.com/x"), ProxyChoice{});
}

}  // namespace
}  // namespace ruvelta::test
