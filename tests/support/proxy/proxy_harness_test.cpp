// The test squids themselves, seen through a plain socket: who gets through, what reaches the server, and tunnels.
#include "support/loopback_http_server.h"
#include "support/proxy/proxy_client.h"
#include "support/proxy/test_proxy.h"

#include <gtest/gtest.h>

#include <cctype>

namespace ruvelta::test {
namespace {

// The loopback address with the server's port, in the form that both a CONNECT target and a Host
// header take.
std::string hostOf(const LoopbackHttpServer& server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

std::string statusLine(const ProxyReply& reply)
{
    return reply.head.substr(0, reply.head.find("\r\n"));
}

// Puts host in place of each "{host}", six characters long. The search restarts from the beginning
// every time, so host must not contain the placeholder itself or the loop would not end.
std::string withHost(std::string text, const std::string& host)
{
    for (std::size_t at; (at = text.find("{host}")) != std::string::npos;)
        text.replace(at, 6, host);
    return text;
}

// Which credentials a request carries, each derived from the proxy's own account.
enum class LogIn { Right, None, WrongPassword, UserInAnotherCase };

// Returns a complete header line with its line break, or nothing for None, so that a caller can
// append "\r\n" in either case and end the head correctly.
std::string authorizationHeader(const TestProxy& proxy, LogIn logIn)
{
    std::string user = proxy.user;
    std::string password = proxy.password;
    switch (logIn) {
    case LogIn::None:
        return "";
    case LogIn::WrongPassword:
        password += "x";
        break;
    case LogIn::UserInAnotherCase:
        // Only the first letter changes, and only if it is lower case: "anna" would become "Anna".
        // The inner cast is needed because toupper is undefined for negative char values.
        user[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(user[0])));
        break;
    case LogIn::Right:
        break;
    }
    return "Proxy-Authorization: " + basicCredentials(user, password) + "\r\n";
}

TEST(BasicTestProxy, OnlyTheRightUserAndPasswordGetThrough)
{
    const TestProxy proxy = testProxy("basic");
    // The cases below need a real account: changing the case of the user's first letter has no
    // meaning for an empty name.
    ASSERT_FALSE(proxy.user.empty());
    struct Case {
        const char* name;
        const char* requestHead;
        LogIn logIn;
        int status;
    };
    const char* get = "GET http://{host}/page?q=1 HTTP/1.1\r\nHost: {host}\r\n";
    const char* connect = "CONNECT {host} HTTP/1.1\r\nHost: {host}\r\n";
    // A tunnel with the right log-in is not in this table because its reply has no body to
    // compare; TunnelsToAnEphemeralLoopbackPortAfterLogIn covers it.
    const Case cases[] = {
        {"request, right log-in", get, LogIn::Right, 200},
        {"request, no log-in", get, LogIn::None, 407},
        {"request, wrong password", get, LogIn::WrongPassword, 407},
        {"request, user name in another case", get, LogIn::UserInAnotherCase, 407},
        {"tunnel, no log-in", connect, LogIn::None, 407},
        {"tunnel, wrong password", connect, LogIn::WrongPassword, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and connection for each case, so that the counts checked below and the
        // state of the connection concern this case alone.
        LoopbackHttpServer server;
        ProxyConnection connection(proxy.port);

        const ProxyReply reply =
            connection.exchange(withHost(c.requestHead, hostOf(server)) + authorizationHeader(proxy, c.logIn) + "\r\n");

        EXPECT_EQ(reply.status, c.status) << reply.head;
        if (c.status == 407) {
            EXPECT_EQ(reply.headers("Proxy-Authenticate"),
                      std::vector<std::string>{"Basic realm=\"Ruvelta test proxy\""});
            // The refusal has to come from the proxy itself: not even a connection may be opened
            // to the server before the log-in is accepted.
            EXPECT_EQ(server.connectionCount(), 0);
        } else {
            EXPECT_EQ(reply.body, "[{\"Resultado\":\"1\"}]");
            // Must stop the test on failure, since the next line indexes the first request.
            ASSERT_EQ(server.requests().size(), 1u);
            // The client sent a full URL, but the server has to see only the path and query.
            EXPECT_EQ(server.requests()[0].target, "/page?q=1");
        }
    }
}

// What squid cannot be told to leave alone: it speaks HTTP/1.1 to the server, drops the hop-by-hop headers
// (Connection, Proxy-Connection, Proxy-Authorization) and writes Host, then the client's X-Forwarded-For and
// Cache-Control, after the other headers, which keep their order and bytes.
TEST(BasicTestProxy, ForwardsTheRequestInOriginFormWithOnlySquidsUnavoidableChanges)
{
    const TestProxy proxy = testProxy("basic");
    struct Case {
        const char* name;
        std::string sent;  // up to the Proxy-Authorization header, which the test adds with the blank line
        std::string body;
        // The whole request as the server must have read it, once {host} is filled in.
        std::string received;
    };
    const Case cases[] = {
        {"the program's form post",
         "POST http://{host}/put_x?a=1 HTTP/1.0\r\nConnection: keep-alive\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\nHost: {host}\r\n"
         "Accept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "Cookie: a=b\r\nCookie2: $Version=\"1\"\r\n",
         "a=b&c=d",
         "POST /put_x?a=1 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
         "Accept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "Cookie: a=b\r\nCookie2: $Version=\"1\"\r\nHost: {host}\r\n\r\na=b&c=d"},
        {"a client's own Via, X-Forwarded-For and Cache-Control",
         "GET http://{host}/r HTTP/1.1\r\nHost: {host}\r\nVia: 1.1 upstream\r\nX-Forwarded-For: 192.0.2.7\r\n"
         "Cache-Control: no-cache\r\nPragma: no-cache\r\nProxy-Connection: keep-alive\r\nConnection: close\r\n",
         "",
         "GET /r HTTP/1.1\r\nVia: 1.1 upstream\r\nPragma: no-cache\r\nHost: {host}\r\nX-Forwarded-For: 192.0.2.7\r\n"
         "Cache-Control: no-cache\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        ProxyConnection connection(proxy.port);

        // The body follows the blank line and does not pass through withHost, so its seven bytes
        // "a=b&c=d" agree with the Content-Length: 7 written in the case.
        const ProxyReply reply = connection.exchange(withHost(c.sent, hostOf(server))
                                                     + authorizationHeader(proxy, LogIn::Right) + "\r\n" + c.body);

        EXPECT_EQ(reply.status, 200) << reply.head;
        ASSERT_EQ(server.requests().size(), 1u);
        // Comparing the raw bytes checks the order and spelling of the headers and the absence of
        // the dropped ones in one step.
        EXPECT_EQ(server.requests()[0].raw, withHost(c.received, hostOf(server)));
    }
}

TEST(BasicTestProxy, ReachesLoopbackByName)
{
    const TestProxy proxy = testProxy("basic");
    LoopbackHttpServer server;
    ProxyConnection connection(proxy.port);
    // The client connects to the proxy by address and sends this name as text, so it is the proxy
    // that has to resolve "localhost". The name must also reach the server unchanged in Host.
    const std::string host = "localhost:" + std::to_string(server.port());

    const ProxyReply reply = connection.exchange("GET http://" + host + "/by-name HTTP/1.1\r\nHost: " + host + "\r\n"
                                                 + authorizationHeader(proxy, LogIn::Right) + "\r\n");

    EXPECT_EQ(reply.status, 200) << reply.head;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, "GET /by-name HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

TEST(BasicTestProxy, TunnelsToAnEphemeralLoopbackPortAfterLogIn)
{
    const TestProxy proxy = testProxy("basic");
    LoopbackHttpServer server;
    ProxyConnection connection(proxy.port);

    const ProxyReply reply = connection.exchange(withHost("CONNECT {host} HTTP/1.1\r\nHost: {host}\r\n", hostOf(server))
                                                 + authorizationHeader(proxy, LogIn::Right) + "\r\n");
    // Nothing may be written unless the tunnel is open: on a refused connection the proxy would
    // take the next bytes as another request to itself.
    ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 Connection established");
    // Carries no proxy headers and a Host that names no real server, because inside the tunnel the
    // proxy must pass bytes on without reading them. HTTP/1.0 and the odd Host must therefore
    // arrive exactly as sent.
    const std::string inside = "POST /put_x HTTP/1.0\r\nHost: anything\r\nContent-Length: 3\r\n\r\nabc";
    connection.write(inside);

    // readToEnd returns only when the connection is closed, so this also checks that the end of
    // the server's connection travels back through the tunnel. Any extra byte would make the
    // comparison fail.
    EXPECT_EQ(connection.readToEnd(), LoopbackHttpServer::successReply().bytes);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, inside);
}

TEST(BasicTestProxy, RefusesTheDeniedHostOnceLoggedIn)
{
    const TestProxy proxy = testProxy("basic");
    for (const char* requestHead : {"GET http://denied.test/ HTTP/1.1\r\nHost: denied.test\r\n",
                                    "CONNECT denied.test:443 HTTP/1.1\r\nHost: denied.test:443\r\n"}) {
        SCOPED_TRACE(requestHead);
        ProxyConnection connection(proxy.port);
        // The same request goes out twice on one connection, first without a log-in and then with
        // it. Getting 407 before 403 shows that the proxy asks for the log-in before it reveals
        // that the host is denied, and that a 407 leaves the connection usable.
        EXPECT_EQ(connection.exchange(std::string(requestHead) + "\r\n").status, 407);
        EXPECT_EQ(connection.exchange(requestHead + authorizationHeader(proxy, LogIn::Right) + "\r\n").status, 403);
    }
}

TEST(NtlmTestProxy, AsksForNegotiateOrNtlm)
{
    const TestProxy proxy = testProxy("ntlm");
    LoopbackHttpServer server;
    ProxyConnection connection(proxy.port);

    // The request has no Proxy-Authorization header, so the reply shows the proxy's opening
    // offers.
    const ProxyReply reply =
        connection.exchange(withHost("GET http://{host}/ HTTP/1.1\r\nHost: {host}\r\n\r\n", hostOf(server)));

    EXPECT_EQ(reply.status, 407);
    // The vectors compare in order, so Negotiate has to be offered before NTLM. Both are bare
    // names here; a challenge follows only after a client's first message.
    EXPECT_EQ(reply.headers("Proxy-Authenticate"), (std::vector<std::string>{"Negotiate", "NTLM"}));
    EXPECT_EQ(server.connectionCount(), 0);
}

// Any account gets in, on the connection it logged in on; the log names it as the client gave it.
TEST(NtlmTestProxy, LetsAnyAccountInWithNtlmOrNegotiateForRequestsAndTunnels)
{
    const TestProxy proxy = testProxy("ntlm");
    // Each scheme is tried with a plain request and with a tunnel, four rounds in all, each on its
    // own connection because the log-in belongs to the connection.
    for (const char* scheme : {"NTLM", "Negotiate"}) {
        for (const bool tunnel : {false, true}) {
            SCOPED_TRACE(std::string(scheme) + (tunnel ? ", tunnel" : ", request"));
            LoopbackHttpServer server;
            ProxyConnection connection(proxy.port);
            const auto client = makeNtlmClient(scheme, "OFFICE", "dave", "any password");
            // CONNECT takes host and port, while a plain request to a proxy takes the full URL.
            // The same text is looked for in the log further down.
            const std::string target = tunnel ? hostOf(server) : "http://" + hostOf(server) + "/through";

            const LogInReplies replies =
                logInAndSend(connection, scheme, *client,
                             (tunnel ? "CONNECT " : "GET ") + target + " HTTP/1.1\r\nHost: " + hostOf(server) + "\r\n");

            EXPECT_EQ(replies.challenge.status, 407);
            // A tunnel can be used only after this 200, so a failure has to end the test here.
            ASSERT_EQ(replies.result.status, 200) << replies.result.head;
            const std::string inside = "GET /inside HTTP/1.1\r\nHost: anything\r\n\r\n";
            if (tunnel) {
                connection.write(inside);
                EXPECT_EQ(connection.readToEnd(), LoopbackHttpServer::successReply().bytes);
            }
            // logInAndSend sends the request twice, yet the server may see it once: the first copy
            // is answered with 407 by the proxy. For a tunnel the one request is the inner one.
            ASSERT_EQ(server.requests().size(), 1u);
            EXPECT_EQ(server.requests()[0].raw,
                      tunnel ? inside : "GET /through HTTP/1.1\r\nHost: " + hostOf(server) + "\r\n\r\n");
            EXPECT_TRUE(proxy.accessLogShows(std::string(" 200 ") + (tunnel ? "CONNECT " : "GET ") + target
                                             + " OFFICE\\dave\n"))
                << proxy.accessLog();
        }
    }
}

}  // namespace
}  // namespace ruvelta::test
