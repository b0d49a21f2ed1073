// The server over https, checked with the desktop program's own transport against a certificate authority made by
// the test (trusted through OpenSSL's SSL_CERT_FILE, nothing installed).

#include "server_fixture.h"

#include "net/http_transport.h"
#include "platform/text_codec.h"
#include "support/test_authority.h"

namespace ruvelta::server::test {
namespace {

// Each test gets a server started with a freshly issued certificate for localhost, and the
// fixture's get() sends it one receipts request over the scheme it is given. One test compares
// https with plain http on the same port; the other runs the binary with unusable certificate
// options and expects it to give up.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

class TlsServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        const ruvelta::test::IssuedCertificate issued = authority_.issue({"localhost"});
        folder_.write("server.pem", issued.certificatePem);
        folder_.write("server.key", issued.privateKeyPem);
        addCompany("Demo", kDemoKey);
        server_.emplace(database(), folder_.path(), std::nullopt, tlsArguments());
    }

    std::vector<std::string> tlsArguments() const
    {
        return {"--tls-cert", (folder_.path() / "server.pem").string(), "--tls-key",
                (folder_.path() / "server.key").string()};
    }

    // The host is localhost because the certificate is issued for that name. receiptsGet defaults
    // to processed "1", so a successful call claims the pending receipts and a second one would
    // find none.
    HttpReply get(const std::string& scheme) const
    {
        const std::string url =
            scheme + "://localhost:" + std::to_string(port()) + "/get_kdcartera/?llaveempresa=" + kDemoKey;
        return exchangeHttp(parseHttpUrl(fromAscii(url)), receiptsGet(port(), kDemoKey), HttpLimits{});
    }

    ruvelta::test::TestAuthority authority_;
    // Declared after authority_, which it is constructed from; members initialize in declaration
    // order.
    ruvelta::test::OpenSslTrust trust_{authority_, folder_.path()};
};

TEST_F(TlsServerTest, ServesHttpsAndNothingElse)
{
    admin({"add-receipts", "Demo", "R1", "R2"});

    const HttpReply reply = get("https");
    EXPECT_EQ(reply.status, 200);
    // The mark comes once, before the first receipt, and ';' only between receipts.
    EXPECT_EQ(reply.body, std::string(kBom) + "R1;R2");

    EXPECT_THROW(get("http"), TransportError);
}

TEST_F(TlsServerTest, TlsNeedsBothFilesAndUsableOnes)
{
    const std::string certificate = (folder_.path() / "server.pem").string();
    const std::string key = (folder_.path() / "server.key").string();
    const std::vector<std::string> refused[] = {
        {"serve", "--tls-cert", certificate, "--port", "0"},
        {"serve", "--tls-key", key, "--port", "0"},
        {"serve", "--tls-cert", key, "--tls-key", key, "--port", "0"},
        {"serve", "--tls-cert", certificate, "--tls-key", (folder_.path() / "missing.key").string(), "--port", "0"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments[2]);
        const CommandResult result = admin(arguments);
        EXPECT_NE(result.exitCode, 0);
        // The message must name a TLS option, so a failure for some unrelated reason doesn't pass.
        EXPECT_NE(result.err.find("--tls-"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace ruvelta::server::test
