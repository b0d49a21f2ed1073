// What the window keeps for support: the activity log's day file, beside the window's log, and the report a user
// can send.

#include "diagnostics/logs_folder.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "settings/proxy_login_file.h"
#include "support/internet_options_win.h"
#include "support/loopback_http_server.h"
#include "version.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSupportReportCommand = 3;  // position in the popup menu

std::vector<std::string> splitLines(const std::string& text)
{
    // Splitting at "\n" leaves the "\r" of each CRLF behind, so it is dropped here.
    // "a\r\n\r\nb\r\n" gives "a", "" and "b": blank lines are kept, and the final line break adds
    // none.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class SupportWindowTest : public WindowTest {
protected:
    LoopbackHttpServer server;

    // The lines of today's day file, without their date, time and user, which each must carry.
    std::vector<std::string> dayFileLines() const
    {
        const std::string user = toUtf8(currentUserName());
        const std::regex prefix(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[)" + user + R"(\] )");
        std::vector<std::string> lines;
        for (const std::string& line :
             splitLines(temp.read("Ruvelta/registro/" + toUtf8(logFileName(std::time(nullptr)))))) {
            std::smatch found;
            // The search could also match further along the line, so position 0 is demanded as
            // well. The check is not fatal, so each bad line is reported and the rest are still
            // read.
            EXPECT_TRUE(std::regex_search(line, found, prefix) && found.position(0) == 0) << line;
            lines.push_back(found.suffix());
        }
        return lines;
    }

    void openWithServer()
    {
        open();
        saveServer(wide(server.baseUrl()));
    }
};

TEST_F(SupportWindowTest, EveryLineOfTheWindowsLogIsInTheDayFileInOrderAndAFailuresCauseOnlyThere)
{
    openWithServer();
    type(L"edPsw", L"LLAVE-SECRETA-77");
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");
    // Replies are queued before the click that uses them. The 500 leads to the first cause line
    // looked up below.
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(500, "boom"));
    click(L"btnCartera");
    // The body repeats the key, so a log that quoted the server's reply would fail the last check.
    server.queueReply(LoopbackHttpServer::reply(404, "LLAVE-SECRETA-77"));
    click(L"btnRecibirRecibos");
    // Read before close(), while there is still a window to read from.
    const std::vector<std::string> windowLines = splitLines(toUtf8(utf16(text(L"Memo1"))));
    close();

    std::vector<std::string> fileLines = dayFileLines();
    const auto cause = std::find(fileLines.begin(), fileLines.end(), "   causa: the server answered with status 500");
    ASSERT_NE(cause, fileLines.end());
    // Taking out just the two cause lines makes the comparison below prove two things: all other
    // lines agree in order, and neither cause was shown in the window, since windowLines would
    // then be one line longer.
    fileLines.erase(cause);
    const auto downloadCause = std::find(fileLines.begin(), fileLines.end(), "   causa: no download");
    ASSERT_NE(downloadCause, fileLines.end());
    fileLines.erase(downloadCause);
    EXPECT_EQ(fileLines, windowLines);
    // The whole file is searched here, prefixes included, not the stripped lines.
    const std::string file = temp.read("Ruvelta/registro/" + toUtf8(logFileName(std::time(nullptr))));
    EXPECT_EQ(file.find("LLAVE-SECRETA-77"), std::string::npos);
}

TEST_F(SupportWindowTest, ALogFolderThatCannotBeWrittenStopsNoJobAndIsSaidOnce)
{
    // A plain file occupying the folder's path keeps the folder from being created and any log
    // from being opened inside it.
    temp.write("Ruvelta/registro", "a file where the logs folder should be");
    openWithServer();
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\nR1,dos,\r\n");

    // The second click gives the program another chance to repeat the warning, which the test
    // needs in order to see it said once.
    click(L"btnCartera");
    click(L"btnCartera");

    EXPECT_EQ(server.requests().size(), 2u);
    const std::wstring log = text(L"Memo1");
    // The text sought ends at the opening parenthesis, so the reason given after it is left
    // unchecked.
    const std::wstring said = L" !! No se puede escribir el registro de actividad en \"" + wide(paths.logs) + L"\" (";
    const std::size_t first = log.find(said);
    ASSERT_NE(first, std::wstring::npos) << fs::path(log).string();
    // Searching from one past the first hit finds any second occurrence.
    EXPECT_EQ(log.find(said, first + 1), std::wstring::npos) << "said once";
    EXPECT_NE(log.find(L"la actividad solo queda en esta ventana\r\n"), std::wstring::npos);
    EXPECT_NE(log.find(L" PROCESO DE SINCRONIZACIÓN CONCLUÍDO"), std::wstring::npos);
}

TEST_F(SupportWindowTest, FilesOfTheLogsFolderPastNinetyDaysAreRemovedAtStart)
{
    const std::time_t now = std::time(nullptr);
    // The two ages stand a day on either side of the limit, so the time of day cannot tip the
    // result. Both files are written just now, so only the date in their names can make one of
    // them old.
    const std::string old = toUtf8(logFileName(now - 91 * 24 * 60 * 60));
    const std::string recent = toUtf8(logFileName(now - 89 * 24 * 60 * 60));
    temp.write("Ruvelta/registro/" + old, "x\r\n");
    temp.write("Ruvelta/registro/" + recent, "x\r\n");

    open();

    EXPECT_FALSE(fs::exists(temp.path() / "Ruvelta/registro" / old));
    EXPECT_TRUE(fs::exists(temp.path() / "Ruvelta/registro" / recent));
}

