// The receipts download: the request the server receives, the file left in the inbox, and the log.

#include "job_test_support.h"
#include "support/locked_file.h"
#include "platform/text_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

const std::string kReceipts = "Ruvelta/in/kdrecibos.txt";
const std::string kStarting = std::string(kDate) + "Descargando registros de pago...";
using test::ScriptedReply;

const std::string kDownloaded = "Registros de pagos descargados, proceda a aplicarlos desde KredantoPro";

class ReceiptsTest : public JobsTest {
protected:
    // The path of a file in the kept receipts' folder, as the program writes it.
    std::string keptPathOf(const std::string& name) const
    {
        return toUtf8((std::filesystem::path(paths.keptReceipts) / name).u16string());
    }
    std::string shownUrl() const
    {
        return toUtf8(window.host) + "/get_kdcartera/?llaveempresa=&llaveconexion=&procesados=1";
    }
    void expectKeyNeverLogged() const
    {
        for (const auto* lines : {&window.log, &window.supportNotes})
            for (const std::string& line : *lines)
                EXPECT_EQ(line.find(toUtf8(window.key)), std::string::npos) << line;
    }
};

TEST_F(ReceiptsTest, FetchesTheReceiptsWithOneGetAndSplitsThemIntoLines)
{
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;C"));

    jobs.btnRecibirRecibosClick();

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/get_kdcartera/?llaveempresa=CLAVE123&llaveconexion=&procesados=1");
    EXPECT_EQ(read(kReceipts), "A\r\nB\r\nC\r\n");
    EXPECT_EQ(window.log, (Log{kStarting, kDownloaded}));
    EXPECT_TRUE(window.progress.empty());
    EXPECT_FALSE(jobs.aborta);
}

struct NetEffect {
    const char* what;
    std::string reply;
    std::string file;
};

class ReceiptsNetEffectTest : public ReceiptsTest, public ::testing::WithParamInterface<NetEffect> {};

TEST_P(ReceiptsNetEffectTest, EverySeparatorBecomesALineBreak)
{
    server.queueReply(LoopbackHttpServer::reply(200, GetParam().reply));

    jobs.btnRecibirRecibosClick();

    EXPECT_EQ(read(kReceipts), GetParam().file);
    EXPECT_EQ(window.log, (Log{kStarting, kDownloaded}));
}

