// A proxy that answers with a page without end: how long the jobs take to give up, how much they read, and the
// program's peak memory meanwhile.
//
//   endless_error_body
//
// The proxy is the loopback test server, given to the jobs as the fixed proxy of the settings; it answers every
// request with a 407 that asks for a Basic log-in and then sends filler until the client leaves. The receipts
// download and a two-line portfolio upload run against it with a typed log-in that it refuses, as the window runs
// them. Built natively and for Windows (run it under Wine).

#include "jobs/sync_jobs.h"
#include "peak_memory.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ruvelta::bench::peakMebibytes;

class LogOnly : public ruvelta::JobWindow {
public:
    std::vector<std::string> lines;
    void appendLog(std::u16string_view line) override { lines.push_back(ruvelta::toUtf8(line)); }
    void noteForSupport(std::u16string_view line) override { lines.push_back(ruvelta::toUtf8(line)); }
    std::u16string datedPrefix() override { return u"16/12/2026"; }
    void setProgress(int) override {}
    std::u16string companyKey() override { return u"K1"; }
    std::u16string storedHost() override { return u"http://servidor.empresa.test"; }
};

}  // namespace

int main()
{
    using namespace ruvelta;
    test::LoopbackHttpServer proxy;
    test::ScriptedReply endless{
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"oficina\"\r\n"
        "Content-Length: 107374182400\r\n\r\n"};
    endless.endlessBody = true;
    proxy.setDefaultReply(endless);

    test::TempFolder temp;
    for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in"})
        std::filesystem::create_directories(temp.path() / folder);
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");
    LogOnly window;
    FormClient client({}, [&proxy](const HttpUrl&, const WaitCallback&) {
        return ProxyChoice{ProxyServer{"127.0.0.1", proxy.port()}, ProxyChoice::Source::Fixed};
    });
    client.proxies().setBasicCredentials({"ana", "no es la contraseña"});
    SyncJobs jobs(window, client, WorkPaths::under(temp.u16()));

    const double startPeak = peakMebibytes();
    const struct {
        const char* name;
        void (SyncJobs::*job)();
    } runs[] = {{"receipts download", &SyncJobs::btnRecibirRecibosClick},
                {"portfolio upload", &SyncJobs::btnCarteraClick}};
    for (const auto& run : runs) {
        window.lines.clear();
        const std::uint64_t sentBefore = proxy.endlessBytesSent();
        const auto start = Clock::now();
        (jobs.*run.job)();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        bool refusedLogged = false;
        for (const std::string& line : window.lines)
            refusedLogged = refusedLogged || line.find("rechazó el inicio de sesión") != std::string::npos;
        std::printf("%s: ended after %.2f s, refused log-in line %s, %.1f MiB of filler sent by the proxy\n", run.name,
                    seconds, refusedLogged ? "logged" : "NOT logged",
                    (proxy.endlessBytesSent() - sentBefore) / 1048576.0);
    }
    std::printf("peak memory: %.1f MiB (%.1f MiB at the start)\n", peakMebibytes(), startPeak);
    return 0;
}
