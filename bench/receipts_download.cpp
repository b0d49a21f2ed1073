// The receipts download's peak memory on a large reply, against the reply's size.
//
//   receipts_download [megabytes=11.6]
//
// The loopback test server answers the download with receipts separated by ";", as the reference server sends them,
// and the job runs as the window runs it: download into the kept folder, the rewrite into lines, the move over the
// receipts file. The server holds the reply in the same process, so the peak includes its one copy of the reply.
// Built natively and for Windows (run it under Wine).

#include "jobs/sync_jobs.h"
#include "peak_memory.h"
#include "platform/text_codec.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using ruvelta::bench::peakMebibytes;

constexpr double kMebibyte = 1024.0 * 1024.0;

class LogOnly : public ruvelta::JobWindow {
public:
    std::string log;
    void appendLog(std::u16string_view line) override { log.append(ruvelta::toUtf8(line)).append("\n"); }
    void noteForSupport(std::u16string_view line) override { appendLog(line); }
    std::u16string datedPrefix() override { return u"16/12/2026"; }
    void setProgress(int) override {}
    std::u16string companyKey() override { return u"K1"; }
    std::u16string storedHost() override { return host; }
    std::u16string host;
};

std::string receipt(std::size_t i)
{
    return "R" + std::to_string(i) + "|150001|90001|14/12/2026|500.00|Jos\xE9 \xC1ngel Mart\xEDnez;";
}

// A reply with a body of receipts of at least the given size, made in place: the server holds it once.
ruvelta::test::ScriptedReply receiptsReply(std::size_t bytes)
{
    std::size_t count = 0;
    std::size_t size = 0;
    while (size < bytes)
        size += receipt(count++).size();
    ruvelta::test::ScriptedReply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(size)
        + "\r\nConnection: close\r\n\r\n";
    reply.bytes.reserve(reply.bytes.size() + size);
    for (std::size_t i = 0; i < count; ++i)
        reply.bytes.append(receipt(i));
    return reply;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace ruvelta;
    const double megabytes = argc > 1 ? std::stod(argv[1]) : 11.6;
    test::LoopbackHttpServer server;
    const auto bodyBytes = static_cast<std::size_t>(megabytes * 1e6);

    test::TempFolder temp;
    for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in"})
        std::filesystem::create_directories(temp.path() / folder);
    LogOnly window;
    window.host = server.baseUrl();
    FormClient client({}, [](const HttpUrl&, const WaitCallback&) { return ProxyChoice{}; });
    SyncJobs jobs(window, client, WorkPaths::under(temp.u16()));

    const double replyMiB = static_cast<double>(bodyBytes) / kMebibyte;
    const double startPeak = peakMebibytes();
    // Twice: the second run also keeps a copy of the first one's receipts file before it replaces it.
    for (int run = 1; run <= 2; ++run) {
        server.queueReply(receiptsReply(bodyBytes));  // taken by the server without a copy
        window.log.clear();
        const auto start = Clock::now();
        jobs.btnRecibirRecibosClick();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto receiptsFile = temp.path() / "Ruvelta/in/kdrecibos.txt";
        const double fileMiB = std::filesystem::exists(receiptsFile)
            ? static_cast<double>(std::filesystem::file_size(receiptsFile)) / kMebibyte
            : 0.0;
        const double peak = peakMebibytes();
        std::printf(
            "run %d: %.1f MB reply (%.1f MiB) in %.2f s, receipts file %.1f MiB; peak memory %.1f MiB, %.2f "
            "times the reply (the server's copy of the reply included); log:\n%s",
            run, static_cast<double>(bodyBytes) / 1e6, replyMiB, seconds, fileMiB, peak, peak / replyMiB,
            window.log.c_str());
    }
    std::printf("before the first run: peak memory %.1f MiB\n", startPeak);
    return 0;
}