INSTANTIATE_TEST_SUITE_P(Replies, ReceiptsNetEffectTest,
                         ::testing::Values(NetEffect{"Three", "A;B;C", "A\r\nB\r\nC\r\n"},
                                           NetEffect{"TrailingSeparator", "A;B;", "A\r\nB\r\n\r\n"},
                                           NetEffect{"TwoSeparators", "A;;B", "A\r\n\r\nB\r\n"},
                                           NetEffect{"SeparatorAndLineFeed", "A;B\nC", "A\r\nB\r\nC\r\n"},
                                           NetEffect{"NoSeparator", "X\nY\rZ", "X\r\nY\r\nZ\r\n"},
                                           NetEffect{"Empty", "", ""},
                                           NetEffect{"Nul", std::string("A;B\0C;D", 7), "A\r\nB\r\n"},
                                           NetEffect{"Utf8Mark",
                                                     "\xEF\xBB\xBF"
                                                     "A;\xC3\xA9",
                                                     "A\r\n\xE9\r\n"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReceiptsTest, SecondDownloadReplacesTheFirstAndIsNeverTakenFromACache)
{
    server.queueReply(LoopbackHttpServer::reply(200, "VIEJO;1", "Cache-Control: public, max-age=86400\r\n"));
    server.queueReply(LoopbackHttpServer::reply(200, "NUEVO;2"));

    jobs.btnRecibirRecibosClick();
    EXPECT_EQ(read(kReceipts), "VIEJO\r\n1\r\n");
    jobs.btnRecibirRecibosClick();

    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(read(kReceipts), "NUEVO\r\n2\r\n");
}

TEST_F(ReceiptsTest, FailedDownloadIsLoggedWithoutTheKeyAndKeepsTheEarlierFile)
{
    const struct {
        const char* what;
        std::u16string host;
        std::string reply;
        std::string cause;  // what the log file learns beyond the window's lines
    } cases[] = {
        {"404", server.baseUrl(), LoopbackHttpServer::reply(404, "no CLAVE123 here").bytes, "no download"},
        {"500", server.baseUrl(), LoopbackHttpServer::reply(500, "A;B").bytes, "no download"},
        {"connection refused", closedPortUrl(), {}, "cannot connect to 127.0.0.1"},
    };
    temp.write(kReceipts, "anterior\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.log.clear();
        window.supportNotes.clear();
        window.host = c.host;
        if (!c.reply.empty())
            server.queueReply({c.reply});

        jobs.btnRecibirRecibosClick();

        EXPECT_EQ(window.log,
                  (Log{kStarting, ">> Error al intentar descargar los recibos...",
                       ">> Reporte de error = Error downloading URL: " + toUtf8(c.host)
                           + "/get_kdcartera/?llaveempresa=&llaveconexion=&procesados=1"}));
        ASSERT_EQ(window.supportNotes.size(), 1u);
        EXPECT_EQ(window.supportNotes[0].rfind("   causa: " + c.cause, 0), 0u) << window.supportNotes[0];
        expectKeyNeverLogged();
        EXPECT_EQ(read(kReceipts), "anterior\r\n");
        EXPECT_FALSE(jobs.aborta);
        EXPECT_TRUE(window.progress.empty());
    }
}

// Files in the inbox and below other than the receipts file, once the abandoned downloads have had up to ten seconds
// to end.
std::vector<std::string> leftoversOnceSettled(const std::filesystem::path& inbox)
{
    std::vector<std::string> leftovers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        leftovers.clear();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(inbox))
            if (entry.is_regular_file() && entry.path().filename() != "kdrecibos.txt")
                leftovers.push_back(entry.path().filename().string());
        if (leftovers.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return leftovers;
}

TEST_F(ReceiptsTest, ServerThatAcceptsAndStallsEndsInTheFailureLinesOnceTheLimitPasses)
{
    const struct {
        const char* what;
        ScriptedReply reply;
    } cases[] = {
        {"silent after the request", LoopbackHttpServer::silentReply()},
        {"headers, then silence", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nA;B", false, true}},
    };
    HttpLimits limits;
    limits.connect = std::chrono::seconds(2);
    limits.reply = std::chrono::milliseconds(400);
    SyncJobs impatient(window, client, paths, limits);
    temp.write(kReceipts, "anterior\r\n");
    {
        LoopbackHttpServer stalling;
        window.host = stalling.baseUrl();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            window.log.clear();
            window.waits = 0;
            stalling.queueReply(c.reply);

            impatient.btnRecibirRecibosClick();

            EXPECT_EQ(window.log,
                      (Log{kStarting, ">> Error al intentar descargar los recibos...",
                           ">> Reporte de error = Error downloading URL: " + shownUrl()}));
            EXPECT_GT(window.waits, 0) << "the window was not let to repaint while the download waited";
            EXPECT_EQ(read(kReceipts), "anterior\r\n");
        }
    }  // the stalled connections close here, and the abandoned downloads end
    EXPECT_EQ(leftoversOnceSettled(temp.path() / "Ruvelta/in"), std::vector<std::string>{})
        << "an abandoned download left its temporary file behind";
    EXPECT_EQ(read(kReceipts), "anterior\r\n");
}

// The receipts kept in the inbox's backup folder whose names start with prefix, as name and content.
std::map<std::string, std::string> keptReceipts(const std::filesystem::path& temp, const std::string& prefix)
{
    std::map<std::string, std::string> kept;
    const std::filesystem::path folder = temp / "Ruvelta/in/respaldo";
    if (!std::filesystem::exists(folder))
        return kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            std::ifstream file(entry.path(), std::ios::binary);
            kept[name] = std::string(std::istreambuf_iterator<char>(file), {});
        }
    }
    return kept;
}

// The server marks receipts handed over as it serves them: a second download must not lose a first batch that
// was never applied, not even when the second one is empty.
TEST_F(ReceiptsTest, EachDownloadKeepsTheEarlierReceiptsAsADatedCopy)
{
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));
    server.queueReply(LoopbackHttpServer::reply(200, ""));
    server.queueReply(LoopbackHttpServer::reply(200, "C"));

    jobs.btnRecibirRecibosClick();
    EXPECT_TRUE(keptReceipts(temp.path(), "").empty()) << "nothing to keep before the first download";
    jobs.btnRecibirRecibosClick();
    const auto firstKept = keptReceipts(temp.path(), "kdrecibos-anterior-");
    ASSERT_EQ(firstKept.size(), 1u);
    EXPECT_EQ(firstKept.begin()->second, "A\r\nB\r\n");
    EXPECT_EQ(read(kReceipts), "");
    const std::string keptPath = keptPathOf(firstKept.begin()->first);
    EXPECT_EQ(window.log,
              (Log{kStarting, kDownloaded, kStarting, "Los recibos anteriores se guardaron en \"" + keptPath + "\"",
                   kDownloaded}));

    window.log.clear();
    jobs.btnRecibirRecibosClick();
    EXPECT_EQ(keptReceipts(temp.path(), "kdrecibos-anterior-").size(), 1u) << "an empty receipts file is not kept";
    EXPECT_EQ(read(kReceipts), "C\r\n");
    EXPECT_EQ(window.log, (Log{kStarting, kDownloaded}));
}