// The key, the proxy's password and the server's cookie are planted where the program keeps them; none reaches the
// report.
TEST_F(SupportWindowTest, TheReportHoldsWhatSupportAsksAndNoneOfThePlantedSecrets)
{
    const std::string cookie = "COOKIE-SESION-4455";
    // Stored before the window opens, so the log-in is already in place at start.
    saveUserProxyLogin(paths, {"oficina\\ana", "Contrasena-Proxy-99"});
    openWithServer();
    type(L"edPsw", L"LLAVE-SECRETA-77");
    click(L"btnSave");
    temp.write("Ruvelta/out/cartera.txt", "R1,uno,\r\n");
    // The cookie reaches the program only through this reply, so the job has to run before the
    // report is made; otherwise its absence would prove nothing.
    server.queueReply(
        LoopbackHttpServer::reply(200, "[{\"Resultado\":\"1\"}]", "Set-Cookie: sesion=" + cookie + "\r\n"));
    click(L"btnCartera");
    // Drops the boxes seen so far, so that the count below covers only the report's own.
    watcher.clear();

    menuCommand(kSupportReportCommand);

    const std::vector<FolderEntry> reports = listFolder(paths.logs, u"informe-soporte-*.txt");
    ASSERT_EQ(reports.size(), 1u);
    const std::u16string reportPath = joinPath(paths.logs, reports[0].name);
    const auto boxes = watcher.seen();
    // Exactly one box must appear, and it must name the report's full path so that the user can
    // find the file.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(wide(reportPath)), std::wstring::npos) << fs::path(boxes[0].text).string();
    const std::string report = temp.read("Ruvelta/registro/" + toUtf8(reports[0].name));
    // For the key the report may say only that one is stored, and for the proxy only the user
    // name; the loop after this one checks that the values themselves are absent.
    for (const std::string& expected :
         std::vector<std::string>{"Versión de Ruvelta: ", "Sistema: Windows", "Servidor: " + toUtf8(server.baseUrl()),
                                  "Llave de la empresa: guardada\r\n", "Usuario del proxy: oficina\\ana",
                                  "Conexión al servidor: directamente", toUtf8(paths.sent), "cartera.txt",
                                  toUtf8(paths.error), "...Procesando archivo: cartera.txt"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    for (const std::string& secret : std::vector<std::string>{"LLAVE-SECRETA-77", "Contrasena-Proxy-99", cookie})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
}

TEST_F(SupportWindowTest, AboutBoxShowsTheVersionAndWhereTheLogsAre)
{
    open();
    watcher.clear();
    // Like kSupportReportCommand, this number is a position in the popup menu.
    menuCommand(2);

    const auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u);
    // The expected version comes from version.h, so a new version needs no change here.
    EXPECT_NE(boxes[0].text.find(L"\r\n\r\nVersión " + wide(fromAscii(RUVELTA_VERSION_TEXT))), std::wstring::npos);
    EXPECT_NE(boxes[0].text.find(L"\r\nRegistro de actividad: " + wide(paths.logs)), std::wstring::npos);
}

// Before any job the report asks how the server would be reached, which means proxy discovery; a script server that
// never answers holds that discovery to its limit, and the window must answer all along.
TEST_F(SupportWindowTest, TheReportMadeWhileDiscoveryHangsLeavesTheWindowAnswering)
{
    LoopbackHttpServer silentScript;
    silentScript.setDefaultReply(LoopbackHttpServer::silentReply());
    InternetOptions options;
    options.set(InternetOptions::kDirect | InternetOptions::kDetect | InternetOptions::kScript, "", "",
                toUtf8(silentScript.baseUrl()) + "/empresa.pac");
    open();
    saveServer(L"http://servidor.empresa.test");  // loopback would be reached directly, without discovery
    watcher.clear();
    // Shared by both threads while they run, hence atomic. The two counters are plain ints because
    // this thread reads them only after join().
    std::atomic<bool> reportDone = false;
    int asked = 0;
    int unanswered = 0;
    const HWND main = window->hwnd();
    std::thread other([&] {
        while (!reportDone) {
            DWORD_PTR result = 0;
            ++asked;
            // WM_NULL asks for nothing, but the call succeeds only if the window's thread handles
            // messages within 2000 ms, so each failure marks a stretch in which the window was
            // stuck.
            if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result))
                ++unanswered;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Runs on the thread that owns the window while the other one probes it; the flag set next
    // ends the probing.
    menuCommand(kSupportReportCommand);
    reportDone = true;
    other.join();

    EXPECT_FALSE(silentScript.requests().empty()) << "discovery fetched the script";
    // Probes are at least 100 ms apart, so more than 5 means the report took about half a second
    // or longer. A report that finished at once would leave the check on unanswered probes with
    // nothing to show.
    EXPECT_GT(asked, 5) << "the report waited for discovery";
    EXPECT_EQ(unanswered, 0) << "of " << asked;
    // Checked fatally because the next line indexes the first box.
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_NE(watcher.seen()[0].text.find(L"informe"), std::wstring::npos);
}

}  // namespace
}  // namespace ruvelta::test
