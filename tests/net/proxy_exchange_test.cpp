// The transport against a proxy of a few lines (the loopback server answering as one): what it sends, how long it
// waits and how much it reads when the proxy refuses, asks for a log-in or sends no end.

#include "exchange/form_client.h"
#include "net/url_download.h"
#include "platform/base64.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/short_limits.h"
#include "support/temp_folder.h"
#include "support/transport_failure_of.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

const ProxyCredentials kAna{"ana", "secreta"};
const std::string kAnasBasic = "Basic " + encodeBase64("ana:secreta");
// Far beyond what any error page needs: a failure body that is read to its end would show.
constexpr std::uint64_t kEndless = 100ull * 1024 * 1024 * 1024;

ScriptedReply endless(const std::string& statusLine, const std::string& headers)
{
    ScriptedReply reply{statusLine + "\r\n" + headers + "\r\n"};
    reply.endlessBody = true;
    return reply;
}

ScriptedReply basicLogInAsked(const std::string& framing)
{
    return endless("HTTP/1.1 407 Proxy Authentication Required",
                   "Proxy-Authenticate: Basic realm=\"oficina\"\r\n" + framing);
}

class FakeProxyTest : public ::testing::Test {
protected:
    ProxyAccess access(ProxyChoice::Source source = ProxyChoice::Source::Fixed)
    {
        return ProxyAccess([this, source](const HttpUrl&, const WaitCallback&) {
            return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port()}, source};
        });
    }

    HttpReply exchange(const std::string& url, ProxyAccess& proxies, const HttpLimits& limits = shortLimits())
    {
        const HttpUrl target = parseHttpUrl(fromAscii(url));
        return exchangeHttp(target, "GET " + target.target + " HTTP/1.1\r\nHost: " + hostAndPort(target) + "\r\n\r\n",
                            limits, {}, {}, &proxies);
    }

    LoopbackHttpServer proxy;
};

// The body of a failure is of use only to a log line: read up to a small bound, then the connection is dropped,
// whatever the reply's framing says or the download's cap would allow.
TEST_F(FakeProxyTest, AFailuresBodyIsReadOnlyUpToASmallBound)
{
    HttpLimits limits = downloadLimits();
    limits.connect = 2s;
    limits.reply = 5s;
    const ScriptedReply replies[] = {
        endless("HTTP/1.1 404 Not Found", "Content-Length: " + std::to_string(kEndless) + "\r\n"),
        endless("HTTP/1.1 500 Internal Server Error", "Transfer-Encoding: chunked\r\n\r\n10000000"),
        endless("HTTP/1.0 503 Service Unavailable", ""),
    };
    for (const ScriptedReply& reply : replies) {
        SCOPED_TRACE(reply.bytes);
        LoopbackHttpServer server;
        server.queueReply(reply);
        const HttpReply got =
            exchangeHttp(parseHttpUrl(server.baseUrl() + u"/x"), "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", limits);
        EXPECT_EQ(got.status, std::stoi(reply.bytes.substr(9, 3)));
        EXPECT_GT(got.body.size(), 0u);
        EXPECT_LE(got.body.size(), 64u * 1024);
    }
}

// A proxy that asks for a log-in and then sends no end to its page: the log-in goes on over a new connection and
// is refused in the end, as a refused log-in (which the job's log says), not as a reply too large or a time-out.
TEST_F(FakeProxyTest, AnEndlessLogInPageEndsInARefusedLogIn)
{
    const std::string framings[] = {"Content-Length: " + std::to_string(kEndless) + "\r\n", ""};
    for (const std::string url : {"http://server.test/get", "https://server.test/get"}) {
        for (const std::string& framing : framings) {
            SCOPED_TRACE(url + " " + framing);
            LoopbackHttpServer endlessProxy;
            endlessProxy.setDefaultReply(basicLogInAsked(framing));
            ProxyAccess proxies([&](const HttpUrl&, const WaitCallback&) {
                return ProxyChoice{ProxyServer{"127.0.0.1", endlessProxy.port()}, ProxyChoice::Source::Fixed};
            });
            proxies.setBasicCredentials(kAna);

            EXPECT_EQ(transportFailureOf([&] { exchange(url, proxies); }), TransportFailure::proxyRefusedLogin);

            const auto requests = endlessProxy.requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].header("Proxy-Authorization"), kAnasBasic);
            EXPECT_NE(requests[0].connection, requests[1].connection);
        }
    }
}