TEST_F(ReceiptsTest, DatedCopiesOlderThanTwoMonthsAreRemovedAndUnappliedDownloadsNever)
{
    std::filesystem::create_directories(temp.path() / "Ruvelta/in/respaldo");
    const std::string old = "Ruvelta/in/respaldo/kdrecibos-anterior-20200101-000000.txt";
    const std::string oldDownload = "Ruvelta/in/respaldo/kdrecibos-descargado-20200101-000000.txt";
    const std::string oldOther = "Ruvelta/in/respaldo/notas-20200101.txt";
    for (const std::string& file : {old, oldDownload, oldOther})
        temp.write(file, "X\r\n");
    temp.write(kReceipts, "ANTERIOR\r\n");
    server.queueReply(LoopbackHttpServer::reply(200, "N"));

    jobs.btnRecibirRecibosClick();

    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(exists(oldDownload)) << "receipts that never reached the receipts file are never removed";
    EXPECT_TRUE(exists(oldOther));
    const auto kept = keptReceipts(temp.path(), "kdrecibos-anterior-");
    ASSERT_EQ(kept.size(), 1u) << "the copy made just now stays";
    EXPECT_EQ(kept.begin()->second, "ANTERIOR\r\n");
}

// Kredanto or a virus scanner may hold the receipts file when the download completes: the receipts must stay on
// disk, ready to apply, and the log must say where.
TEST_F(ReceiptsTest, ADownloadThatCannotReplaceTheReceiptsFileIsKeptAndTheLogSaysWhere)
{
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));
    std::map<std::string, std::string> downloaded;
    {
        const BlockedFile held(paths.receiptsFile, "SIN APLICAR\r\n");

        jobs.btnRecibirRecibosClick();

        downloaded = keptReceipts(temp.path(), "kdrecibos-descargado-");
    }
    ASSERT_EQ(downloaded.size(), 1u);
    EXPECT_EQ(downloaded.begin()->second, "A\r\nB\r\n") << "kept in the form the receipts file takes";
    ASSERT_EQ(window.log.size(), 2u);
    EXPECT_EQ(window.log[0], kStarting);
    const std::string& line = window.log[1];
    EXPECT_TRUE(line.starts_with(std::string(kDate) + " !! Los recibos descargados no pudieron ponerse en \"")) << line;
    EXPECT_NE(line.find("Quedaron guardados en \"" + keptPathOf(downloaded.begin()->first) + "\""), std::string::npos)
        << line;
    EXPECT_NE(line.find("antes de la próxima descarga"), std::string::npos) << line;
    EXPECT_FALSE(jobs.aborta);
}

TEST_F(ReceiptsTest, DownloadWorksWhileTheFlagIsSetAndLeavesIt)
{
    jobs.aborta = true;
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));

    jobs.btnRecibirRecibosClick();

    EXPECT_EQ(read(kReceipts), "A\r\nB\r\n");
    EXPECT_TRUE(jobs.aborta);
    EXPECT_TRUE(window.progress.empty());
}

TEST_F(ReceiptsTest, KeyIsPercentEncodedSoItCannotChangeTheQuery)
{
    window.key = u"a&b#c=d+e fé%;";
    server.queueReply(LoopbackHttpServer::reply(200, "A"));

    jobs.btnRecibirRecibosClick();

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              "/get_kdcartera/?llaveempresa=a%26b%23c%3Dd%2Be%20f%C3%A9%25%3B&llaveconexion=&procesados=1");
    expectKeyNeverLogged();
}

