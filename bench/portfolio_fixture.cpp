// Makes what the program benchmark under Wine needs: an N-line portfolio file, and the N request bodies that the
// program sends for it, so that curl can send the very same bodies for comparison. The bodies are recorded from the
// real outbox runner posting to the loopback test server.
//
//   portfolio_fixture LINES KEY PORTFOLIO_FILE BODIES_FOLDER
//
// Writes the file, then BODIES_FOLDER/<index> for each request, in the order sent.

#include "exchange/form_client.h"
#include "jobs/sync_jobs.h"
#include "platform/text_codec.h"
#include "platform/work_paths.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include "portfolio_lines.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    using namespace ruvelta;
    namespace fs = std::filesystem;
    if (argc != 5) {
        std::fprintf(stderr, "usage: portfolio_fixture LINES KEY PORTFOLIO_FILE BODIES_FOLDER\n");
        return 2;
    }
    const std::size_t lineCount = std::stoul(argv[1]);
    const fs::path portfolio = argv[3];
    const fs::path bodies = argv[4];
    bench::writePortfolioFile(portfolio, lineCount);

    test::TempFolder temp;
    const WorkPaths paths = WorkPaths::under(temp.u16());
    for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err"})
        fs::create_directories(temp.path() / folder);
    fs::copy_file(portfolio, temp.path() / "Ruvelta/out" / portfolio.filename());

    test::LoopbackHttpServer server;
    bench::QuietWindow window;
    window.host = server.baseUrl();
    window.key = fromUtf8(argv[2]);
    FormClient client;
    SyncJobs jobs(window, client, paths);
    jobs.btnCarteraClick();

    const auto requests = server.requests();
    if (requests.size() != lineCount || jobs.aborta) {
        std::fprintf(stderr, "portfolio_fixture: %zu of %zu lines were sent\n", requests.size(), lineCount);
        return 1;
    }
    fs::create_directories(bodies);
    for (std::size_t i = 0; i < requests.size(); ++i)
        std::ofstream(bodies / std::to_string(i), std::ios::binary) << requests[i].body;
    return 0;
}
