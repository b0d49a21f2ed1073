// The receipts download: the request the server receives, the file left in the inbox, and the log.

#include "job_test_support.h"
#include "support/locked_file.h"
#include "platform/text_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <thread>

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

const std::string kReceipts = "Ruvelta/in/kdrecibos.txt";
const std::string kStarting = std::string(kDate) + "Descargando registros de pago...";
using test::ScriptedReply;

const std::string kDownloaded = "Registros de pagos descargados, proceda a aplicarlos desde KredantoPro";

// Adds to the job fixture the texts that the receipts log is compared with, and the check that the
// key stays out of both logs.
class ReceiptsTest : public JobsTest {
protected:
    // The path of a file in the kept receipts' folder, as the program writes it.
    std::string keptPathOf(const std::string& name) const
    {
        return toUtf8((std::filesystem::path(paths.keptReceipts) / name).u16string());
    }
    // The address as the log shows it: `llaveempresa` has no value here, while the request that
    // the server receives carries the real key. It follows `window.host`, so call it after the
    // host has been set.
    std::string shownUrl() const
    {
        return toUtf8(window.host) + "/get_kdcartera/?llaveempresa=&llaveconexion=&procesados=1";
    }
    void expectKeyNeverLogged() const
    {
        // Searches the window's lines and the notes for the log file alike, since an error text
        // could carry the address into either.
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
    // The real request has the key in it; compare the blanked form that failure lines show.
    EXPECT_EQ(server.requests()[0].target, "/get_kdcartera/?llaveempresa=CLAVE123&llaveconexion=&procesados=1");
    // The last piece gets its line end too, although the reply has no separator after C.
    EXPECT_EQ(read(kReceipts), "A\r\nB\r\nC\r\n");
    EXPECT_EQ(window.log, (Log{kStarting, kDownloaded}));
    EXPECT_TRUE(window.progress.empty());
    EXPECT_FALSE(jobs.aborta);
}

// A reply body and the exact bytes that the receipts file must hold afterwards.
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

// A separator at the very end leaves an empty last line, and two in a row leave an empty line
// between. Lone CR and LF count as line ends and come out as CR LF. Text stops at a NUL, so `C;D`
// is lost; the explicit length 7 is needed to get the NUL into the string at all. The UTF-8 mark
// is dropped and é, two bytes in the reply, is stored as the single byte E9. The literal is split
// after the mark because the A would otherwise be read as another hex digit.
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
    // The header allows any cache to reuse this reply for 86400 seconds, a full day, so a client
    // that honoured it would not ask the server again.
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
    // The 404 page contains the key on purpose: neither log may quote the reply body. A bad status
    // and a refused connection give the window the same lines and differ only in the cause written
    // for the log file.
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
    // Stands for receipts not yet applied; after each failure it must still be there byte for
    // byte.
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
        // A prefix check, so that the details after the cause may vary.
        EXPECT_EQ(window.supportNotes[0].rfind("   causa: " + c.cause, 0), 0u) << window.supportNotes[0];
        expectKeyNeverLogged();
        EXPECT_EQ(read(kReceipts), "anterior\r\n");
        // Unlike a failed upload, a failed download does not raise the flag.
        EXPECT_FALSE(jobs.aborta);
        EXPECT_TRUE(window.progress.empty());
    }
}

// Files in the inbox and below other than the receipts file, once the abandoned downloads have had up to ten seconds
// to end.
std::vector<std::string> leftoversOnceSettled(const std::filesystem::path& inbox)
{
    std::vector<std::string> leftovers;
    // The steady clock is not moved by changes of the system time, so the wait stays at about ten
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        // Each pass starts from nothing, so the result is the state at the last look and not
        // everything ever seen. The body runs at least once, and an empty listing ends the wait
        // early.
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

// The receipts kept in the inbox's backup folder whose names start with prefix, as name and content.
std::map<std::string, std::string> keptReceipts(const std::filesystem::path& temp, const std::string& prefix)
{
    std::map<std::string, std::string> kept;
    const std::filesystem::path folder = temp / "Ruvelta/in/respaldo";
    // `directory_iterator` throws on a missing folder; a folder not made yet simply means that
    // nothing has been kept.
    if (!std::filesystem::exists(folder))
        return kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            // Binary mode keeps CR LF as two bytes on Windows, which the content comparisons rely
            // on.
            std::ifstream file(entry.path(), std::ios::binary);
            kept[name] = std::string(std::istreambuf_iterator<char>(file), {});
        }
    }
    return kept;
}

