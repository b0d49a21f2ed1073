// How much memory the receipts rewrite takes on a large reply, against the reply's size.
//
//   receipts_rewrite [megabytes=50]
//
// The reply is one line of receipts separated by ";", as the server sends them. The rewrite runs in a child
// process of its own, so that making the file does not count towards the peak.

#include "jobs/sync_jobs.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long peakKibibytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeReply(const std::filesystem::path& path, std::size_t bytes)
{
    std::ofstream file(path, std::ios::binary);
    std::string receipt;
    for (std::size_t written = 0, i = 0; written < bytes; written += receipt.size(), ++i) {
        receipt = "R" + std::to_string(i) + "|150001|90001|14/12/2026|500.00|Jos\xE9 \xC1ngel Mart\xEDnez;";
        file << receipt;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
    ruvelta::test::TempFolder temp;
    const std::filesystem::path reply = temp.path() / "kdrecibos.txt";
    writeReply(reply, megabytes * 1024 * 1024);
    const double fileMiB = std::filesystem::file_size(reply) / 1048576.0;

    const pid_t pid = ::fork();
    if (pid == 0) {
        const long before = peakKibibytes();
        ruvelta::AcomodaFileRecibos(reply.u16string(), u";");
        const double added = (peakKibibytes() - before) / 1024.0;
        std::printf(
            "receipts rewrite, %.1f MiB reply on one line: peak %.1f MiB above the start, %.2f x the reply "
            "(%.1f MiB after)\n",
            fileMiB, added, added / fileMiB, std::filesystem::file_size(reply) / 1048576.0);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
