#include "net/http_transport.h"

#include "net/spare_connection.h"

#include "platform/text_codec.h"
#include "support/short_limits.h"
#include "support/transport_failure_of.h"
#include "support/wait_until.h"
#include "support/loopback_http_server.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace ruvelta {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedReply;
using test::shortLimits;
using test::waitUntil;
using namespace std::chrono_literals;

struct UrlCase {
    std::u16string url;
    bool secure;
    std::string host;
    std::uint16_t port;
    bool portGiven;
    std::string target;
};

TEST(ParseHttpUrl, TakesHttpUrlsApart)
{
    const UrlCase cases[] = {
        {u"http://example.com", false, "example.com", 80, false, "/"},
        {u"http://example.com/put_kdcartera", false, "example.com", 80, false, "/put_kdcartera"},
        {u"http://10.0.0.5:8080/app/put_kdtickets", false, "10.0.0.5", 8080, true, "/app/put_kdtickets"},
        {u"HTTP://Server_1.local:80/x", false, "Server_1.local", 80, true, "/x"},
        {u"http://h//put_kdcartera", false, "h", 80, false, "//put_kdcartera"},
        {u"http://h/get/?llaveempresa=k&procesados=1", false, "h", 80, false, "/get/?llaveempresa=k&procesados=1"},
        {u"http://h?x=1", false, "h", 80, false, "/?x=1"},
        {u"http://h/p#part", false, "h", 80, false, "/p"},
        {u"http://h/a\u00f1o", false, "h", 80, false, "/a%C3%B1o"},
        {u"http://h:65535", false, "h", 65535, true, "/"},
        {u"https://example.com/put_kdcartera", true, "example.com", 443, false, "/put_kdcartera"},
        {u"HTTPS://example.com:8443", true, "example.com", 8443, true, "/"},
        {u"https://h:80/x", true, "h", 80, true, "/x"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.url));
        const HttpUrl url = parseHttpUrl(c.url);
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.portGiven, c.portGiven);
        EXPECT_EQ(url.target, c.target);
    }
}

TEST(ParseHttpUrl, RefusesEverythingElse)
{
    const std::u16string refused[] = {
        u"",
        u"ftp://example.com/put",
        u"https:/example.com",
        u"https://",
        u"https://user@example.com/put",
        u"example.com/put",
        u"127.0.0.1:8080/put",
        u"http:/example.com",
        u"http://",
        u"http:///put",
        u"http://:8080/put",
        u"http://exa mple.com/put",
        u"http://example.com/put x",
        u"http://example.com/put\t",
        u"http://example.com\r\nX-Injected: 1/put",
        u"http://example.com:/put",
        u"http://example.com:0/put",
        u"http://example.com:65536/put",
        u"http://example.com:80a/put",
        u"http://user:secret@example.com/put",
        u"http://[::1]/put",
        u"http://ex\u00e4mple.com/put",
    };
    for (const std::u16string& url : refused) {
        SCOPED_TRACE(toUtf8(url));
        EXPECT_EQ(transportFailureOf([&] { parseHttpUrl(url); }), TransportFailure::address);
    }
}

HttpReply exchangeWith(const std::string& replyBytes, const HttpLimits& limits = shortLimits())
{
    LoopbackHttpServer server;
    server.queueReply({replyBytes});
    return exchangeHttp(parseHttpUrl(server.baseUrl() + u"/x"), "GET /x HTTP/1.0\r\n\r\n", limits);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(ExchangeHttp, SendsTheRequestBytesAsTheyAreAndReadsTheReply)
{
    LoopbackHttpServer server;
    server.queueReply(
        {"HTTP/1.1 201 Created\r\nX-First: 1\r\nset-cookie: a=1\r\nContent-Length: 5\r\nX-First: 2\r\n\r\nhello"});
    const std::string request = "POST /put?q=1 HTTP/1.0\r\nHost: odd\r\nContent-Length: 3\r\n\r\nabc";

    const HttpReply reply = exchangeHttp(parseHttpUrl(server.baseUrl() + u"/put?q=1"), request, shortLimits());

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, request);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "hello");
    const Headers expected = {{"X-First", "1"}, {"set-cookie", "a=1"}, {"Content-Length", "5"}, {"X-First", "2"}};
    EXPECT_EQ(reply.headers, expected);
}