TEST_F(ReceiptsTest, ServerThatAcceptsAndStallsEndsInTheFailureLinesOnceTheLimitPasses)
{
    HttpLimits limits;
    // The server accepts the connection and then says nothing, so it is the 400 ms reply limit
    // that ends the wait, not the connect limit.
    limits.connect = std::chrono::seconds(2);
    limits.reply = std::chrono::milliseconds(400);
    // The limits are passed when the jobs are constructed, so a second object is made on the same
    // window, client and folders.
    SyncJobs impatient(window, client, paths, limits);
    temp.write(kReceipts, "anterior\r\n");
    {
        // Lives in its own block because the abandoned download may hang on to the open
        // connection; only when this server goes can the check for leftovers expect a clean inbox.
        LoopbackHttpServer stalling;
        window.host = stalling.baseUrl();
        stalling.queueReply(LoopbackHttpServer::silentReply());

        impatient.btnRecibirRecibosClick();

        EXPECT_EQ(window.log,
                  (Log{kStarting, ">> Error al intentar descargar los recibos...",
                       ">> Reporte de error = Error downloading URL: " + shownUrl()}));
        // Waits are counted by the window; zero would mean that the job blocked without giving it
        // a turn.
        EXPECT_GT(window.waits, 0) << "the window was not let to repaint while the download waited";
        EXPECT_EQ(read(kReceipts), "anterior\r\n");
    }  // the stalled connection closes here, and the abandoned download ends
    EXPECT_EQ(leftoversOnceSettled(temp.path() / "Ruvelta/in"), std::vector<std::string>{})
        << "an abandoned download left its temporary file behind";
    // Checked a second time because the abandoned download ends late and must not touch the
    // receipts file when it does.
    EXPECT_EQ(read(kReceipts), "anterior\r\n");
}

// The server may already have marked as handed over the receipts whose bytes arrived before a cut: they are kept,
// under a name that says they are incomplete, and the log says where and that they are not to be applied.
TEST_F(ReceiptsTest, BytesOfACutReplyAreKeptAsIncompleteAndTheReceiptsFileStaysAsItWas)
{
    // Eight names of two characters and seven separators: 16 + 7 = 23 bytes.
    const std::string first23 = "R1;R2;R3;R4;R5;R6;R7;R8";
    // The number appears again in the expected log line and, as hexadecimal 17, in the chunk
    // header below, so a changed text has to fail here first.
    ASSERT_EQ(first23.size(), 23u);
    // Three ways to lose the rest of a reply: the server closes early, it falls silent until the
    // reply limit passes, or the body outgrows `maxBodyBytes`. In the last case the chunks are 23
    // and 64 bytes long (hexadecimal 17 and 40); 23 + 64 = 87 passes the limit of 40, and nothing
    // of the second chunk is kept.
    const struct {
        const char* what;
        ScriptedReply reply;
        std::size_t maxBody;
        std::string kept;
    } cases[] = {
        {"connection closed at 23 of 100 bytes",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + first23},
         1024,
         first23},
        {"silent after 23 of 100 bytes",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + first23, false, true},
         1024,
         first23},
        {"size limit passed in the second chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n17\r\n" + first23 + "\r\n40\r\n"
          + std::string(64, 'x') + "\r\n0\r\n\r\n"},
         40,
         first23},
    };
    temp.write(kReceipts, "anterior\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the backup folder so that exactly one incomplete file is expected per case and
        // not one more each time.
        std::filesystem::remove_all(temp.path() / "Ruvelta/in/respaldo");
        window.log.clear();
        HttpLimits limits;
        // Ends the silent case, where the server keeps the connection open without sending the
        // remaining 77 bytes.
        limits.reply = std::chrono::milliseconds(1500);
        limits.maxBodyBytes = c.maxBody;
        SyncJobs jobsWithLimits(window, client, paths, limits);
        server.queueReply(c.reply);

        jobsWithLimits.btnRecibirRecibosClick();

        const auto kept = keptReceipts(temp.path(), "kdrecibos-incompleto-");
        ASSERT_EQ(kept.size(), 1u);
        // The separators are still in place: an incomplete download is not split into lines.
        EXPECT_EQ(kept.begin()->second, c.kept) << "the bytes as they arrived";
        // A cut reply must not also appear under the name given to complete downloads.
        EXPECT_TRUE(keptReceipts(temp.path(), "kdrecibos-descargado-").empty());
        EXPECT_EQ(read(kReceipts), "anterior\r\n");
        EXPECT_EQ(
            window.log,
            (Log{kStarting, ">> Error al intentar descargar los recibos...",
                 ">> Reporte de error = Error downloading URL: " + shownUrl(),
                 std::string(kDate)
                     + " !! La descarga de recibos se cortó: los 23 bytes que llegaron se "
                       "guardaron en \""
                     + keptPathOf(kept.begin()->first) + "\". Están incompletos: no los aplique ni los copie sobre \""
                     + toUtf8(paths.receiptsFile) + "\" tal como están; consulte a soporte."}));
    }
}

