// Which proxy a request takes: the lists and bypass rules as Windows and the environment write them.

#include "net/proxy.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

TEST(ProxyForScheme, ReadsEveryFormOfProxyList)
{
    const struct {
        const char* list;
        bool secure;
        std::optional<ProxyServer> expected;
    } cases[] = {
        {"proxy.oficina:8080", false, ProxyServer{"proxy.oficina", 8080}},
        {"proxy.oficina:8080", true, ProxyServer{"proxy.oficina", 8080}},
        {"http://proxy.oficina:3128/", true, ProxyServer{"proxy.oficina", 3128}},
        {"http://user:secret@proxy.oficina:3128", false, ProxyServer{"proxy.oficina", 3128}},
        {"proxy.oficina", false, ProxyServer{"proxy.oficina", 80}},
        {"http=web:80;https=seguro:8443", true, ProxyServer{"seguro", 8443}},
        {"http=web:80;https=seguro:8443", false, ProxyServer{"web", 80}},
        {"ftp=f:21;https=s:1", false, std::nullopt},
        {"PROXY p1:3128; PROXY p2:3128", false, ProxyServer{"p1", 3128}},
        {"DIRECT", false, std::nullopt},
        {"SOCKS socks.corp:1080; PROXY web.corp:8080", false, ProxyServer{"web.corp", 8080}},
        {"HTTPS web.corp:443", true, std::nullopt},
        {"DIRECT; PROXY p1:3128", false, std::nullopt},
        {"[::1]:3128", false, ProxyServer{"::1", 3128}},
        {"p:99999", false, std::nullopt},
        {"p:x1", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.secure ? " https" : " http"));
        EXPECT_EQ(proxyForScheme(c.list, c.secure), c.expected);
    }
}

TEST(BypassesProxy, FollowsTheBypassListsRules)
{
    const struct {
        const char* host;
        const char* list;
        bool bypassed;
    } cases[] = {
        {"servidor", "<local>", true},
        {"servidor.empresa.com", "<local>", false},
        {"servidor.empresa.com", "*.empresa.com", true},
        {"SERVIDOR.Empresa.COM", "*.empresa.com", true},
        {"empresa.com", "*.empresa.com", false},
        {"a.empresa.com", ".empresa.com", true},
        {"empresa.com", ".empresa.com", true},
        {"otra.com", "*.empresa.com;<local>", false},
        {"10.1.2.3", "10.*", true},
        {"110.1.2.3", "10.*", false},
        {"cualquiera.com", "*", true},
        {"b.com", "a.com, b.com", true},
        {"servidor.empresa.com", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.list);
        EXPECT_EQ(bypassesProxy(c.host, c.list), c.bypassed);
    }
}

TEST(NoProxyCovers, MatchesAsCurlDoes)
{
    const struct {
        const char* host;
        const char* list;
        bool covered;
    } cases[] = {
        {"example.com", "example.com", true},
        {"www.example.com", "example.com", true},
        {"a.b.example.com", "example.com", true},
        {"www.example.com", ".example.com", true},
        {"example.com", ".example.com", true},
        {"WWW.Example.COM", "example.com", true},
        {"www.example.com.", "example.com", true},
        {"notexample.com", "example.com", false},
        {"example.com.evil", "example.com", false},
        {"example.org", "example.com", false},
        {"cualquiera.com", "*", true},
        {"cualquiera.com", "*.example.com", false},
        {"b.com", "a.com, b.com", true},
        {"b.com", "a.com,b.com", true},
        {"10.1.2.3", "10.1.2.3", true},
        {"110.1.2.3", "10.1.2.3", false},
        {"example.com", "", false},
        {"example.com", ",, .", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.list);
        EXPECT_EQ(noProxyCovers(c.host, c.list), c.covered);
    }
}

TEST(IsLoopbackHost, KnowsLoopbackByNameAndAddress)
{
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "::1"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"10.0.0.1", "localhost.empresa.com", "servidor", "128.0.0.1"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(ProxyAccess, ReachesLoopbackDirectlyWhateverTheSettingsSay)
{
    int asked = 0;
    ProxyAccess access([&](const HttpUrl&, const WaitCallback&) {
        ++asked;
        return ProxyChoice{ProxyServer{"proxy", 3128}, ProxyChoice::Source::Fixed};
    });
    EXPECT_FALSE(access.choiceFor(parseHttpUrl(u"http://127.0.0.1:8077/x")).server);
    EXPECT_FALSE(access.choiceFor(parseHttpUrl(u"https://localhost/x")).server);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(access.choiceFor(parseHttpUrl(u"http://servidor.empresa.com/x")).server);
}

}  // namespace
}  // namespace ruvelta::test
