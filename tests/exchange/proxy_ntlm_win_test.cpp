// A proxy that logs users in with their Windows account (Negotiate, NTLM): the program answers through SSPI as the
// logged-on user, with nothing asked or stored by the program. Under Wine the logged-on user's NTLM needs a
// credential stored for the proxy's host, as a domain member's logon would give it; the test stores one.

#include "exchange/form_client.h"
#include "platform/text_codec.h"
#include "short_limits.h"
#include "support/loopback_http_server.h"
#include "support/proxy/test_proxy.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <memory>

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

TEST(WindowsLogInProxy, PostsAsTheLoggedOnUserWithNothingStoredByTheProgram)
{
    const TestProxy proxy = testProxy("ntlm");
    const StoredCredential credential(L"127.0.0.1", L"OFICINA\\ana", L"secreta");
    ASSERT_TRUE(credential.stored());
    LoopbackHttpServer server;
    const auto client = std::make_unique<FormClient>(shortLimits(), [&](const HttpUrl&, const WaitCallback&) {
        return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port}, ProxyChoice::Source::Fixed};
    });
    const std::u16string url =
        fromAscii("http://" + std::string(kServerBehindProxy) + ":" + std::to_string(server.port()) + "/put_kdcartera");

    for (int post = 0; post < 2; ++post)
        EXPECT_EQ(client->Post(url, {u"a=1"}), u"[{\"Resultado\":\"1\"}]") << "post " << post;

    EXPECT_EQ(server.requests().size(), 2u) << "each post reaches the server once";
    EXPECT_TRUE(proxy.accessLogShows("ana"));
}

}  // namespace
}  // namespace ruvelta::test
