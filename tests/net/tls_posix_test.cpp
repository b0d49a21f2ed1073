// https against the loopback server behind a TLS front, with a certificate authority made by the test and trusted
// through OpenSSL's own SSL_CERT_FILE, so nothing is installed anywhere.

#include "exchange/form_client.h"
#include "platform/text_codec.h"
#include "support/fixed_headers.h"
#include "support/loopback_http_server.h"
#include "support/loopback_tls_front.h"
#include "support/proxy/test_proxy.h"
#include "support/short_limits.h"
#include "support/temp_folder.h"
#include "support/test_authority.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

// The loopback server answers with this text when a test has queued no reply, so a post that
// expects it has reached the server and come back.
const std::u16string kSuccess = u"[{\"Resultado\":\"1\"}]";
const FieldList kFields = {u"nombre=José_Ángel", u"llaveempresa=clave con espacio"};
// This is kFields as it goes on the wire: UTF-8 first, then percent encoding. The é becomes C3 A9
// and so %C3%A9, a space becomes %20, and the underscore and the = between name and value stay as
// they are.
const std::string kBody = "nombre=Jos%C3%A9_%C3%81ngel&llaveempresa=clave%20con%20espacio";

class TlsTest : public ::testing::Test {
protected:
    // Both names are needed because tests reach the same front by host name and by address, and
    // each is checked against the certificate.
    IssuedCertificate goodCertificate() const { return authority.issue({"localhost", "127.0.0.1"}); }

    // Runs a post that is expected to fail and gives back the message. Only TransportError is
    // caught, so another exception fails the test by itself; a post that succeeds is recorded as a
    // failure here, and the empty result is then just a filler.
    std::string what(const std::u16string& url, const HttpLimits& limits = shortLimits())
    {
        try {
            FormClient(limits).Post(url, kFields);
        } catch (const TransportError& error) {
            return error.what();
        }
        ADD_FAILURE() << "the post did not fail";
        return {};
    }

    // The order of these members matters: trust is built from authority and temp, so both must be
    // declared before it. Destruction runs the other way, so trust ends while they still exist.
    TempFolder temp;
    TestAuthority authority;
    OpenSslTrust trust{authority, temp.path()};
    LoopbackHttpServer server;
};

// Through a proxy, https goes in a CONNECT tunnel: the proxy sees none of the request, and the server's certificate
// is still checked against the server's name.
TEST_F(TlsTest, PostsThroughAProxysTunnelCheckingTheServersName)
{
    const TestProxy proxy = testProxy("basic");
    // Sends each URL to the test proxy, whatever its host. It captures proxy by reference, so
    // proxy has to outlive both clients that use it.
    const auto viaProxy = [&](const HttpUrl&, const WaitCallback&) {
        return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port}, ProxyChoice::Source::Fixed};
    };
    const LoopbackTlsFront front(server.port(), authority.issue({kServerBehindProxy}));
    const std::u16string url = front.baseUrl(kServerBehindProxy) + u"/put_kdcartera";
    FormClient client(shortLimits(), viaProxy);
    client.proxies().setBasicCredentials({proxy.user, proxy.password});

    EXPECT_EQ(client.Post(url, kFields), kSuccess);

    ASSERT_EQ(server.requests().size(), 1u);
    // The whole raw request is compared, so one extra byte, such as a proxy login header carried
    // into the tunnel, would show.
    EXPECT_EQ(server.requests()[0].raw, buildFormRequest(parseHttpUrl(url), kBody, {}))
        << "inside the tunnel the server gets the request exactly as sent";

    // This certificate comes from the trusted authority and only its name is wrong, so nothing but
    // the name check can refuse it.
    const LoopbackTlsFront impostor(server.port(), authority.issue({"otro.ruvelta.test"}));
    FormClient refused(shortLimits(), viaProxy);
    refused.proxies().setBasicCredentials({proxy.user, proxy.password});
    EXPECT_THROW(refused.Post(impostor.baseUrl(kServerBehindProxy) + u"/put_kdcartera", kFields), TransportError);
    // Still the one request of the first client: the refused post got no request through to the
    // server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TlsTest, PostsTheSameBytesAsOverHttp)
{
    const LoopbackTlsFront front(server.port(), goodCertificate());
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // The server keeps its log across both hosts, so the check is relative: before is 0 for
        // the first host and 1 for the second.
        const std::size_t before = server.requests().size();
        FormClient client(shortLimits());

        EXPECT_EQ(client.Post(front.baseUrl(host) + u"/put_kdcartera", kFields), kSuccess);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        // The Host header has to carry the front's port, the one the client connected to, and not
        // the port of the server behind it.
        EXPECT_EQ(requests.back().raw,
                  "POST /put_kdcartera HTTP/1.0\r\n"
                      + fixedHeaders(host + ":" + std::to_string(front.port()), kBody.size()) + "\r\n" + kBody);
    }
}

