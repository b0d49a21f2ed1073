// Posts and downloads through a real squid on loopback that asks for a Basic log-in. squid reaches the tests' server
// under a name of its own (support/proxy), as a server of the company would be reached: loopback addresses are always
// reached directly, so the server cannot be named by one here.

#include "exchange/form_client.h"
#include "net/url_download.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/proxy/test_proxy.h"
#include "support/short_limits.h"
#include "support/temp_folder.h"
#include "support/transport_failure_of.h"

#include <gtest/gtest.h>

#include <memory>

namespace ruvelta::test {
namespace {

const FieldList kFields = {u"nombre=José_Ángel", u"llaveempresa=clave con espacio"};
const std::u16string kSuccess = u"[{\"Resultado\":\"1\"}]";

// The header lines of a request after its request line, without the hop-by-hop Connection line that a proxy replaces
// and the Host line that squid writes anew (last) from the URL on the request line.
std::string endToEndPart(const std::string& request)
{
    std::string kept;
    std::size_t start = request.find("\r\n") + 2;
    while (start < request.size()) {
        const std::size_t end = request.find("\r\n", start);
        const std::string line = request.substr(start, end == std::string::npos ? end : end + 2 - start);
        if (!line.starts_with("Connection:") && !line.starts_with("Host:"))
            kept += line;
        if (end == std::string::npos || end == start)
            return kept + request.substr(end + 2);
        start = end + 2;
    }
    return kept;
}

class ProxyClientTest : public ::testing::Test {
protected:
    std::u16string serverUrl(const std::string& path) const
    {
        return fromAscii("http://" + std::string(kServerBehindProxy) + ":" + std::to_string(server.port()) + path);
    }

    std::unique_ptr<FormClient> clientThroughProxy(const ProxyCredentials& credentials)
    {
        auto client = std::make_unique<FormClient>(shortLimits(), [this](const HttpUrl&, const WaitCallback&) {
            return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port}, ProxyChoice::Source::Fixed};
        });
        client->proxies().setBasicCredentials(credentials);
        return client;
    }

    TestProxy proxy = testProxy("basic");
    LoopbackHttpServer server;
};

TEST_F(ProxyClientTest, PostsThroughTheProxyWithTheUsersLogInAndTheServerGetsTheSameRequest)
{
    const auto client = clientThroughProxy({proxy.user, proxy.password});

    for (int post = 0; post < 2; ++post)
        EXPECT_EQ(client->Post(serverUrl("/put_kdcartera"), kFields), kSuccess) << "post " << post;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << "each post reaches the server once";
    const HttpUrl url = parseHttpUrl(serverUrl("/put_kdcartera"));
    const std::string direct = buildFormRequest(url, encodeFormBody(kFields), {});
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.raw.substr(0, request.raw.find("\r\n")), "POST /put_kdcartera HTTP/1.1")
            << "squid forwards in its own version";
        EXPECT_EQ(endToEndPart(request.raw), endToEndPart(direct));
        EXPECT_EQ(request.header("Host"), hostAndPort(url));
        EXPECT_EQ(request.header("Proxy-Authorization"), "") << "the log-in is for the proxy alone";
    }
    EXPECT_NE(requests[0].connection, requests[1].connection) << "each post on a connection of its own";
    EXPECT_TRUE(proxy.accessLogShows(" " + proxy.user));
}

TEST_F(ProxyClientTest, RefusedLogInEndsThePostWithoutAnythingPosted)
{
    const ProxyCredentials refused[] = {{proxy.user, proxy.password + "x"}, {}};
    for (const ProxyCredentials& credentials : refused) {
        SCOPED_TRACE(credentials.user.empty() ? "no user given" : "wrong password");
        const auto client = clientThroughProxy(credentials);
        EXPECT_EQ(transportFailureOf([&] { client->Post(serverUrl("/put_kdcartera"), kFields); }),
                  TransportFailure::proxyRefusedLogin);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProxyClientTest, DownloadsThroughTheProxy)
{
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;C"));
    const auto client = clientThroughProxy({proxy.user, proxy.password});
    TempFolder temp;
    const std::u16string target = (temp.path() / "recibos.txt").u16string();

    downloadUrlToFile(serverUrl("/get_kdcartera/?llaveempresa=K&procesados=1"), target, u"SHOWN", shortLimits(), {},
                      &client->proxies());

    EXPECT_EQ(temp.read("recibos.txt"), "A;B;C");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/get_kdcartera/?llaveempresa=K&procesados=1");
}

TEST_F(ProxyClientTest, RefusedLogInFailsTheDownloadAndSaysWhy)
{
    const auto client = clientThroughProxy({proxy.user, "not the password"});
    TempFolder temp;
    try {
        downloadUrlToFile(serverUrl("/get"), (temp.path() / "r.txt").u16string(), u"SHOWN", shortLimits(), {},
                          &client->proxies());
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(toUtf8(error.message()), "Error downloading URL: SHOWN");
        EXPECT_EQ(error.transportFailure, TransportFailure::proxyRefusedLogin);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ruvelta::test