// Until the split has ended the download is no receipts file Kredanto can use: a split that fails leaves the
// receipts file as it was, never the raw reply, and the log says what the kept file holds.
TEST_F(ReceiptsTest, ASplitThatFailsLeavesTheReceiptsFileAsItWasAndSaysTheKeptFileIsRaw)
{
    temp.write(kReceipts, "anterior\r\n");
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;C"));
    const std::filesystem::path keptFolder(paths.keptReceipts);
    // Declared outside the callback so that the hold lasts from the wait in which the file is
    // first seen until the end of the test.
    std::unique_ptr<UnreplaceableFile> held;  // the download, held by a scanner once it has its name
    // Runs whenever the job lets the window take a turn. It does nothing until the backup folder
    // and the named download exist, and nothing more once the file is held; from then on the split
    // cannot replace it.
    window.onWait = [&] {
        if (held || !std::filesystem::exists(keptFolder))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(keptFolder))
            if (entry.path().filename().string().starts_with("kdrecibos-descargado-"))
                held = std::make_unique<UnreplaceableFile>(entry.path().u16string());
    };

    jobs.btnRecibirRecibosClick();

    // Without this check a download that finished unseen would pass through the normal path, and
    // the later failures would be hard to explain.
    ASSERT_TRUE(held) << "the download was never seen under its name while the job waited";
    // Where the hold has no effect the split succeeds and there is no failure to look at.
    if (!held->active())
        GTEST_SKIP() << "this user cannot hold a file against replacement here";
    const auto kept = keptReceipts(temp.path(), "kdrecibos-descargado-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second, "A;B;C") << "the reply as the server sent it";
    EXPECT_EQ(read(kReceipts), "anterior\r\n");
    ASSERT_EQ(window.log.size(), 4u);
    EXPECT_EQ(window.log[0], kStarting);
    EXPECT_EQ(window.log[1], ">> Error al intentar descargar los recibos...");
    // Just the start is compared, as the path and the system's reason come after it.
    EXPECT_TRUE(window.log[2].starts_with(">> Reporte de error = Cannot create file \"")) << window.log[2];
    EXPECT_EQ(window.log[3],
              std::string(kDate) + " !! Los recibos descargados no pudieron separarse en líneas y \""
                  + toUtf8(paths.receiptsFile) + "\" no se cambió. Quedaron en \"" + keptPathOf(kept.begin()->first)
                  + "\" tal como los envió el servidor, sin separar: así no pueden aplicarse; consulte a soporte antes "
                    "de la próxima descarga.");
}

