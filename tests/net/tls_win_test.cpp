// https through Schannel under Wine, against run-tls-win-test.sh's loopback server that echoes each request: the
// test trusts the script's authority in the current user's Root store while it runs, as a user or a domain would.

#include "exchange/form_client.h"
#include "net/tls_credentials_win.h"
#include "net/url_download.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "support/fixed_headers.h"
#include "support/short_limits.h"
#include "support/trusted_authority_win.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set: run this through run-tls-win-test.sh");
    return value;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TlsWinTest : public ::testing::Test {
protected:
    std::u16string url(const char* server, const std::string& path, const std::string& host = "localhost") const
    {
        return fromAscii("https://" + host + ":" + std::to_string(ports.at(server).get<int>()) + path);
    }

    // The failure's message, or "" when the post went through.
    static std::string postFailure(const std::u16string& to, const HttpLimits& limits = shortLimits())
    {
        try {
            FormClient(limits).Post(to, {u"a=1"});
            return {};
        } catch (const TransportError& error) {
            return error.what();
        }
    }

    const nlohmann::json ports = nlohmann::json::parse(environment("RUVELTA_TLS_PORTS"));
    TrustedAuthority authority{fileText(environment("RUVELTA_TLS_CA"))};
};

TEST_F(TlsWinTest, PostsTheSameBytesAsOverHttp)
{
    const FieldList fields = {u"nombre=José_Ángel", u"llaveempresa=clave con espacio"};
    const std::string body = "nombre=Jos%C3%A9_%C3%81ngel&llaveempresa=clave%20con%20espacio";
    const std::u16string to = url("good", "/put_kdcartera");

    const std::u16string echoed = FormClient(shortLimits()).Post(to, fields);

    EXPECT_EQ(toUtf8(echoed),
              "POST /put_kdcartera HTTP/1.0\r\n"
                  + fixedHeaders("localhost:" + std::to_string(ports.at("good").get<int>()), body.size()) + "\r\n"
                  + body);
}

// The channel asks for TLS 1.2 and 1.3 in the newer credential form, and for 1.2 in the older one, which a system
// that does not know the newer takes instead (Wine 8 speaks no 1.3, so only the request shows it).
TEST(TlsCredentials, AskForTls12And13AndFallBackOnTls12Alone)
{
    const TlsCredentialRequest request;
    EXPECT_EQ(request.current.dwVersion, static_cast<DWORD>(SCH_CREDENTIALS_VERSION));
    ASSERT_EQ(request.current.cTlsParameters, 1u);
    ASSERT_EQ(request.current.pTlsParameters, &request.parameters);
    constexpr DWORD kEveryClientProtocol = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT
        | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT | SP_PROT_DTLS1_X_CLIENT;
    EXPECT_EQ(kEveryClientProtocol & ~request.parameters.grbitDisabledProtocols,
              static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
    EXPECT_EQ(request.parameters.cDisabledCrypto, 0u) << "the system's choice of ciphers stands";
    EXPECT_EQ(request.current.cCreds, 0u) << "no certificate of the user's is offered";

    EXPECT_EQ(request.older.dwVersion, static_cast<DWORD>(SCHANNEL_CRED_VERSION));
    EXPECT_EQ(request.older.grbitEnabledProtocols, static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT));
    EXPECT_EQ(request.older.cCreds, 0u);

    for (const DWORD flags : {request.current.dwFlags, request.older.dwFlags}) {
        EXPECT_TRUE(flags & SCH_CRED_MANUAL_CRED_VALIDATION) << "the certificate is judged by the channel's own check";
        EXPECT_TRUE(flags & SCH_CRED_NO_DEFAULT_CREDS);
        EXPECT_TRUE(flags & SCH_USE_STRONG_CRYPTO);
    }
}

TEST_F(TlsWinTest, PostsToAServerThatSpeaksTls12AtMost)
{
    const std::u16string echoed = FormClient(shortLimits()).Post(url("tls12", "/put_kdcartera"), {u"a=1"});
    EXPECT_EQ(toUtf8(echoed).rfind("POST /put_kdcartera HTTP/1.0\r\n", 0), 0u);
}

TEST_F(TlsWinTest, RefusesAnUnknownAuthorityAndAnotherName)
{
    EXPECT_NE(postFailure(url("unknown", "/put_kdcartera")), "");
    EXPECT_NE(postFailure(url("elsewhere", "/put_kdcartera")), "");
    EXPECT_EQ(postFailure(url("good", "/put_kdcartera")), "") << "the trusted server works beside them";
}

TEST_F(TlsWinTest, AStalledHandshakeEndsAtTheConnectLimit)
{
    HttpLimits limits = shortLimits();
    limits.connect = 500ms;
    EXPECT_EQ(postFailure(url("stalled", "/put_kdcartera", "127.0.0.1"), limits), "timed out connecting to the server");
}

TEST_F(TlsWinTest, DownloadsReceiptsOverHttpsFromATrustedServerOnly)
{
    const std::u16string target = fromUtf8(environment("RUVELTA_TLS_TARGET"));

    downloadUrlToFile(url("good", "/get_kdcartera/?llaveempresa=k"), target, u"SHOWN");
    EXPECT_EQ(fileText(toUtf8(target)).rfind("GET /get_kdcartera/?llaveempresa=k HTTP/1.1\r\n", 0), 0u);

    EXPECT_THROW(downloadUrlToFile(url("unknown", "/get_kdcartera/?llaveempresa=k"), target, u"SHOWN"), Error);
}

// A reply framed by the connection's end is whole only when the server closes the TLS session: a connection that
// merely ends could have been cut short by anyone on the way, after the server handed the receipts over.
TEST_F(TlsWinTest, ReplyEndedWithoutTheTlsCloseIsAFailedDownload)
{
    const std::u16string target = fromUtf8(environment("RUVELTA_TLS_TARGET"));
    downloadUrlToFile(url("good", "/anterior"), target, u"SHOWN");
    const std::string earlier = fileText(toUtf8(target));

    EXPECT_THROW(downloadUrlToFile(url("cut", "/get_kdcartera/?llaveempresa=k"), target, u"SHOWN"), Error);

    EXPECT_EQ(fileText(toUtf8(target)), earlier);
}

}  // namespace
}  // namespace ruvelta::test