struct BodyCase {
    const char* name;
    std::string reply;
    int status;
    std::string body;
};

TEST(ExchangeHttp, ReadsEveryKindOfBody)
{
    const BodyCase cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", 200, "body"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: "
         "t\r\n\r\n",
         200, "Hello, world"},
        {"until close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", 200, "until the end"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"interim continue skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
         "2\r\n\r\nok",
         200, "ok"},
        {"other interim returned", "HTTP/1.1 102 Processing\r\n\r\n", 102, ""},
        {"error status", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops", 500, "oops"},
        {"binary bytes", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\xFF\r", 41), 200,
         std::string("\0\xFF\r", 3)},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = exchangeWith(c.reply);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(ExchangeHttp, FailsOnBrokenReplies)
{
    EXPECT_EQ(transportFailureOf([] { exchangeWith(""); }), TransportFailure::connection) << "no reply at all";
    const std::string refused[] = {
        "SSH-2.0-OpenSSH_9.2\r\n",
        "<html>hello</html>\r\n\r\n",
        "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHel",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
    };
    for (const std::string& reply : refused) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(transportFailureOf([&] { exchangeWith(reply); }), TransportFailure::reply);
    }
}

// The cap is for a success's body; a failure's has a small bound of its own (proxy_exchange_test).
TEST(ExchangeHttp, CapsTheBodyWhateverItsFraming)
{
    HttpLimits limits = shortLimits();
    limits.maxBodyBytes = 10;
    const std::string eleven(11, 'x');
    const std::string tooLarge[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + eleven,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nxxxxxx\r\n5\r\nxxxxx\r\n0\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\n" + eleven,
    };
    for (const std::string& reply : tooLarge) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(transportFailureOf([&] { exchangeWith(reply, limits); }), TransportFailure::tooLarge);
    }
    EXPECT_EQ(exchangeWith("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(10, 'x'), limits).body.size(),
              10u);
}

TEST(ExchangeHttp, StreamsASuccessBodyToTheSink)
{
    LoopbackHttpServer server;
    std::string large;
    for (int i = 0; large.size() < 200000; ++i)
        large += std::to_string(i) + "\r\n";
    server.queueReply(LoopbackHttpServer::reply(200, large));
    server.queueReply(LoopbackHttpServer::reply(404, "missing"));
    const HttpUrl url = parseHttpUrl(server.baseUrl() + u"/file");
    std::string streamed;
    int pieces = 0;
    const BodySink sink = [&](std::string_view piece) {
        streamed.append(piece);
        ++pieces;
    };

    const HttpReply success = exchangeHttp(url, "GET /file HTTP/1.0\r\n\r\n", shortLimits(), {}, sink);
    EXPECT_EQ(success.status, 200);
    EXPECT_TRUE(success.body.empty());
    EXPECT_EQ(streamed, large);
    EXPECT_GT(pieces, 1);

    streamed.clear();
    const HttpReply missing = exchangeHttp(url, "GET /file HTTP/1.0\r\n\r\n", shortLimits(), {}, sink);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "missing");
    EXPECT_TRUE(streamed.empty());
}

