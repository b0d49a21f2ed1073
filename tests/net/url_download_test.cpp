// Fetching one URL into one file, against a real server on loopback.

#include "net/url_download.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ruvelta::test {
namespace {

// Each test downloads into bajada.txt in a temporary folder of its own, so the folder's listing
// shows exactly what a download left there.
class UrlDownloadTest : public ::testing::Test {
protected:
    std::u16string target() const { return (temp.path() / "bajada.txt").u16string(); }
    std::u16string url(const std::string& target = "/datos?x=1") const { return server.baseUrl() + fromUtf8(target); }

    // SHOWN stands in for the URL in error messages, which lets the tests check that the real URL,
    // with its query, is not what the user reads.
    void download(const std::u16string& from) { downloadUrlToFile(from, target(), u"SHOWN"); }

    // The order of a directory iterator is unspecified; that does no harm here because the callers
    // expect a single name.
    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The common check for a failed download: the error carries the shown text, the earlier file
    // keeps its content, and nothing else remains in the folder. It writes the earlier file
    // itself, so it can be called repeatedly in one test.
    void expectFailureKeepsEarlierFile(const std::u16string& from)
    {
        temp.write("bajada.txt", "anterior");
        try {
            download(from);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(toUtf8(error.message()), "Error downloading URL: SHOWN");
        }
        EXPECT_EQ(temp.read("bajada.txt"), "anterior");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"bajada.txt"}) << "a temporary file was left behind";
    }

    TempFolder temp;
    LoopbackHttpServer server;
};

TEST_F(UrlDownloadTest, WritesTheBodyByteForByteWithAPlainGet)
{
    // All 256 byte values, 64 times over, plus five line-end characters and separators make 16389
    // bytes. Stopping at a zero byte or translating line ends anywhere on the way would change the
    // file.
    std::string body;
    for (int repeat = 0; repeat < 64; ++repeat)
        for (int byte = 0; byte < 256; ++byte)
            body += static_cast<char>(byte);
    body += "\r\n\n\r;";
    server.queueReply(LoopbackHttpServer::reply(200, body, "Content-Type: application/octet-stream\r\n"));

    download(url());

    EXPECT_EQ(temp.read("bajada.txt"), body);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/datos?x=1");
    EXPECT_EQ(server.requests()[0].header("Connection"), "")
        << "a proxy that logs in per connection would close it after each step of the log-in";
    EXPECT_EQ(folderNames(), std::vector<std::string>{"bajada.txt"});
}

TEST_F(UrlDownloadTest, ChunkedBodyArrivesWhole)
{
    // The chunks hold 4 and 3 bytes; their size lines must vanish and the parts join without a
    // gap, "A;B;" and "C;D" giving "A;B;C;D".
    server.queueReply(
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "4\r\nA;B;\r\n3\r\nC;D\r\n0\r\n\r\n"});

    download(url());

    EXPECT_EQ(temp.read("bajada.txt"), "A;B;C;D");
}

TEST_F(UrlDownloadTest, ReplacesAnEarlierFileAlsoWithAnEmptyBody)
{
    temp.write("bajada.txt", "anterior");
    server.queueReply(LoopbackHttpServer::reply(200, ""));

    download(url());

    // The file must exist as well as be empty: removing the earlier one would not count as
    // replacing it.
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "bajada.txt"));
    EXPECT_EQ(temp.read("bajada.txt"), "");
}

TEST_F(UrlDownloadTest, EveryDownloadAsksTheServerEvenWhenItAllowedCaching)
{
    // These headers would let a cache reuse the first reply for a day, so a cached answer would
    // leave "primero" in the file and only one request in the log.
    const std::string cacheable =
        "Cache-Control: public, max-age=86400\r\nLast-Modified: Mon, 14 Dec 2026 10:00:00 GMT\r\n";
    server.queueReply(LoopbackHttpServer::reply(200, "primero", cacheable));
    server.queueReply(LoopbackHttpServer::reply(200, "segundo", cacheable));

    download(url());
    download(url());

    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(temp.read("bajada.txt"), "segundo");
}

