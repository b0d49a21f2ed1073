// The jobs behind a proxy that asks for a log-in and sends a page without end: each job ends, its log says that the
// proxy refused the log-in, and nothing reaches the server.

#include "job_test_support.h"

#include "jobs/job_log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ruvelta::test {
namespace {

// Both tests need just three things: the proxy's refusal in the log, a job that returns, and the
// state left on disk or in `aborta`. A client that tried to read the whole page would never come
// back from the button call.
class EndlessLogInPageTest : public ::testing::Test {
protected:
    EndlessLogInPageTest() : paths(WorkPaths::under(temp.u16()))
    {
        for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in"})
            std::filesystem::create_directories(temp.path() / folder);
        // The announced length is 100 GiB and `endlessBody` keeps the bytes coming, so the client
        // has to give up on the body by itself.
        ScriptedReply endless{
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"oficina\"\r\n"
            "Content-Length: 107374182400\r\n\r\n"};
        endless.endlessBody = true;
        // As the default reply it also answers a second request, the one that carries the
        // credentials.
        proxy.setDefaultReply(endless);
        client.proxies().setBasicCredentials({"ana", "no es la contraseña"});
        // Names under `.test` are reserved and do not resolve publicly; the request is meant to go
        // through the proxy.
        window.host = u"http://servidor.empresa.test";
    }

    bool refusalLogged() const
    {
        return std::find(window.log.begin(), window.log.end(), toUtf8(kProxyRefusedLogin)) != window.log.end();
    }

    TempFolder temp;
    WorkPaths paths;
    LoopbackHttpServer proxy;
    RecordingWindow window;
    // Every address gets the same loopback proxy. `proxy` is declared before `client`, so it
    // exists by the time its port is asked for.
    FormClient client{HttpLimits{}, [this](const HttpUrl&, const WaitCallback&) {
                          return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port()}, ProxyChoice::Source::Fixed};
                      }};
    SyncJobs jobs{window, client, paths};
};

TEST_F(EndlessLogInPageTest, TheReceiptsDownloadEndsSayingTheProxyRefusedTheLogIn)
{
    jobs.btnRecibirRecibosClick();

    EXPECT_TRUE(refusalLogged());
    EXPECT_EQ(workFoldersUnder(temp.path()), (WorkFolders{.in = {"respaldo/"}})) << "no receipts file, nothing kept";
}

TEST_F(EndlessLogInPageTest, ThePortfolioUploadEndsSayingTheProxyRefusedTheLogIn)
{
    // Two lines of one route, so that a line is still waiting when the first one is refused.
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");

    jobs.btnCarteraClick();

    EXPECT_TRUE(refusalLogged());
    EXPECT_TRUE(jobs.aborta);
}

}  // namespace
}  // namespace ruvelta::test