TEST(ExchangeHttp, GivesUpOnAServerThatNeverAnswers)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::silentReply());
    const HttpLimits limits = shortLimits(300ms);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        transportFailureOf([&] { exchangeHttp(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", limits); }),
        TransportFailure::timeLimit);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(server.requests().size(), 1u);
}

std::uint16_t closedLoopbackPort()
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor probe(context, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

std::u16string urlOn(const std::string& host, std::uint16_t port)
{
    return fromAscii("http://" + host + ":" + std::to_string(port) + "/");
}

TEST(ExchangeHttp, FailsWhenNobodyListens)
{
    EXPECT_EQ(transportFailureOf([] {
                  exchangeHttp(parseHttpUrl(urlOn("127.0.0.1", closedLoopbackPort())), "GET / HTTP/1.0\r\n\r\n",
                               shortLimits());
              }),
              TransportFailure::connection);
}

TEST(ExchangeHttp, LooksUpHostNames)
{
    LoopbackHttpServer server;
    const HttpReply reply =
        exchangeHttp(parseHttpUrl(urlOn("localhost", server.port())), "GET / HTTP/1.0\r\n\r\n", shortLimits());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HostAddressCache, KeepsAddressesForAWhileWithTheOneThatTookAConnectionFirst)
{
    HostAddressCache cache(std::chrono::seconds(1));
    EXPECT_TRUE(cache.find("servidor").empty());

    cache.remember("servidor", {"::1", "127.0.0.1", "10.0.0.5"});
    cache.tookConnection("servidor", "127.0.0.1");
    cache.tookConnection("otro", "127.0.0.1");
    EXPECT_EQ(cache.find("servidor"), (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.5"}));
    EXPECT_TRUE(cache.find("otro").empty());

    cache.remember("otro", {"10.0.0.6"});
    cache.forget("otro");
    EXPECT_TRUE(cache.find("otro").empty());
    EXPECT_FALSE(cache.find("servidor").empty());

    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(cache.find("servidor").empty()) << "kept longer than asked";
}

// A name under .invalid never resolves, so reaching the server proves that the cache, not a lookup, gave the address.
TEST(HttpConnections, ConnectToAKnownAddressWithoutLookingTheNameUp)
{
    LoopbackHttpServer server;
    HttpConnections connections;
    connections.knownHosts().remember("ruvelta.invalid", {"127.0.0.1"});

    const HttpReply reply = connections.exchange(parseHttpUrl(urlOn("ruvelta.invalid", server.port())),
                                                 "GET / HTTP/1.0\r\n\r\n", shortLimits());

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpConnections, RememberWhereTheyFoundTheNameAndWhichAddressTookTheConnection)
{
    LoopbackHttpServer server;  // on 127.0.0.1 only, so an IPv6 address of localhost would refuse
    HttpConnections connections;

    connections.exchange(parseHttpUrl(urlOn("localhost", server.port())), "GET / HTTP/1.0\r\n\r\n", shortLimits());

    const std::vector<std::string> known = connections.knownHosts().find("localhost");
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known.front(), "127.0.0.1");
}

TEST(HttpConnections, ForgetTheNameWhenNoConnectionCanBeMade)
{
    HttpConnections connections;
    connections.knownHosts().remember("ruvelta.invalid", {"127.0.0.1"});

    EXPECT_EQ(transportFailureOf([&] {
                  connections.exchange(parseHttpUrl(urlOn("ruvelta.invalid", closedLoopbackPort())),
                                       "GET / HTTP/1.0\r\n\r\n", shortLimits());
              }),
              TransportFailure::connection);

    EXPECT_TRUE(connections.knownHosts().find("ruvelta.invalid").empty()) << "the next exchange must look it up again";
}

TEST(HttpConnections, OpenTheNextConnectionWhileTheReplyIsAwaitedAndSendEachRequestOnANewOne)
{
    LoopbackHttpServer server;
    ScriptedReply late = LoopbackHttpServer::successReply();
    late.delay = 1s;
    server.queueReply(late);
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(server.baseUrl() + u"/put");
    bool nextOpenBeforeReply = false;

    connections.exchange(url, "POST /put HTTP/1.0\r\n\r\n", shortLimits(),
                         [&] { nextOpenBeforeReply = nextOpenBeforeReply || server.connectionCount() == 2; });
    connections.exchange(url, "POST /put HTTP/1.0\r\n\r\n", shortLimits());

    EXPECT_TRUE(nextOpenBeforeReply);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, 1);
    EXPECT_EQ(requests[1].connection, 2);
    EXPECT_TRUE(waitUntil([&] { return server.closedByClient() == 2; })) << "each used connection is closed";

    connections.closeIdleConnection();
    EXPECT_TRUE(waitUntil([&] { return server.closedUnused() == 1; })) << "the one opened for a third exchange";
    EXPECT_EQ(server.connectionCount(), 3);
}

// A server that drops connections on which nothing arrived for a while closes the one opened ahead before its
// exchange comes: the exchange must notice and go on a new one, sending every request exactly once.
TEST(HttpConnections, ReplaceAConnectionOpenedAheadThatTheServerClosed)
{
    LoopbackHttpServer server;
    server.closeIdleConnectionsAfter(300ms);
    ScriptedReply slow = LoopbackHttpServer::successReply();
    slow.delay = 500ms;
    server.setDefaultReply(slow);
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(server.baseUrl() + u"/put");

    for (int i = 0; i < 3; ++i) {
        const std::string request = "POST /put HTTP/1.0\r\nContent-Length: 1\r\n\r\n" + std::to_string(i);
        EXPECT_EQ(connections.exchange(url, request, shortLimits()).status, 200) << "exchange " << i;
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u) << "each request is received exactly once";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].body, std::to_string(i));
}

