// The system's proxy under Wine, set in the prefix's registry the way Internet Options stores it.

#include "net/proxy.h"
#include "platform/text_codec.h"
#include "support/internet_options_win.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

class SystemProxyTest : public ::testing::Test {
protected:
    static ProxyChoice choiceFor(const std::u16string& url) { return SystemProxy().forUrl(parseHttpUrl(url)); }

    InternetOptions options;
};

TEST_F(SystemProxyTest, FixedProxyWithItsBypassList)
{
    options.set(InternetOptions::kDirect | InternetOptions::kFixedProxy, "proxy.oficina:3128", "*.interno;<local>", "");

    EXPECT_EQ(choiceFor(u"http://servidor.empresa.com/put"),
              (ProxyChoice{ProxyServer{"proxy.oficina", 3128}, ProxyChoice::Source::Fixed}));
    EXPECT_EQ(choiceFor(u"https://servidor.empresa.com/put").server, (ProxyServer{"proxy.oficina", 3128}));
    EXPECT_FALSE(choiceFor(u"http://app.interno/put").server);
    EXPECT_FALSE(choiceFor(u"http://servidor/put").server) << "<local>: a name without a dot";
}

TEST_F(SystemProxyTest, NoProxySetMeansDirect)
{
    options.set(InternetOptions::kDirect, "", "", "");
    EXPECT_EQ(choiceFor(u"http://servidor.empresa.com/put"), ProxyChoice{});
}

// Detection ticked beside the script, as Windows ships it: detection finds nothing here, and the script answers,
// named as the source.
TEST_F(SystemProxyTest, AutomaticConfigurationScriptChoosesPerHostWithOrWithoutDetection)
{
    LoopbackHttpServer scriptServer;
    scriptServer.setDefaultReply(
        LoopbackHttpServer::reply(200,
                                  "function FindProxyForURL(url, host) {\n"
                                  "  if (host == \"por-proxy.test\") return \"PROXY 10.9.8.7:3128\";\n"
                                  "  return \"DIRECT\";\n"
                                  "}\n",
                                  "Content-Type: application/x-ns-proxy-autoconfig\r\n"));
    for (const std::uint32_t detection : {0u, static_cast<std::uint32_t>(InternetOptions::kDetect)}) {
        SCOPED_TRACE(detection ? "with detection" : "script alone");
        // A fixed proxy beside the script is only for when no script can be run.
        options.set(InternetOptions::kDirect | InternetOptions::kScript | InternetOptions::kFixedProxy | detection,
                    "fijo.oficina:3128", "", toUtf8(scriptServer.baseUrl()) + "/proxy.pac");

        SystemProxy system;
        EXPECT_EQ(system.forUrl(parseHttpUrl(u"http://por-proxy.test/put")),
                  (ProxyChoice{ProxyServer{"10.9.8.7", 3128}, ProxyChoice::Source::Script}));
        EXPECT_EQ(system.forUrl(parseHttpUrl(u"http://directo.test/put")), ProxyChoice{}) << "the script said DIRECT";
        EXPECT_FALSE(scriptServer.requests().empty()) << "the script was fetched from its address";
    }
}

}  // namespace
}  // namespace ruvelta::test
