// What the outbox runner costs on top of the posts it makes, and how much memory a large portfolio file takes.
//
//   runner_throughput [lines=10000] [memoryLines=100000]
//
// The server is the loopback test server, in a process of its own so that what it records of every request does
// not count towards this process's memory.

#include "exchange/field_tokenizer.h"
#include "exchange/form_client.h"
#include "jobs/sync_jobs.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/work_paths.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include "portfolio_lines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ruvelta;
using Clock = std::chrono::steady_clock;
using bench::portfolioLines;
using bench::QuietWindow;
using bench::writePortfolioFile;

// Starts the loopback server in a child process; returns its pid and base URL.
std::pair<pid_t, std::u16string> startServerProcess()
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        test::LoopbackHttpServer server;  // answers every request with the success reply
        const std::uint16_t port = server.port();
        if (::write(fds[1], &port, sizeof port) != sizeof port)
            std::_Exit(2);
        ::close(fds[1]);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    std::uint16_t port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        std::exit(2);
    ::close(fds[0]);
    return {pid, u"http://127.0.0.1:" + fromAscii(std::to_string(port))};
}

long peakKibibytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct RunnerResult {
    double seconds;
    std::uintmax_t fileBytes;
    std::size_t logLines;
    int lastProgress;
    bool sent;
};

// One press of the portfolio button over an outbox holding one file of lineCount lines.
RunnerResult runPortfolio(const std::u16string& host, std::size_t lineCount, long* peakBeforeRun = nullptr)
{
    test::TempFolder temp;
    const WorkPaths paths = WorkPaths::under(temp.u16());
    for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err"})
        std::filesystem::create_directories(temp.path() / folder);
    writePortfolioFile(temp.path() / "Ruvelta/out/cartera.txt", lineCount);
    if (peakBeforeRun)
        *peakBeforeRun = peakKibibytes();

    const std::uintmax_t fileBytes = std::filesystem::file_size(temp.path() / "Ruvelta/out/cartera.txt");
    QuietWindow window;
    window.host = host;
    FormClient client;
    SyncJobs jobs(window, client, paths);
    const auto start = Clock::now();
    jobs.btnCarteraClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, fileBytes, window.logLines, window.lastProgress,
            std::filesystem::exists(temp.path() / "Ruvelta/send/cartera.txt") && !jobs.aborta};
}

// The same number of posts, each with a field list of the same size, prepared beforehand and sent in a bare loop.
double bareLoopSeconds(const std::u16string& host, const Lines& lines)
{
    std::vector<FieldList> forms;
    forms.reserve(lines.size());
    for (const std::u16string& line : lines) {
        FieldList fields;
        const std::vector<std::u16string> values = SeparaCampos(line);
        for (std::size_t i = 0; i < values.size(); ++i)
            fields.push_back(u"campo" + fromAscii(std::to_string(i)) + u"=" + values[i]);
        fields.push_back(u"llaveempresa=CLAVE123");
        fields.push_back(u"w_elimina=0");
        forms.push_back(std::move(fields));
    }
    FormClient client;
    const std::u16string url = host + u"/put_kdcartera";
    std::size_t accepted = 0;
    const auto start = Clock::now();
    for (const FieldList& fields : forms)
        accepted += client.Post(url, fields) == u"[{\"Resultado\":\"1\"}]";
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (accepted != forms.size())
        std::fprintf(stderr, "bare loop: only %zu of %zu posts accepted\n", accepted, forms.size());
    return seconds;
}

// In a child process of its own, so that nothing done before counts towards the peak.
void measureMemory(const std::u16string& host, std::size_t lineCount)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        long beforeRun = 0;
        const RunnerResult result = runPortfolio(host, lineCount, &beforeRun);
        std::printf(
            "memory, %zu-line file (%.1f MiB on disk): peak %.1f MiB, %.1f MiB before the press; "
            "%.0f lines/s, %s\n",
            lineCount, result.fileBytes / 1048576.0, peakKibibytes() / 1024.0, beforeRun / 1024.0,
            lineCount / result.seconds, result.sent ? "all sent" : "NOT all sent");
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t lineCount = argc > 1 ? std::stoul(argv[1]) : 10000;
    const std::size_t memoryLineCount = argc > 2 ? std::stoul(argv[2]) : 100000;

    const auto [serverPid, host] = startServerProcess();
    measureMemory(host, memoryLineCount);

    const double bare = bareLoopSeconds(host, portfolioLines(lineCount));
    const RunnerResult runner = runPortfolio(host, lineCount);
    std::printf("bare FormClient loop, %zu posts: %.2f s, %.0f posts/s\n", lineCount, bare, lineCount / bare);
    std::printf("portfolio runner, %zu-line file: %.2f s, %.0f lines/s (%zu log lines, progress %d, %s)\n", lineCount,
                runner.seconds, lineCount / runner.seconds, runner.logLines, runner.lastProgress,
                runner.sent ? "file in the sent folder" : "NOT SENT");
    std::printf("runner throughput / bare loop throughput: %.3f\n", bare / runner.seconds);
    std::fflush(stdout);

    ::kill(serverPid, SIGTERM);
    ::waitpid(serverPid, nullptr, 0);
    return runner.sent ? 0 : 1;
}