// A request far larger than a socket takes at once goes out in parts: the first without a wait, the rest as the
// server reads it, on a new connection and on the one opened ahead alike.
TEST(HttpConnections, SendARequestLargerThanTheSocketTakesAtOnceWhole)
{
    LoopbackHttpServer server;
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(server.baseUrl() + u"/put");
    std::string body;
    for (int i = 0; body.size() < 16 * 1024 * 1024; ++i)
        body += std::to_string(i) + ";";
    const std::string request = "POST /put HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(connections.exchange(url, request + body, shortLimits(20s)).status, 200) << "exchange " << i;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& received : requests)
        EXPECT_TRUE(received.raw == request + body) << "request on connection " << received.connection;
    EXPECT_EQ(requests[1].connection, 2);
}

// A server that takes the connection but reads nothing: what the socket cannot take waits, and the wait has the
// reply's limit.
TEST(ExchangeHttp, GivesUpSendingToAServerThatReadsNothing)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor neverReads(context, {boost::asio::ip::address_v4::loopback(), 0});
    const std::string request = "POST / HTTP/1.0\r\n\r\n" + std::string(64 * 1024 * 1024, 'x');

    const auto start = std::chrono::steady_clock::now();
    try {
        exchangeHttp(parseHttpUrl(urlOn("127.0.0.1", neverReads.local_endpoint().port())), request, shortLimits(300ms));
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportFailure::timeLimit) << error.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Only what the parser cannot take piece by piece is held before parsing; each such part has a bound, or a server
// that never ends one would fill the memory until the time limit.
TEST(ExchangeHttp, RefusesAnEndlessChunkSizeLineOrTrailer)
{
    const std::string endless(4 * 1024 * 1024, '0');
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string replies[] = {
        chunked + endless,
        chunked + "1;x=" + endless,
        chunked + "1\r\nA\r\n0\r\nX-A: " + endless,
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply.substr(0, 80));
        LoopbackHttpServer server;
        ScriptedReply neverEnding{reply};
        neverEnding.keepOpen = true;
        server.queueReply(neverEnding);
        try {
            exchangeHttp(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", shortLimits(60s));
            ADD_FAILURE() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportFailure::tooLarge) << error.what();
        }
    }
}