TEST_F(TlsTest, ReadsRepliesWhateverTheirFraming)
{
    const LoopbackTlsFront front(server.port(), goodCertificate());
    // A TLS record holds at most 16384 bytes of plain text, so this body needs at least seven
    // records and the client must join them.
    const std::string large(100000, 'x');
    server.queueReply(LoopbackHttpServer::reply(200, large));
    // There is no length and no chunking here, so the body runs until the connection ends. Replies
    // are used in the order they were queued, one for each post below.
    server.queueReply({"HTTP/1.0 200 OK\r\n\r\nuntil the end"});
    // The interim 100 reply must be skipped, not taken for the answer. After it, one chunk of 2
    // bytes and the closing 0 chunk give "ok".
    server.queueReply(
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"});
    FormClient client(shortLimits());

    EXPECT_EQ(client.Post(front.baseUrl() + u"/x", kFields), fromAscii(large));
    EXPECT_EQ(client.Post(front.baseUrl() + u"/x", kFields), u"until the end");
    EXPECT_EQ(client.Post(front.baseUrl() + u"/x", kFields), u"ok");
}

// One way for a server to be refused. The validity holds two offsets from the present: {-48h,
// -24h} ended a day ago and {24h, 48h} starts tomorrow.
struct RefusedCase {
    const char* name;
    bool otherAuthority;
    std::vector<std::string> names;
    Validity validity;
};

TEST_F(TlsTest, RefusesAServerItCannotTrustBeforeSendingAnything)
{
    // Each row spoils one thing and leaves the rest good, so a refusal can be tied to that one
    // check.
    const RefusedCase cases[] = {
        {"unknown authority", true, {"localhost", "127.0.0.1"}, {}},
        {"another name", false, {"elsewhere.example", "127.0.0.2"}, {}},
        {"expired", false, {"localhost", "127.0.0.1"}, {-48h, -24h}},
        {"not yet valid", false, {"localhost", "127.0.0.1"}, {24h, 48h}},
    };
    const TestAuthority otherAuthority;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackTlsFront front(server.port(),
                                     (c.otherAuthority ? otherAuthority : authority).issue(c.names, c.validity));
        // A host name and an address are matched against different kinds of certificate entry, so
        // both are tried. Looking for "certificate" in the message keeps a time-out or a refused
        // connection from passing as the expected refusal.
        for (const std::string host : {"127.0.0.1", "localhost"})
            EXPECT_NE(what(front.baseUrl(host) + u"/put_kdcartera").find("certificate"), std::string::npos) << host;
    }
    // Counted once after all eight attempts, four cases by two hosts, since the fronts share this
    // server.
    EXPECT_EQ(server.connectionCount(), 0) << "a request went through";
}