TEST(ReceiptsUrl, LettersAndDigitsGoAsTheyAreEverythingThatCouldReshapeTheQueryIsEncoded)
{
    const struct {
        std::u16string host;
        std::u16string key;
        std::u16string url;
    } cases[] = {
        {u"http://h", u"AbC019xyz", u"http://h/get_kdcartera/?llaveempresa=AbC019xyz&llaveconexion=&procesados=1"},
        {u"http://h", u"", u"http://h/get_kdcartera/?llaveempresa=&llaveconexion=&procesados=1"},
        {u"http://h/", u"k", u"http://h//get_kdcartera/?llaveempresa=k&llaveconexion=&procesados=1"},
        {u"h:81", u"k", u"h:81/get_kdcartera/?llaveempresa=k&llaveconexion=&procesados=1"},
        {u"http://h", u"-._~!$'()*,:@/?",
         u"http://h/get_kdcartera/?llaveempresa=-._~!$'()*,:@/?&llaveconexion=&procesados=1"},
        {u"http://h", u"\"<>[]\\^`{|}",
         u"http://h/get_kdcartera/?llaveempresa=%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D&llaveconexion=&procesados=1"},
        {u"http://h", u"\t\x7F\u00FF\u20AC",
         u"http://h/get_kdcartera/?llaveempresa=%09%7F%C3%BF%E2%82%AC&llaveconexion=&procesados=1"},
        {u"http://h", u"\U0001F600", u"http://h/get_kdcartera/?llaveempresa=%F0%9F%98%80&llaveconexion=&procesados=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.key));
        EXPECT_EQ(toUtf8(receiptsUrl(c.host, c.key)), toUtf8(c.url));
    }
}

TEST(AcomodaFileRecibos, ReplacesLeftToRightWithoutOverlapsIgnoringCase)
{
    const struct {
        const char* what;
        std::string before;
        std::u16string toFind;
        std::string after;
    } cases[] = {
        {"letters of any case", "xAByab\r\n", u"ab", "x\r\ny\r\n\r\n"},
        {"no overlaps", "aaa", u"aa", "\r\na\r\n"},
        {"accented letters fold too", "x\xC9y\xE9z", u"\u00e9", "x\r\ny\r\nz\r\n"},
        {"separator across lines untouched", "A\r\n;B", u";", "A\r\n\r\nB\r\n"},
        {"nothing to find", "A\nB", u"", "A\r\nB\r\n"},
        {"empty file stays empty", "", u";", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        temp.write("r.txt", c.before);

        AcomodaFileRecibos((temp.path() / "r.txt").u16string(), c.toFind);

        EXPECT_EQ(temp.read("r.txt"), c.after);
    }
}

// A reply of one long line is read in pieces: an occurrence that straddles two pieces, or a piece that ends
// inside a word, must make no difference.
TEST(AcomodaFileRecibos, LongLinesGiveTheSameLinesAsCuttingTheWholeText)
{
    // Pieces are cut only after bytes below 0x40: here only after ';', so ";r" straddles every cut.
    std::string line;
    for (int i = 0; line.size() < 300 * 1024; ++i)
        line += (i % 3 == 0) ? "Rab\xE9xq;" : (i % 2 == 0 ? "rAbXyz" : "cabaXYZ");
    const std::string bytes = line + "\r\n" + line;
    for (const std::u16string& toFind : {std::u16string(u";"), std::u16string(u";r"), std::u16string(u"ab")}) {
        SCOPED_TRACE(toUtf8(toFind));
        std::string expected;
        std::u16string text = fromWindows1252(bytes);
        for (const std::u16string& piece : splitLines(text)) {
            std::size_t start = 0;
            for (std::size_t i = 0; i + toFind.size() <= piece.size();) {
                if (foldLetterCase(piece[i]) == foldLetterCase(toFind[0])
                    && (toFind.size() == 1 || foldLetterCase(piece[i + 1]) == foldLetterCase(toFind[1]))) {
                    expected += toWindows1252(piece.substr(start, i - start)) + "\r\n";
                    i += toFind.size();
                    start = i;
                } else {
                    ++i;
                }
            }
            expected += toWindows1252(piece.substr(start)) + "\r\n";
        }
        TempFolder temp;
        temp.write("r.txt", bytes);
        std::size_t turns = 0;

        AcomodaFileRecibos((temp.path() / "r.txt").u16string(), toFind, [&] { ++turns; });

        EXPECT_TRUE(temp.read("r.txt") == expected) << "the rewrite differs from cutting the whole text";
        EXPECT_GE(turns, bytes.size() / (64 * 1024)) << "the caller went without a turn for more than a piece";
    }
}

TEST(AcomodaFileRecibos, MissingFileIsAnOpenError)
{
    TempFolder temp;
    const std::u16string path = (temp.path() / "falta.txt").u16string();
    const std::string message = errorMessageOf([&] { AcomodaFileRecibos(path, u";"); });
    EXPECT_EQ(message.rfind("Cannot open file \"" + toUtf8(path) + "\". ", 0), 0u) << message;
}

}  // namespace
}  // namespace ruvelta::test
