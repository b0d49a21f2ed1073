#include "exchange/form_client.h"

#include "platform/text_codec.h"
#include "support/fixed_headers.h"
#include "support/loopback_http_server.h"
#include "support/short_limits.h"
#include "support/transport_failure_of.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

using test::fixedHeaders;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::shortLimits;
using namespace std::chrono_literals;

// This is also what the server's default reply decodes to, so getting it after a redirect proves
// that the second request was answered.
const std::u16string kSuccess = u"[{\"Resultado\":\"1\"}]";

struct RequestCase {
    std::u16string url;
    std::string cookies;
    std::string expected;
};

TEST(FormRequest, WritesTheRequestLineHeadersAndBody)
{
    // The body is already encoded and is 11 bytes long, %20 counting as three; that is the
    // Content-Length in each row below.
    const std::string body = "a=1&b=x%20y";
    // Host names the port only when it isn't the default of the scheme: http with 80 and https
    // with 443 drop it, but https with 80 keeps it. The double slash in a path is sent as it
    // stands. The two cookie lines come after the fixed headers, and only when there are cookies.
    const RequestCase cases[] = {
        {u"http://example.com/put_kdcartera", "",
         "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders("example.com", 11) + "\r\n" + body},
        {u"http://example.com:80/app/put_kdtickets?x=1", "",
         "POST /app/put_kdtickets?x=1 HTTP/1.0\r\n" + fixedHeaders("example.com", 11) + "\r\n" + body},
        {u"http://10.1.2.3:8080//put_kdcartera", "",
         "POST //put_kdcartera HTTP/1.0\r\n" + fixedHeaders("10.1.2.3:8080", 11) + "\r\n" + body},
        {u"https://example.com/put_kdcartera", "",
         "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders("example.com", 11) + "\r\n" + body},
        {u"https://example.com:443/put_kdcartera", "",
         "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders("example.com", 11) + "\r\n" + body},
        {u"https://example.com:80/put_kdcartera", "",
         "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders("example.com:80", 11) + "\r\n" + body},
        {u"http://example.com/put_kdcartera", "sid=abc; lang=es",
         "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders("example.com", 11)
             + "Cookie: sid=abc; lang=es\r\nCookie2: $Version=\"1\"\r\n\r\n" + body},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.url));
        EXPECT_EQ(buildFormRequest(parseHttpUrl(c.url), body, c.cookies), c.expected);
    }
}

TEST(FormClient, PostsTheExactBytesOnANewConnectionEachTime)
{
    LoopbackHttpServer server;
    FormClient client(shortLimits());
    const FieldList fields = {u"campo0=LUZ_&_GAS", u"llaveempresa=clave con espacio", u"w_elimina=1"};
    // Only the values are encoded here: & becomes %26 and a space %20, while the = after each name
    // and the underscores stay. A raw & would split campo0 into two fields.
    const std::string body = "campo0=LUZ_%26_GAS&llaveempresa=clave%20con%20espacio&w_elimina=1";
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", fields), kSuccess);
    EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", fields), kSuccess);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string expected = "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders(host, body.size()) + "\r\n" + body;
    EXPECT_EQ(requests[0].raw, expected);
    EXPECT_EQ(requests[1].raw, expected);
    // Each post opens its own connection, even though the request asks for keep-alive.
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

struct ReplyCase {
    const char* name;
    std::string reply;
    // An empty string is a successful result, as for 204, and so differs from none.
    std::optional<std::u16string> text;  // none: Post fails
};

TEST(FormClient, TurnsRepliesIntoTextOrFailure)
{
    const auto reply = [](int status, const std::string& body, const std::string& headers = {}) {
        return LoopbackHttpServer::reply(status, body, headers).bytes;
    };
    // The status decides before the body does: a 500 fails even when it carries the success text.
    // Line breaks and spaces around the text are kept. In the chunked row the sizes are
    // hexadecimal, so 4 covers [{"R and F covers the 15 bytes that follow. The charset decides the
    // decoding: C3 B1 is one ñ under UTF-8, but two characters when no charset is given.
    const ReplyCase cases[] = {
        {"success", LoopbackHttpServer::successReply().bytes, kSuccess},
        {"zero", reply(200, "0"), u"0"},
        {"success with line break", reply(200, "[{\"Resultado\":\"1\"}]\r\n"), kSuccess + u"\r\n"},
        {"success with spaces", reply(200, " [{\"Resultado\":\"1\"}] "), u" " + kSuccess + u" "},
        {"empty 200", reply(200, ""), u""},
        {"204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", u""},
        {"201 with a Location is no redirect", reply(201, "made", "Location: /elsewhere\r\n"), u"made"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n[{\"R\r\nF\r\nesultado\":\"1\"}]\r\n0\r\n\r\n",
         kSuccess},
        {"until close", "HTTP/1.0 200 OK\r\n\r\n[{\"Resultado\":\"1\"}]", kSuccess},
        {"continue first", "HTTP/1.1 100 Continue\r\n\r\n" + LoopbackHttpServer::successReply().bytes, kSuccess},
        {"utf-8", reply(200, "A\xC3\xB1o \xE2\x82\xAC", "Content-Type: text/plain; charset=UTF-8\r\n"), u"Año €"},
        {"quoted utf-8", reply(200, "A\xC3\xB1o", "Content-Type: text/html;charset=\"utf-8\"\r\n"), u"Año"},
        {"iso-8859-1", reply(200, "A\xF1o", "Content-Type: text/html; charset=ISO-8859-1\r\n"), u"Año"},
        {"windows-1252", reply(200, "\x80 \x93x\x94", "Content-Type: text/html; charset=windows-1252\r\n"), u"€ “x”"},
        {"us-ascii", reply(200, "plain", "Content-Type: text/html; charset=us-ascii\r\n"), u"plain"},
        {"no charset: byte by byte", reply(200, "A\xC3\xB1o", "Content-Type: text/html\r\n"), u"A\u00C3\u00B1o"},
        {"unknown charset: byte by byte", reply(200, "\xF1", "Content-Type: text/html; charset=x-unknown\r\n"), u"ñ"},
        {"404", reply(404, "Not here"), std::nullopt},
        {"500", reply(500, "[{\"Resultado\":\"1\"}]"), std::nullopt},
        {"401", reply(401, "", "WWW-Authenticate: Basic realm=\"x\"\r\n"), std::nullopt},
        {"407", reply(407, ""), std::nullopt},
        {"304", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", std::nullopt},
        {"other interim", "HTTP/1.1 102 Processing\r\n\r\n" + LoopbackHttpServer::successReply().bytes, std::nullopt},
        {"redirect without Location", reply(302, ""), std::nullopt},
        {"not HTTP", "220 mail.example.com ESMTP ready\r\n", std::nullopt},
        {"closed without reply", "", std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        // For the row with an empty reply this still queues an entry; with nothing queued the
        // server would send its default success.
        server.queueReply({c.reply});
        FormClient client(shortLimits());
        if (c.text) {
            EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}), *c.text);
        } else {
            EXPECT_THROW(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}), TransportError);
        }
    }
}

ScriptedReply redirectTo(int status, const std::string& location, const std::string& extraHeaders = {})
{
    return LoopbackHttpServer::reply(status, "moved", "Location: " + location + "\r\n" + extraHeaders);
}

TEST(FormClient, RepeatsThePostWithTheSameBodyOnARedirect)
{
    // 200 is in the list on purpose: with a Location header it is followed like the 3xx codes,
    // whereas a 201 with Location is taken as the final reply.
    for (const int status : {301, 302, 303, 307, 308, 200}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer server;
        server.queueReply(redirectTo(status, "/other/put"));
        FormClient client(shortLimits());

        EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=x y", u"b=2"}), kSuccess);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].target, "/other/put");
        EXPECT_EQ(requests[1].body, "a=x%20y&b=2");
        const std::string firstLine = "POST /put_kdcartera HTTP/1.0";
        // Everything after the request line must be identical, so the first request is cut behind
        // its own request line and the new one is put in front. This covers the headers,
        // Content-Length and body together.
        EXPECT_EQ(requests[1].raw, "POST /other/put HTTP/1.0" + requests[0].raw.substr(firstLine.size()));
    }
}

struct LocationCase {
    std::string location;
    std::string target;
};

TEST(FormClient, ResolvesRelativeLocationsAgainstTheCurrentUrl)
{
    // One server serves all rows because the absolute locations need its port before the table is
    // built. Each row uses up its one queued redirect, so the next row starts with an empty queue.
    LoopbackHttpServer server;
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    // The base is /app/v1/put_kdcartera?id=7. A relative path replaces the last segment, so
    // ../v2/put climbs from /app/v1/ to /app/v2/put. A location with only a query keeps the path
    // and swaps the query, an empty one keeps both, and a fragment is not sent. An empty Location
    // is thus still a redirect, unlike a missing one, which fails.
    const LocationCase cases[] = {
        {"next", "/app/v1/next"},
        {"../v2/put", "/app/v2/put"},
        {"./put?x=1", "/app/v1/put?x=1"},
        {"/root", "/root"},
        {"/a/./b/../c", "/a/c"},
        {"?page=2", "/app/v1/put_kdcartera?page=2"},
        {"next#frag", "/app/v1/next"},
        {"", "/app/v1/put_kdcartera?id=7"},
        {"http://" + authority + "/absolute", "/absolute"},
        {"HTTP://" + authority + "/upper", "/upper"},
        {"//" + authority + "/scheme-relative", "/scheme-relative"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.location);
        server.queueReply(redirectTo(302, c.location));
        FormClient client(shortLimits());
        EXPECT_EQ(client.Post(server.baseUrl() + u"/app/v1/put_kdcartera?id=7", {u"a=1"}), kSuccess);
        // The server has recorded the requests of earlier rows too, so only the last one belongs
        // to this row.
        EXPECT_EQ(server.requests().back().target, c.target);
    }
}

TEST(FormClient, FailsOnARedirectItCannotFollow)
{
    for (const std::string location : {"https://127.0.0.1/put", "ftp://127.0.0.1/put", "/with space", "http://:1/x"}) {
        SCOPED_TRACE(location);
        LoopbackHttpServer server;
        server.queueReply(redirectTo(302, location));
        FormClient client(shortLimits());
        EXPECT_THROW(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}), TransportError);
        // Only the original post arrived; the failed redirect caused no retry against this server.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(FormClient, FollowsFourteenRedirectsAndEndsEmptyOnTheFifteenth)
{
    struct ChainCase {
        int redirects;
        std::u16string text;
    };
    // With 14 redirects the fifteenth request gets the default success. With 15, that same request
    // gets the redirect to /hop15, which isn't followed, and Post returns an empty text instead of
    // throwing or handing back the body "moved".
    for (const ChainCase& c : {ChainCase{14, kSuccess}, ChainCase{15, u""}}) {
        SCOPED_TRACE(c.redirects);
        LoopbackHttpServer server;
        for (int i = 1; i <= c.redirects; ++i)
            server.queueReply(redirectTo(i % 2 ? 302 : 303, "/hop" + std::to_string(i)));
        FormClient client(shortLimits());

        EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}), c.text);

        const auto requests = server.requests();
        // Both chains make the same number of requests, the first post plus 14 hops, so /hop14 is
        // the last target either way.
        ASSERT_EQ(requests.size(), 15u);
        EXPECT_EQ(requests.back().target, "/hop14");
        for (const RecordedRequest& request : requests)
            EXPECT_EQ(request.body, "a=1");
    }
}