// A run of posts longer than the cache keeps a name: the connection opened ahead must not carry the old addresses
// forward for ever.
TEST(HttpConnections, LookTheNameUpAgainOnceTheCacheLetsItGo)
{
    LoopbackHttpServer server;
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(urlOn("ruvelta-test.invalid", server.port()));
    connections.knownHosts().remember("ruvelta-test.invalid", {"127.0.0.1"});

    EXPECT_EQ(connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits()).status, 200);
    connections.knownHosts().forget("ruvelta-test.invalid");  // as if its minute had passed
    EXPECT_EQ(connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits()).status, 200)
        << "on the connection opened while the name was known";

    EXPECT_EQ(transportFailureOf([&] { connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits()); }),
              TransportFailure::nameLookup)
        << "the name cannot be found, so no connection may have been opened ahead with its old addresses";
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpConnections, UseNoConnectionOpenedForAnotherServerOrTooLongAgo)
{
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    HttpConnections connections;
    const auto exchangeWith = [&](const LoopbackHttpServer& server) {
        return connections.exchange(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", shortLimits()).status;
    };

    EXPECT_EQ(exchangeWith(first), 200);
    EXPECT_EQ(exchangeWith(second), 200);
    EXPECT_TRUE(waitUntil([&] { return first.closedUnused() == 1; })) << "opened for the first server, not used";

    std::this_thread::sleep_for(2100ms);  // the server may have given up on a connection this old
    EXPECT_EQ(exchangeWith(second), 200);
    const auto requests = second.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, 3) << "a new connection, not the one opened during the first exchange";
    EXPECT_TRUE(waitUntil([&] { return second.closedUnused() == 1; }));
}

TEST(HttpConnections, GoOnAfterAnExchangeWasAbandonedAtItsLimit)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::silentReply());
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(server.baseUrl());

    EXPECT_EQ(transportFailureOf([&] { connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits(300ms)); }),
              TransportFailure::timeLimit);
    const HttpReply reply = connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits());

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(server.requests().size(), 2u);
}

// A listener that never accepts, its queue filled by connections made beforehand: the system then leaves a new
// connection attempt unanswered, as a server behind a firewall that drops it would.
class ListenerThatNeverAccepts {
public:
    ListenerThatNeverAccepts() : acceptor_(context_)
    {
        const boost::asio::ip::tcp::endpoint loopback(boost::asio::ip::address_v4::loopback(), 0);
        acceptor_.open(loopback.protocol());
        acceptor_.bind(loopback);
        acceptor_.listen(0);
        // Started and never waited for: the attempts go out at once, and their handlers never run.
        fillers_.reserve(8);
        for (int i = 0; i < 8; ++i) {
            fillers_.emplace_back(context_);
            fillers_.back().async_connect(acceptor_.local_endpoint(), [](boost::system::error_code) {});
        }
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<boost::asio::ip::tcp::socket> fillers_;
};

TEST(HttpConnections, GiveUpAConnectionAttemptLeftUnansweredAndGoOn)
{
    ListenerThatNeverAccepts full;
    LoopbackHttpServer server;
    HttpConnections connections;

    const auto start = std::chrono::steady_clock::now();
    try {
        connections.exchange(parseHttpUrl(urlOn("127.0.0.1", full.port())), "GET / HTTP/1.0\r\n\r\n", shortLimits());
        ADD_FAILURE() << "the exchange went through";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportFailure::timeLimit) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    const HttpReply reply =
        connections.exchange(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", shortLimits());
    EXPECT_EQ(reply.status, 200);
}

// The connection opened ahead is connected in non-blocking mode and looked at once before its request: each state
// it can be in must be told apart, or a request would go to a connection that cannot carry it.
TEST(SpareConnection, TellsWhetherItIsStillConnectingOpenClosedByTheServerOrFailed)
{
    using tcp = boost::asio::ip::tcp;
    const auto loopbackPort = [](std::uint16_t port) {
        return tcp::endpoint(boost::asio::ip::address_v4::loopback(), port);
    };
    ListenerThatNeverAccepts full;
    LoopbackHttpServer server;
    boost::asio::io_context context;
    tcp::acceptor closing(context, loopbackPort(0));

    const auto spareTo = [&](std::uint16_t port) {
        auto spare = openSpareConnection(context, {"127.0.0.1", port}, {loopbackPort(port)});
        EXPECT_FALSE(spare->error) << spare->error.message();
        return spare;
    };
    const auto unansweredSpare = spareTo(full.port());
    EXPECT_EQ(spareState(unansweredSpare->socket, 200ms), SpareState::connecting);

    const auto openSpare = spareTo(server.port());
    EXPECT_EQ(spareState(openSpare->socket, 5s), SpareState::open);

    const auto refusedSpare = spareTo(closedLoopbackPort());
    EXPECT_EQ(spareState(refusedSpare->socket, 5s), SpareState::failed);

    const auto droppedSpare = spareTo(closing.local_endpoint().port());
    closing.accept().close();
    EXPECT_TRUE(waitUntil([&] { return spareState(droppedSpare->socket, 0ms) == SpareState::closed; }, 5s));
}

// A server whose queue of connections holds one: it takes the first connection only after a while and answers it,
// so the connection opened ahead meanwhile finds the queue full and is left unanswered until the system tries again
// (a second later), as a server behind a firewall that drops attempts would leave it.
TEST(HttpConnections, WaitForAConnectionOpenedAheadOnlyWithinTheConnectLimit)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor listener(context);
    const boost::asio::ip::tcp::endpoint loopback(boost::asio::ip::address_v4::loopback(), 0);
    listener.open(loopback.protocol());
    listener.bind(loopback);
    listener.listen(0);
    std::thread answerOnce([&] {
        std::this_thread::sleep_for(300ms);
        boost::asio::ip::tcp::socket connection = listener.accept();
        std::string request;
        boost::system::error_code ignored;
        boost::asio::read_until(connection, boost::asio::dynamic_buffer(request), "\r\n\r\n", ignored);
        boost::asio::write(connection, boost::asio::buffer(std::string("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")),
                           ignored);
    });
    HttpConnections connections;
    const HttpUrl url = parseHttpUrl(urlOn("127.0.0.1", listener.local_endpoint().port()));
    EXPECT_EQ(connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", shortLimits()).status, 200);
    answerOnce.join();

    HttpLimits limits = shortLimits();
    limits.connect = 300ms;
    int turns = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        connections.exchange(url, "GET / HTTP/1.0\r\n\r\n", limits, [&] { ++turns; });
        ADD_FAILURE() << "the exchange went through";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportFailure::timeLimit) << error.what();
        EXPECT_STREQ(error.what(), "timed out connecting to the server");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, limits.reply) << "the connect limit, not the reply's";
    EXPECT_GE(turns, 3) << "the caller gets its turn while the connection is awaited";
}

