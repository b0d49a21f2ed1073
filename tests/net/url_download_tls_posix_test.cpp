// The native URL download over https: the same certificate checks as the form posts, through the same transport.

#include "net/url_download.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/loopback_tls_front.h"
#include "support/temp_folder.h"
#include "support/test_authority.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

class UrlDownloadTlsTest : public ::testing::Test {
protected:
    // Only tests that need an earlier file create this one beforehand; otherwise the download
    // makes it.
    std::u16string target() const { return (temp.path() / "kdrecibos.txt").u16string(); }

    // The download's error message, or "" when it succeeded.
    std::string download(const std::u16string& url)
    {
        try {
            downloadUrlToFile(url, target(), u"SHOWN");
            return {};
        } catch (const Error& error) {
            return toUtf8(error.message());
        }
    }

    // trust is built from authority and temp, so it has to stay below them.
    TempFolder temp;
    TestAuthority authority;
    OpenSslTrust trust{authority, temp.path()};
    LoopbackHttpServer server;
};

TEST_F(UrlDownloadTlsTest, DownloadsOverHttpsFromATrustedServer)
{
    // The certificate names localhost alone, so the URL must use that name and not the address.
    const LoopbackTlsFront front(server.port(), authority.issue({"localhost"}));
    server.queueReply(LoopbackHttpServer::reply(302, "", "Location: /recibos?x=2\r\n"));
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;\r\nC"));

    EXPECT_EQ(download(front.baseUrl("localhost") + u"/get_kdcartera/?llaveempresa=k"), "");

    EXPECT_EQ(temp.read("kdrecibos.txt"), "A;B;\r\nC");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/recibos?x=2");
    // The redirect gave only a path, so the second request keeps the host and the front's port.
    EXPECT_EQ(requests[1].header("Host"), "localhost:" + std::to_string(front.port()));
}

TEST_F(UrlDownloadTlsTest, FailsAndKeepsTheEarlierFileOnAnUntrustedServerOrADowngrade)
{
    // This authority is never handed to an OpenSslTrust, so its certificate is right in name but
    // has no trusted issuer.
    const TestAuthority unknownAuthority;
    const LoopbackTlsFront untrusted(server.port(), unknownAuthority.issue({"localhost"}));
    const LoopbackTlsFront trusted(server.port(), authority.issue({"localhost"}));
    LoopbackHttpServer plainServer;
    // One queued reply is enough for two downloads: the untrusted front is refused before a
    // request reaches the server, so the redirect is still waiting for the trusted one.
    server.queueReply(
        LoopbackHttpServer::reply(302, "", "Location: " + toUtf8(plainServer.baseUrl()) + "/recibos\r\n"));
    temp.write("kdrecibos.txt", "anterior");

    EXPECT_EQ(download(untrusted.baseUrl("localhost") + u"/get"), "Error downloading URL: SHOWN");
    // This has to be checked before the next download, which does connect to the server.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(download(trusted.baseUrl("localhost") + u"/get"), "Error downloading URL: SHOWN");
    EXPECT_EQ(plainServer.connectionCount(), 0);

    // Checked once at the end, so neither of the two failures may have touched the file.
    EXPECT_EQ(temp.read("kdrecibos.txt"), "anterior");
}

}  // namespace
}  // namespace ruvelta::test