TEST(FormClient, SendsBackTheCookiesTheServerSet)
{
    LoopbackHttpServer server;
    // The lang cookie has no Path and takes / from /put_kdcartera, so it goes out again. The one
    // for /elsewhere must be held back.
    server.queueReply(LoopbackHttpServer::reply(200, "0",
                                                "Set-Cookie: sid=abc123; Path=/; HttpOnly\r\nSet-Cookie: lang=es\r\n"
                                                "Set-Cookie: other=1; Path=/elsewhere\r\n"));
    FormClient client(shortLimits());
    const std::u16string url = server.baseUrl() + u"/put_kdcartera";
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    client.Post(url, {u"a=1"});
    client.Post(url, {u"a=2"});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The search for "Cookie" would find a Cookie2 line as well, so neither header may appear
    // before the server has set anything.
    EXPECT_EQ(requests[0].raw.find("Cookie"), std::string::npos);
    EXPECT_EQ(requests[1].raw,
              "POST /put_kdcartera HTTP/1.0\r\n" + fixedHeaders(host, 3)
                  + "Cookie: sid=abc123; lang=es\r\nCookie2: $Version=\"1\"\r\n\r\na=2");
}

TEST(FormClient, KeepsCookiesSetOnTheWayThroughRedirects)
{
    LoopbackHttpServer server;
    server.queueReply(redirectTo(302, "/second", "Set-Cookie: hop=1; Path=/\r\n"));
    // This reply deletes hop, using the same Path=/ it was set with, and sets done. Its default
    // path comes from /second and is /, so it also covers /third.
    server.queueReply(
        LoopbackHttpServer::reply(200, "0", "Set-Cookie: hop=; Max-Age=0; Path=/\r\nSet-Cookie: done=yes\r\n"));
    FormClient client(shortLimits());

    client.Post(server.baseUrl() + u"/first", {u"a=1"});
    client.Post(server.baseUrl() + u"/third", {u"a=1"});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), "");
    // The cookie from the redirect reply must be stored before the next hop is built, or it would
    // be missing here.
    EXPECT_EQ(requests[1].header("Cookie"), "hop=1");
    EXPECT_EQ(requests[2].header("Cookie"), "done=yes");
    EXPECT_EQ(requests[2].header("Cookie2"), "$Version=\"1\"");
}