// The server marks receipts handed over as it serves them: a second download must not lose a first batch that
// was never applied, not even when the second one is empty.
TEST_F(ReceiptsTest, EachDownloadKeepsTheEarlierReceiptsAsADatedCopy)
{
    // The replies are served in the order they are queued, one for each click: two receipts, an
    // empty batch, then one receipt.
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));
    server.queueReply(LoopbackHttpServer::reply(200, ""));
    server.queueReply(LoopbackHttpServer::reply(200, "C"));

    jobs.btnRecibirRecibosClick();
    // An empty prefix matches every name, so this covers all kinds of kept files.
    EXPECT_TRUE(keptReceipts(temp.path(), "").empty()) << "nothing to keep before the first download";
    jobs.btnRecibirRecibosClick();
    const auto firstKept = keptReceipts(temp.path(), "kdrecibos-anterior-");
    ASSERT_EQ(firstKept.size(), 1u);
    // The copy holds the lines as they stood in the receipts file, already split, not the reply
    // `A;B`.
    EXPECT_EQ(firstKept.begin()->second, "A\r\nB\r\n");
    // An empty reply still replaces the file. The first batch now exists only in the dated copy,
    // which is why the log has to name it.
    EXPECT_EQ(read(kReceipts), "");
    const std::string keptPath = keptPathOf(firstKept.begin()->first);
    // The line about the copy falls between the start and the success line of the second download;
    // the first download has none because there was no earlier file.
    EXPECT_EQ(window.log,
              (Log{kStarting, kDownloaded, kStarting, "Los recibos anteriores se guardaron en \"" + keptPath + "\"",
                   kDownloaded}));

    window.log.clear();
    jobs.btnRecibirRecibosClick();
    // Before the third download the receipts file is empty, so the count stays at the one copy
    // made by the second.
    EXPECT_EQ(keptReceipts(temp.path(), "kdrecibos-anterior-").size(), 1u) << "an empty receipts file is not kept";
    EXPECT_EQ(read(kReceipts), "C\r\n");
    EXPECT_EQ(window.log, (Log{kStarting, kDownloaded}));
}

// A failure of any kind once the download is on disk (here the allocation of a piece while it is split) still
// ends in the line that says where the download is.
TEST_F(ReceiptsTest, AFailureOfAnyKindAfterTheDownloadStillSaysWhereItIs)
{
    temp.write(kReceipts, "anterior\r\n");
    server.queueReply(LoopbackHttpServer::reply(200, "A;B;C"));
    // Throws out of the window's turn as soon as the download has its final name, so the exception
    // arises inside the job after the network part is over. `std::bad_alloc` stands for errors
    // that are not about files.
    window.onWait = [&] {
        if (!keptReceipts(temp.path(), "kdrecibos-descargado-").empty())
            throw std::bad_alloc();
    };

    jobs.btnRecibirRecibosClick();

    const auto kept = keptReceipts(temp.path(), "kdrecibos-descargado-");
    ASSERT_EQ(kept.size(), 1u);
    // Still the raw reply, because the split was broken off before it could finish.
    EXPECT_EQ(kept.begin()->second, "A;B;C");
    EXPECT_EQ(read(kReceipts), "anterior\r\n");
    ASSERT_EQ(window.log.size(), 4u);
    EXPECT_EQ(window.log[1], ">> Error al intentar descargar los recibos...");
    // Looks for the place and the state of the file only, since the rest of the line is compared
    // in the test of the failed split.
    EXPECT_NE(window.log[3].find("Quedaron en \"" + keptPathOf(kept.begin()->first) + "\" tal como los envió"),
              std::string::npos)
        << window.log[3];
}

