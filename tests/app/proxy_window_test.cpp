// The window behind an office proxy: Internet Options name a real squid that asks for a Basic log-in (as the fixed
// proxy, or through the company's configuration script), the user gives the log-in once on the "Conexión" page, and
// the page says how the server was reached.

#include "app/main_window_layout.h"
#include "app/proxy_choice_text.h"
#include "jobs/job_log.h"
#include "jobs/sync_jobs.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "support/internet_options_win.h"
#include "support/loopback_http_server.h"
#include "support/proxy/test_proxy.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvelta::test {
namespace {

class ProxyWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        options.set(InternetOptions::kDirect | InternetOptions::kFixedProxy, "127.0.0.1:" + std::to_string(proxy.port),
                    "<local>", "");
        open();
        type(L"edHost", toWide("http://" + std::string(kServerBehindProxy) + ":" + std::to_string(server.port())));
        type(L"edPsw", L"K1");
    }

    void logIn(const std::string& password)
    {
        type(L"edProxyUser", toWide(proxy.user));
        type(L"edProxyPsw", toWide(password));
        click(L"btnSave");
    }

    std::wstring lastLogLine() const
    {
        std::wstring log = text(L"Memo1");
        log.erase(log.find_last_not_of(L"\r\n") + 1);
        return log.substr(log.rfind(L"\r\n") + 2);
    }

    TestProxy proxy = testProxy("basic");
    LoopbackHttpServer server;
    InternetOptions options;
};

TEST_F(ProxyWindowTest, ReceiptsComeThroughTheOfficeProxyWithTheLogInGivenOnce)
{
    EXPECT_EQ(text(L"lblConexion"), kNotConnectedYet);
    logIn(proxy.password);
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));

    click(L"btnRecibirRecibos");

    EXPECT_EQ(temp.read("Ruvelta/in/kdrecibos.txt"), "A\r\nB\r\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/get_kdcartera/?llaveempresa=K1&llaveconexion=&procesados=1");
    EXPECT_TRUE(proxy.accessLogShows(" " + proxy.user));
    EXPECT_EQ(text(L"lblConexion"),
              std::wstring(kReachedPrefix) + L"a través del proxy 127.0.0.1:" + std::to_wstring(proxy.port)
                  + L" (proxy fijo de Windows)");

    // Kept for the next start in the user's own profile, the password protected for that user.
    const std::string stored = temp.read("Perfil/proxy");
    EXPECT_EQ(stored.find(proxy.password), std::string::npos) << stored;
    close();
    open();
    EXPECT_EQ(text(L"edProxyUser"), toWide(proxy.user));
    EXPECT_EQ(text(L"edProxyPsw"), toWide(proxy.password));
}

TEST_F(ProxyWindowTest, RefusedLogInEndsTheJobWithALineThatSaysWhomToAsk)
{
    logIn("no es la contraseña");

    click(L"btnRecibirRecibos");

    EXPECT_EQ(lastLogLine(), wide(kProxyRefusedLogin));
    EXPECT_TRUE(server.requests().empty());
}

// Windows ships with "Detectar la configuración automáticamente" ticked: beside it, the company's script still
// chooses the proxy, which then gets the typed log-in.
TEST_F(ProxyWindowTest, TheCompanysScriptChoosesTheProxyWhileDetectionIsTickedAndItGetsTheTypedLogIn)
{
    LoopbackHttpServer scriptServer;
    scriptServer.setDefaultReply(LoopbackHttpServer::reply(
        200,
        "function FindProxyForURL(url, host) {\n  if (host == \"" + std::string(kServerBehindProxy)
            + "\") return \"PROXY 127.0.0.1:" + std::to_string(proxy.port) + "\";\n  return \"DIRECT\";\n}\n",
        "Content-Type: application/x-ns-proxy-autoconfig\r\n"));
    options.set(InternetOptions::kDirect | InternetOptions::kDetect | InternetOptions::kScript, "", "",
                toUtf8(scriptServer.baseUrl()) + "/empresa.pac");
    logIn(proxy.password);
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");

    click(L"btnCartera");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << "each line posted once";
    EXPECT_NE(requests[0].body, requests[1].body);
    EXPECT_TRUE(proxy.accessLogShows(" " + proxy.user));
    EXPECT_EQ(text(L"lblConexion"),
              std::wstring(kReachedPrefix) + L"a través del proxy 127.0.0.1:" + std::to_wstring(proxy.port)
                  + L" (script de configuración automática)");
}

TEST(DescribeChoice, SaysHowTheServerIsReached)
{
    EXPECT_EQ(describeChoice({}), u"directamente");
    EXPECT_EQ(describeChoice({ProxyServer{"proxy.oficina", 8080}, ProxyChoice::Source::Script}),
              u"a través del proxy proxy.oficina:8080 (script de configuración automática)");
}

}  // namespace
}  // namespace ruvelta::test