TEST_F(TlsTest, FollowsRedirectsOnHttpsButNeverDownToHttp)
{
    const LoopbackTlsFront front(server.port(), goodCertificate());
    LoopbackHttpServer plainServer;
    // The first redirect stays on https and must be followed; the second leads to plain http and
    // must end the post.
    server.queueReply(LoopbackHttpServer::reply(302, "", "Location: /otro\r\n"));
    server.queueReply(
        LoopbackHttpServer::reply(302, "", "Location: " + toUtf8(plainServer.baseUrl()) + "/abierto\r\n"));

    EXPECT_NE(what(front.baseUrl() + u"/put_kdcartera").find("redirect"), std::string::npos);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/otro");
    // After the 302 the form is posted again with its body, not turned into a GET without one.
    EXPECT_EQ(requests[1].body, kBody);
    EXPECT_EQ(plainServer.connectionCount(), 0);
}

TEST_F(TlsTest, SendsSecureCookiesOverHttpsOnly)
{
    const LoopbackTlsFront front(server.port(), goodCertificate());
    server.queueReply(LoopbackHttpServer::reply(200, "", "Set-Cookie: sesion=s1; Secure\r\nSet-Cookie: idioma=es\r\n"));
    FormClient client(shortLimits());

    client.Post(front.baseUrl() + u"/put_kdcartera", kFields);
    client.Post(front.baseUrl() + u"/put_kdcartera", kFields);
    // This post goes straight to the server behind the front. The idioma cookie still goes along
    // although scheme and port changed, so only the Secure mark holds sesion back.
    client.Post(server.baseUrl() + u"/put_kdcartera", kFields);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("Cookie"), "sesion=s1; idioma=es");
    EXPECT_EQ(requests[2].header("Cookie"), "idioma=es");
}

TEST_F(TlsTest, AStalledHandshakeEndsAtTheConnectLimit)
{
    // The plain server waits for a request head that a TLS greeting never completes.
    HttpLimits limits = shortLimits();
    // The TCP connection itself succeeds at once, so this limit has to cover the TLS handshake as
    // well for the post to end with the connect message.
    limits.connect = 300ms;
    const std::u16string url = u"https://127.0.0.1:" + fromAscii(std::to_string(server.port())) + u"/put_kdcartera";

    EXPECT_EQ(what(url, limits), "timed out connecting to the server");
    EXPECT_TRUE(server.requests().empty());
}

// A server that, for each of the given greetings, takes one connection, writes the greeting and closes.
class GreetingServer {
public:
    // Port 0 lets the system pick a free one. The acceptor listens as soon as it is constructed,
    // so a client may connect before the thread reaches accept.
    explicit GreetingServer(std::vector<std::string> greetings)
        : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0})
    {
        thread_ = std::thread([this, greetings = std::move(greetings)] {
            for (const std::string& greeting : greetings) {
                boost::asio::ip::tcp::socket socket = acceptor_.accept();
                boost::system::error_code error;
                boost::asio::write(socket, boost::asio::buffer(greeting), error);
                // Only the sending side is closed, so the client sees the end of the stream after
                // the greeting. Closing the socket with the client's bytes unread could reset the
                // connection and lose the greeting on its way.
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
                std::array<char, 4096> scratch{};
                while (!error)  // until the client closes
                    socket.read_some(boost::asio::buffer(scratch), error);
            }
        });
    }
    // The thread ends only after one connection for each greeting, so a test must make that many:
    // with two greetings and one connection, this join would wait forever.
    ~GreetingServer() { thread_.join(); }

    std::u16string httpsUrl() const
    {
        return u"https://127.0.0.1:" + fromAscii(std::to_string(acceptor_.local_endpoint().port()));
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

TEST_F(TlsTest, AServerThatDoesNotSpeakTlsFailsTheHandshake)
{
    const std::string greetings[] = {"", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    GreetingServer greetingServer({std::begin(greetings), std::end(greetings)});
    // The server hands out its greetings in this same order, so the trace names the one that the
    // post received.
    for (const std::string& greeting : greetings) {
        SCOPED_TRACE(greeting);
        const std::string failure = what(greetingServer.httpsUrl() + u"/put_kdcartera");
        // The client must notice by itself that the peer speaks no TLS, instead of waiting until a
        // limit runs out. That the post failed at all is checked inside what().
        EXPECT_EQ(failure.find("timed out"), std::string::npos) << failure;
    }
}

}  // namespace
}  // namespace ruvelta::test