// Copies older than two months go, but never the newest ten, whatever their names say: a clock far ahead would
// otherwise take every earlier copy. Downloads never applied and other files are never removed.
TEST_F(ReceiptsTest, DatedCopiesOlderThanTwoMonthsAreRemovedButNeverTheNewestTen)
{
    std::filesystem::create_directories(temp.path() / "Ruvelta/in/respaldo");
    std::vector<std::string> old;
    // Makes twelve copies, with seconds 10 to 21, so each number has two digits and the names sort
    // by age. The files themselves are written during the test; it is the date in the name that
    // makes them old.
    for (int second = 10; second < 22; ++second)
        old.push_back("kdrecibos-anterior-20200101-0000" + std::to_string(second) + ".txt");
    // These three names carry the same old date but belong to other kinds, so neither age nor
    // number may remove them.
    const std::string oldDownload = "Ruvelta/in/respaldo/kdrecibos-descargado-20200101-000000.txt";
    const std::string oldIncomplete = "Ruvelta/in/respaldo/kdrecibos-incompleto-20200101-000000.txt";
    const std::string oldOther = "Ruvelta/in/respaldo/notas-20200101.txt";
    for (const std::string& file : old)
        temp.write("Ruvelta/in/respaldo/" + file, "X\r\n");
    for (const std::string& file : {oldDownload, oldIncomplete, oldOther})
        temp.write(file, "X\r\n");
    // Gives the run something to keep: it becomes the thirteenth copy and the newest by name.
    temp.write(kReceipts, "ANTERIOR\r\n");
    server.queueReply(LoopbackHttpServer::reply(200, "N"));

    jobs.btnRecibirRecibosClick();

    std::vector<std::string> left;
    std::string madeNow;
    for (const auto& [name, content] : keptReceipts(temp.path(), "kdrecibos-anterior-")) {
        // The new copy is told apart by its content because its name depends on the moment of the
        // run.
        if (content == "ANTERIOR\r\n")
            madeNow = name;
        else
            left.push_back(name);
    }
    EXPECT_FALSE(madeNow.empty()) << "the copy made just now stays";
    // Ten stay out of thirteen: the new one and the nine latest of 2020. The copies with seconds
    // 10, 11 and 12 go, hence `begin() + 3`. The map returns names in sorted order, which matches
    // the order in `old`.
    EXPECT_EQ(left, std::vector<std::string>(old.begin() + 3, old.end())) << "the newest nine old ones stay";
    for (const std::string& file : {oldDownload, oldIncomplete, oldOther})
        EXPECT_TRUE(exists(file)) << file;
}

// Kredanto or a virus scanner may hold the receipts file when the download completes: the receipts must stay on
// disk, ready to apply, and the log must say where.
TEST_F(ReceiptsTest, ADownloadThatCannotReplaceTheReceiptsFileIsKeptAndTheLogSaysWhere)
{
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));
    std::map<std::string, std::string> downloaded;
    {
        // Blocks the receipts file for the length of this block, with content that was not applied
        // yet.
        const BlockedFile held(paths.receiptsFile, "SIN APLICAR\r\n");

        jobs.btnRecibirRecibosClick();

        // Listed while the file is still blocked, so the result shows what the job left behind and
        // nothing that happened after the release.
        downloaded = keptReceipts(temp.path(), "kdrecibos-descargado-");
    }
    ASSERT_EQ(downloaded.size(), 1u);
    // The split was already done when the replacement failed, so this file can be applied, unlike
    // the raw one kept after a failed split.
    EXPECT_EQ(downloaded.begin()->second, "A\r\nB\r\n") << "kept in the form the receipts file takes";
    // One line replaces both the success line and the general error lines, so an extra message
    // would fail here.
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
    // Set as an earlier refused upload would leave it. The download must neither stop because of
    // it nor clear it, as it still concerns the upload.
    jobs.aborta = true;
    server.queueReply(LoopbackHttpServer::reply(200, "A;B"));

    jobs.btnRecibirRecibosClick();

    EXPECT_EQ(read(kReceipts), "A\r\nB\r\n");
    EXPECT_TRUE(jobs.aborta);
    EXPECT_TRUE(window.progress.empty());
}

TEST_F(ReceiptsTest, KeyIsPercentEncodedSoItCannotChangeTheQuery)
{
    // Left as they are, `&` would begin another parameter, `#` would cut the query off, and a
    // server may read `+` as a blank. The percent sign is encoded too, or the text after it could
    // be taken for an escape.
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
    // Host and path are joined as they come: a slash at the end of the host gives two in a row,
    // and a missing scheme is not added. Signs such as `/`, `?` and `@` stay as they are within
    // the query. Other characters go out as their UTF-8 bytes, so the pair of UTF-16 units for
    // U+1F600 becomes one sequence of four bytes.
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
        // Compared as UTF-8 so that a failure prints readable text.
        EXPECT_EQ(toUtf8(receiptsUrl(c.host, c.key)), toUtf8(c.url));
    }
}