TEST(FormClient, GivesUpOnAServerThatNeverAnswers)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::silentReply());
    const HttpLimits limits = shortLimits(300ms);
    FormClient client(limits);
    int waits = 0;
    client.setWaitCallback([&] { ++waits; });

    EXPECT_EQ(transportFailureOf([&] { client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}); }),
              TransportFailure::timeLimit);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_GT(waits, 0);

    // The client is still good for the next post.
    EXPECT_EQ(client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}), kSuccess);
}

TEST(FormClient, RefusesUrlsItCannotPostToBeforeConnecting)
{
    LoopbackHttpServer server;
    const std::u16string port = fromAscii(std::to_string(server.port()));
    const std::u16string urls[] = {
        u"ftp://127.0.0.1:" + port + u"/put_kdcartera",
        u"127.0.0.1:" + port + u"/put_kdcartera",
        u"/put_kdcartera",
        u"http://127.0.0 .1:" + port + u"/put_kdcartera",
        u"http://127.0.0.1:" + port + u"/put kdcartera",
    };
    FormClient client(shortLimits());
    for (const std::u16string& url : urls) {
        SCOPED_TRACE(toUtf8(url));
        EXPECT_EQ(transportFailureOf([&] { client.Post(url, {u"a=1"}); }), TransportFailure::address);
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(FormClient, FailsOnAReplyTooLarge)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::reply(200, std::string(2000, 'x')));
    HttpLimits limits = shortLimits();
    limits.maxBodyBytes = 1000;
    FormClient client(limits);
    EXPECT_EQ(transportFailureOf([&] { client.Post(server.baseUrl() + u"/put_kdcartera", {u"a=1"}); }),
              TransportFailure::tooLarge);
}

}  // namespace
}  // namespace ruvelta