TEST_F(UrlDownloadTest, FollowsRedirects)
{
    // The relative case is resolved against /datos?x=1: the last path segment and the query are
    // dropped, and "vecino" becomes /vecino.
    const struct {
        const char* what;
        std::string location;
        std::string finalTarget;
    } cases[] = {
        {"absolute path", "/otro/lugar?y=2", "/otro/lugar?y=2"},
        {"absolute URL", toUtf8(server.baseUrl()) + "/final", "/final"},
        {"relative path", "vecino", "/vecino"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.queueReply(LoopbackHttpServer::reply(302, "", "Location: " + c.location + "\r\n"));
        server.queueReply(LoopbackHttpServer::reply(200, c.what));

        download(url());

        // The server is shared by the cases, so the log grows by two requests for each; the last
        // one is the hop that the redirect led to.
        EXPECT_EQ(server.requests().back().target, c.finalTarget);
        EXPECT_EQ(temp.read("bajada.txt"), c.what);
    }
}

TEST_F(UrlDownloadTest, ErrorStatusFailsAndKeepsTheEarlierFile)
{
    for (const int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        // The error page has a body of its own, which must not end up in the target file.
        server.queueReply(LoopbackHttpServer::reply(status, "pagina de error"));
        expectFailureKeepsEarlierFile(url());
    }
}

// The download follows a redirect by the form post's rule, except that a 2xx reply is its answer whatever it carries.
TEST_F(UrlDownloadTest, FollowsEveryReplyThatTheFormPostFollows)
{
    // How a download ends: at the second reply, at the first one, or with an error.
    enum class Ends { followed, answered, failed };
    // Outside the 2xx range it is the Location header that decides, not the number: 404 and 304
    // are followed when they carry one, while 302 and 304 without one fail.
    const struct {
        int status;
        std::string headers;
        Ends ends;
    } cases[] = {
        {301, "Location: /siguiente\r\n", Ends::followed},
        {303, "Location: /siguiente\r\n", Ends::followed},
        {307, "Location: /siguiente\r\n", Ends::followed},
        {308, "Location: /siguiente\r\n", Ends::followed},
        {300, "Location: /siguiente\r\n", Ends::followed},
        {404, "Location: /siguiente\r\n", Ends::followed},
        {304, "Location: /siguiente\r\n", Ends::followed},
        {200, "Location: /siguiente\r\n", Ends::answered},
        {201, "Location: /siguiente\r\n", Ends::answered},
        {302, "", Ends::failed},
        {304, "", Ends::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.headers);
        // A new server for each case, because an answered or failed download leaves the second
        // reply in the queue, where the next case would receive it.
        LoopbackHttpServer redirecting;
        redirecting.queueReply(LoopbackHttpServer::reply(c.status, "primero", c.headers));
        redirecting.queueReply(LoopbackHttpServer::reply(200, "siguiente"));
        const std::u16string first = redirecting.baseUrl() + u"/datos";

        if (c.ends == Ends::failed) {
            expectFailureKeepsEarlierFile(first);
        } else {
            download(first);
            EXPECT_EQ(temp.read("bajada.txt"), c.ends == Ends::followed ? "siguiente" : "primero");
        }

        const bool followed = c.ends == Ends::followed;
        // A failed download also stops after one request, so it shares the expectations of an
        // answered one.
        EXPECT_EQ(redirecting.requests().size(), followed ? 2u : 1u);
        EXPECT_EQ(redirecting.requests().back().target, followed ? "/siguiente" : "/datos");
    }
}

TEST_F(UrlDownloadTest, FollowsTenRedirectsAndFailsOnTheEleventh)
{
    for (const int redirects : {10, 11}) {
        SCOPED_TRACE(redirects);
        LoopbackHttpServer chain;
        // Reply number i sends the client to /hop i, so the path of the last request tells how
        // many redirects were followed.
        for (int i = 1; i <= redirects; ++i)
            chain.queueReply(LoopbackHttpServer::reply(302, "", "Location: /hop" + std::to_string(i) + "\r\n"));
        const std::u16string first = chain.baseUrl() + u"/datos";
        if (redirects == 10) {
            download(first);
            EXPECT_EQ(temp.read("bajada.txt"), "[{\"Resultado\":\"1\"}]") << "the chain's server answers the last hop";
        } else {
            expectFailureKeepsEarlierFile(first);
        }
        // Both runs make the same eleven requests, /datos and then /hop1 to /hop10. With ten
        // redirects the last request gets a real answer; with eleven it gets one more redirect,
        // which is not followed.
        EXPECT_EQ(chain.requests().size(), 11u);
        EXPECT_EQ(chain.requests().back().target, "/hop10");
    }
}

TEST_F(UrlDownloadTest, EndlessRedirectsFail)
{
    // As the default reply it never runs out, and it points back at the very URL that was asked
    // for.
    server.setDefaultReply(LoopbackHttpServer::reply(302, "", "Location: /datos?x=1\r\n"));
    expectFailureKeepsEarlierFile(url());
    // A loose bound: it only shows that the download gives up, while the exact limit is tested
    // with the chain of redirects.
    EXPECT_LE(server.requests().size(), 60u);
}

TEST_F(UrlDownloadTest, RefusedConnectionFails)
{
    std::u16string closedPortUrl;
    {
        // This server exists only to obtain a port. It is gone at the end of the block, before the
        // download, so nobody listens there any more.
        LoopbackHttpServer gone;
        closedPortUrl = gone.baseUrl() + u"/datos";
    }
    expectFailureKeepsEarlierFile(closedPortUrl);
}

// The server has already handed the receipts over when a reply is cut: a cut reply must never pass for a whole one.
TEST_F(UrlDownloadTest, ReplyCutShortFails)
{
    // Each reply lacks a different part of its framing. The first promises 100 bytes and sends 14;
    // in the second the chunk size 10 is hexadecimal, so 16 bytes are due and 8 come; the third
    // has no closing 0 chunk; the fourth has it, but not the blank line that ends the trailers.
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"shorter than its length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nsolo una parte"},
        {"cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nsolo una"},
        {"cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nA;B;\r\n"},
        {"cut in the trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nA;B;\r\n0\r\nX-A: 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.queueReply({c.reply});
        expectFailureKeepsEarlierFile(url());
    }
}

}  // namespace
}  // namespace ruvelta::test