TEST(AcomodaFileRecibos, ReplacesLeftToRightWithoutOverlapsIgnoringCase)
{
    // What is found becomes a line end, so `xAByab` gives x, y and an empty last line. In `aaa`
    // the search goes on after the first match and finds only one `aa`, leaving one a. Bytes C9
    // and E9 are É and é in Windows-1252 and count as the same letter. With nothing to find, only
    // the line ends are put in order. 65536 bytes fill one read exactly, so the final `1` arrives
    // alone in the second.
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
        // Read 64 KiB at a time: a last line cut at its very last byte still ends with CR LF.
        {"a long last line whose last piece is its last byte", std::string(65536, 'a') + "1", u";",
         std::string(65536, 'a') + "1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no earlier rewrite can be read by mistake.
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
    // A line of at least 300 KiB takes more than four reads of 64 KiB. The words mix capitals,
    // small letters and the byte E9 so that matches depend on folding and on the right character
    // set.
    for (int i = 0; line.size() < 300 * 1024; ++i)
        line += (i % 3 == 0) ? "Rab\xE9xq;" : (i % 2 == 0 ? "rAbXyz" : "cabaXYZ");
    // Two long lines, the second without a line end, so the work has to carry on correctly after a
    // real line break and finish an open last line.
    const std::string bytes = line + "\r\n" + line;
    for (const std::u16string& toFind : {std::u16string(u";"), std::u16string(u";r"), std::u16string(u"ab")}) {
        SCOPED_TRACE(toUtf8(toFind));
        std::string expected;
        std::u16string text = fromWindows1252(bytes);
        // The expected text is worked out in the plainest way: the whole text is cut into lines
        // and each line is searched from left to right without any pieces.
        for (const std::u16string& piece : splitLines(text)) {
            // `start` is where the text not yet written begins. For `cabaXYZ` and `ab` the match
            // is at 1: `c` is written, then `i` and `start` both move to 3.
            std::size_t start = 0;
            for (std::size_t i = 0; i + toFind.size() <= piece.size();) {
                // Compares at most two characters, enough for the three search texts above; a
                // longer one would need a wider comparison here. The loop condition keeps `i + 1`
                // within the line.
                if (foldLetterCase(piece[i]) == foldLetterCase(toFind[0])
                    && (toFind.size() == 1 || foldLetterCase(piece[i + 1]) == foldLetterCase(toFind[1]))) {
                    expected += toWindows1252(piece.substr(start, i - start)) + "\r\n";
                    i += toFind.size();
                    start = i;
                } else {
                    ++i;
                }
            }
            // Writes what follows the last match. It may be empty, and the line end is written all
            // the same, as for a reply that ends in a separator.
            expected += toWindows1252(piece.substr(start)) + "\r\n";
        }
        TempFolder temp;
        temp.write("r.txt", bytes);
        // Counts the turns given to the caller, the same hook through which a window stays
        // responsive during a long split.
        std::size_t turns = 0;

        AcomodaFileRecibos((temp.path() / "r.txt").u16string(), toFind, [&] { ++turns; });

        // A plain truth check, because `EXPECT_EQ` would print both texts, each more than 600 KiB
        // long.
        EXPECT_TRUE(temp.read("r.txt") == expected) << "the rewrite differs from cutting the whole text";
        // The input is a little over 614,400 bytes, which divided by 65,536 asks for at least nine
        // turns.
        EXPECT_GE(turns, bytes.size() / (64 * 1024)) << "the caller went without a turn for more than a piece";
    }
}

TEST(AcomodaFileRecibos, MissingFileIsAnOpenError)
{
    TempFolder temp;
    const std::u16string path = (temp.path() / "falta.txt").u16string();
    const std::string message = errorMessageOf([&] { AcomodaFileRecibos(path, u";"); });
    // Only the part up to the quoted path is fixed; the reason that follows is not compared.
    EXPECT_EQ(message.rfind("Cannot open file \"" + toUtf8(path) + "\". ", 0), 0u) << message;
}

}  // namespace
}  // namespace ruvelta::test