TEST_F(FakeProxyTest, TheDownloadOfAnEndlessLogInPageSaysTheProxyRefusedTheLogIn)
{
    proxy.setDefaultReply(basicLogInAsked("Content-Length: " + std::to_string(kEndless) + "\r\n"));
    ProxyAccess proxies = access();
    TempFolder temp;
    try {
        downloadUrlToFile(u"http://server.test/get_kdcartera/?llaveempresa=K", (temp.path() / "r.txt").u16string(),
                          u"SHOWN", shortLimits(), {}, &proxies);
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.transportFailure, TransportFailure::proxyRefusedLogin) << toUtf8(error.cause);
    }
}

// A refused tunnel is known from the status line: what follows it (nothing, with the connection kept open, or a page
// without end) is not waited for.
TEST_F(FakeProxyTest, ARefusedTunnelIsReportedWithItsStatusAsSoonAsItsHeaderArrives)
{
    ScriptedReply heldOpen{"HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\n\r\n"};
    heldOpen.keepOpen = true;
    const ScriptedReply replies[] = {
        heldOpen,
        endless("HTTP/1.1 403 Forbidden", "Content-Length: " + std::to_string(kEndless) + "\r\n"),
        endless("HTTP/1.1 502 Bad Gateway", ""),
    };
    for (const ScriptedReply& reply : replies) {
        SCOPED_TRACE(reply.bytes);
        proxy.queueReply(reply);
        ProxyAccess proxies = access();
        try {
            exchange("https://server.test/put", proxies, shortLimits(10s));
            ADD_FAILURE() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportFailure::status);
            EXPECT_NE(std::string(error.what()).find(reply.bytes.substr(9, 3)), std::string::npos) << error.what();
        }
    }
}

// The typed Basic log-in goes to a proxy that the settings name; one found by automatic detection alone could be
// anybody's.
TEST_F(FakeProxyTest, TheTypedLogInGoesOnlyToAProxyTheSettingsName)
{
    const struct {
        ProxyChoice::Source source;
        bool sent;
    } cases[] = {
        {ProxyChoice::Source::Fixed, true},
        {ProxyChoice::Source::Script, true},
        {ProxyChoice::Source::Machine, true},
        {ProxyChoice::Source::Detected, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(static_cast<int>(c.source)));
        LoopbackHttpServer asking;
        asking.setDefaultReply(LoopbackHttpServer::reply(407, "", "Proxy-Authenticate: Basic realm=\"x\"\r\n"));
        ProxyAccess proxies([&](const HttpUrl&, const WaitCallback&) {
            return ProxyChoice{ProxyServer{"127.0.0.1", asking.port()}, c.source};
        });
        proxies.setBasicCredentials(kAna);

        EXPECT_EQ(transportFailureOf([&] { exchange("http://server.test/put", proxies); }),
                  TransportFailure::proxyRefusedLogin);

        bool passwordSent = false;
        for (const RecordedRequest& request : asking.requests())
            passwordSent = passwordSent || request.raw.find(encodeBase64("ana:secreta")) != std::string::npos;
        EXPECT_EQ(passwordSent, c.sent);
    }
}

// However many rounds a log-in takes, the exchange as a whole ends within the connect and the reply limits together:
// here each round stays within the reply limit, both together do not.
TEST_F(FakeProxyTest, OneBoundHoldsForTheWholeExchangeLogInRoundsIncluded)
{
    ScriptedReply asks = LoopbackHttpServer::reply(407, "", "Proxy-Authenticate: Basic realm=\"x\"\r\n");
    asks.delay = 700ms;
    ScriptedReply passes = LoopbackHttpServer::successReply();
    passes.delay = 700ms;
    proxy.queueReply(asks);
    proxy.queueReply(passes);
    HttpLimits limits = shortLimits(1s);
    limits.connect = 100ms;
    ProxyAccess proxies = access();
    proxies.setBasicCredentials(kAna);

    EXPECT_EQ(transportFailureOf([&] { exchange("http://server.test/put", proxies, limits); }),
              TransportFailure::timeLimit);
    EXPECT_EQ(proxy.requests().size(), 2u) << "the second round was under way";
}

}  // namespace
}  // namespace ruvelta::test
