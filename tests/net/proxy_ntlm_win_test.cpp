// A proxy that logs users in with their Windows account (Negotiate, NTLM): the program answers through SSPI as the
// logged-on user, with nothing asked or stored by the program. Under Wine the logged-on user's NTLM needs a
// credential stored for the proxy's host, as a domain member's logon would give it; the test stores one.

#include "exchange/form_client.h"
#include "platform/text_codec.h"
#include "net/url_download.h"
#include "support/short_limits.h"
#include "support/wait_until.h"
#include "support/loopback_http_server.h"
#include "support/proxy/test_proxy.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace ruvelta::test {
namespace {

// A Windows credential for the proxy's host, removed again when this ends.
class StoredCredential {
public:
    StoredCredential(const wchar_t* target, const wchar_t* user, const std::wstring& password) : target_(target)
    {
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_DOMAIN_PASSWORD;
        credential.TargetName = const_cast<wchar_t*>(target);
        credential.UserName = const_cast<wchar_t*>(user);
        credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
        credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
        credential.Persist = CRED_PERSIST_SESSION;
        stored_ = CredWriteW(&credential, 0) != FALSE;
    }
    ~StoredCredential()
    {
        if (stored_)
            CredDeleteW(target_, CRED_TYPE_DOMAIN_PASSWORD, 0);
    }
    StoredCredential(const StoredCredential&) = delete;
    StoredCredential& operator=(const StoredCredential&) = delete;
    bool stored() const { return stored_; }

private:
    const wchar_t* target_;
    bool stored_ = false;
};

// Whether one line of squid's log holds every piece.
bool loggedLineWith(const std::string& log, std::initializer_list<std::string_view> pieces)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (std::all_of(pieces.begin(), pieces.end(),
                        [&](std::string_view piece) { return line.find(piece) != std::string::npos; }))
            return true;
    return false;
}

class WindowsLogInProxy : public ::testing::Test {
protected:
    std::u16string serverUrl(const std::string& path) const
    {
        return fromAscii("http://" + std::string(kServerBehindProxy) + ":" + std::to_string(server.port()) + path);
    }

    const TestProxy proxy = testProxy("ntlm");
    const StoredCredential credential{L"127.0.0.1", L"OFICINA\\ana", L"secreta"};
    LoopbackHttpServer server;
    const std::unique_ptr<FormClient> client =
        std::make_unique<FormClient>(shortLimits(), [this](const HttpUrl&, const WaitCallback&) {
            return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port}, ProxyChoice::Source::Fixed};
        });
};

TEST_F(WindowsLogInProxy, PostsAsTheLoggedOnUserWithNothingStoredByTheProgram)
{
    ASSERT_TRUE(credential.stored());

    for (int post = 0; post < 2; ++post)
        EXPECT_EQ(client->Post(serverUrl("/put_kdcartera"), {u"a=1"}), u"[{\"Resultado\":\"1\"}]") << "post " << post;

    EXPECT_EQ(server.requests().size(), 2u) << "each post reaches the server once";
    EXPECT_TRUE(proxy.accessLogShows("ana"));
}

// The handshake needs its connection from the first 407 to the end: the download must not ask to close it.
TEST_F(WindowsLogInProxy, DownloadsTheReceiptsOverHttpAsTheLoggedOnUser)
{
    ASSERT_TRUE(credential.stored());
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;C"));
    TempFolder temp;
    const std::u16string target = (temp.path() / "recibos.txt").u16string();

    downloadUrlToFile(serverUrl("/get_kdcartera/?llaveempresa=K&procesados=1"), target, u"SHOWN", shortLimits(), {},
                      &client->proxies());

    EXPECT_EQ(temp.read("recibos.txt"), "A;B;C");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/get_kdcartera/?llaveempresa=K&procesados=1");
    EXPECT_TRUE(waitUntil([&] {
        return loggedLineWith(proxy.accessLog(), {" 200 GET ", "/get_kdcartera/", "ana"});
    })) << proxy.accessLog();
}

}  // namespace
}  // namespace ruvelta::test