TEST(ExchangeHttp, NameThatCannotBeFoundFailsWithinTheConnectLimit)
{
    const HttpLimits limits = shortLimits(500ms);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<TransportFailure> failure = transportFailureOf(
        [&] { exchangeHttp(parseHttpUrl(u"http://no-such-host.invalid/"), "GET / HTTP/1.0\r\n\r\n", limits); });
    // A resolver that cannot be asked in time is a time limit; one that answers says the name is unknown.
    EXPECT_TRUE(failure == TransportFailure::nameLookup || failure == TransportFailure::timeLimit) << *failure;
    EXPECT_LT(std::chrono::steady_clock::now() - start, limits.connect + 2s);
}

TEST(ExchangeHttp, ReturnsOnceTheReplyIsCompleteWhileTheServerStillHoldsTheConnection)
{
    LoopbackHttpServer server;
    ScriptedReply held = LoopbackHttpServer::reply(200, "hecho");
    held.keepOpen = true;
    server.queueReply(held);

    // Waiting for anything beyond the reply's last byte would end in the reply limit's failure.
    const HttpReply reply = exchangeHttp(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", shortLimits(5s));

    EXPECT_EQ(reply.body, "hecho");
    for (int i = 0; i < 500 && server.closedByClient() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.closedByClient(), 1) << "the client, not the server, ended the connection";
}

TEST(ExchangeHttp, LetsTheCallerWaitInShortSlices)
{
    LoopbackHttpServer server;
    ScriptedReply late = LoopbackHttpServer::successReply();
    late.delay = 500ms;
    server.queueReply(late);
    std::vector<std::chrono::steady_clock::time_point> calls;

    exchangeHttp(parseHttpUrl(server.baseUrl()), "GET / HTTP/1.0\r\n\r\n", shortLimits(),
                 [&] { calls.push_back(std::chrono::steady_clock::now()); });

    EXPECT_GE(calls.size(), 3u);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i] - calls[i - 1], 25ms);
}

}  // namespace
}  // namespace ruvelta
