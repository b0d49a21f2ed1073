// The outbox runner through the portfolio button: real files in real folders, real posts to a loopback server.

#include "job_test_support.h"
#include "support/locked_file.h"
#include "support/wait_until.h"

#include "jobs/sending_record.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

// A portfolio line of ten fields: route, route name, ..., loan id at position 7, ...
std::string portfolioLine(const std::string& route, const std::string& loan)
{
    // Route and loan vary because the tests look at them: the route decides w_elimina, the loan id
    // shows in the log. The line ends in a comma after its tenth field, which must not add an
    // eleventh to the request.
    return route + ",Ruta Norte,K1,P1,3,2026,S," + loan + ",14/12/2026,SEMANAL,";
}

std::string portfolioBody(const std::string& route, const std::string& loan, int elimina)
{
    // What a portfolioLine becomes on the wire: the space of the route name turns into an
    // underscore, the slashes of the date stay as they are, and the company key and w_elimina
    // follow the ten fields.
    return "idruta=" + route + "&rutanombre=Ruta_Norte&llave=K1&idpromo=P1&idperiodo=3&anual=2026&sem=S&idvrem=" + loan
        + "&fecha=14/12/2026&perpago=SEMANAL&llaveempresa=CLAVE123&w_elimina=" + std::to_string(elimina);
}

class OutboxRunnerTest : public JobsTest {};

TEST_F(OutboxRunnerTest, AcceptedFileIsSentLineByLineAndFiledInTheSentFolder)
{
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1"), portfolioLine("A", "L2"), portfolioLine("B", "L3")}));

    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK", ">> ID ptmo:L2",
                   "     resultado: OK", ">> ID ptmo:L3", "     resultado: OK"}
               + kBanner));
    EXPECT_EQ(window.progress, (std::vector<int>{0, 0, 50, 100}));
    EXPECT_EQ(bodies(), (Log{portfolioBody("A", "L1", 1), portfolioBody("A", "L2", 0), portfolioBody("B", "L3", 1)}));
    int connection = 0;
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/put_kdcartera");
        EXPECT_GT(request.connection, std::exchange(connection, request.connection)) << "each on a new connection";
    }
    EXPECT_TRUE(waitUntil([&] { return server.closedUnused() == 1; }))
        << "the connection opened for a fourth line is closed when the job ends";
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}}));
    EXPECT_FALSE(jobs.aborta);
    EXPECT_EQ(jobs.portfolio().w_idruta, u"B");
}

TEST_F(OutboxRunnerTest, RefusedLineStopsTheRunAndTheNextPressFilesEverythingAsAnError)
{
    const std::string content =
        crlfFile({portfolioLine("A", "L1"), portfolioLine("A", "L2"), portfolioLine("A", "L3")});
    putOutbox("cartera.txt", content);
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(200, "0"));

    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK", ">> ID ptmo:L2",
                   "resultado: 0 Servicio no disponible"}));
    EXPECT_EQ(window.progress, (std::vector<int>{0, 0}));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return server.closedUnused() == 1; })) << "the one opened for the third line";
    EXPECT_TRUE(jobs.aborta);
    EXPECT_EQ(read("Ruvelta/out/cartera.txt"), content);

    window.log.clear();
    window.progress.clear();
    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt",
                   std::string(kDate) + " !! Error al intentar sincronizar la cartera: cartera.txt"}
               + kBanner));
    EXPECT_EQ(window.progress, (std::vector<int>{0}));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(folders(), (WorkFolders{.err = {"cartera.txt"}}));
    EXPECT_EQ(read("Ruvelta/err/cartera.txt"), content);
    EXPECT_TRUE(jobs.aborta);
}

// The parameter is the whole content of the file, written and compared byte for byte.
class FileWithNoLineTest : public JobsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FileWithNoLineTest, IsReportedAsInvalidSetsTheFlagAndStays)
{
    putOutbox("vacio.txt", GetParam());

    jobs.btnCarteraClick();

    // A single line in the log: neither the processing line nor the banner appears, so the file is
    // turned down before its upload begins.
    EXPECT_EQ(window.log, (Log{std::string(kDate) + " !! La estructura del archivo no es válida vacio.txt"}));
    EXPECT_TRUE(jobs.aborta);
    EXPECT_TRUE(window.progress.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read("Ruvelta/out/vacio.txt"), GetParam());
}

// Besides the file of no bytes, these are the UTF-8 and UTF-16 little-endian byte order marks: a
// file can have a size above zero and still hold no line.
INSTANTIATE_TEST_SUITE_P(EmptyOrMarkOnly, FileWithNoLineTest,
                         ::testing::Values(std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")));

TEST_F(OutboxRunnerTest, FileHoldingOnlyALineBreakSendsOneEmptyLine)
{
    putOutbox("salto.txt", "\r\n");

    jobs.btnCarteraClick();

    // The empty route id equals the emptied w_idruta.
    EXPECT_EQ(bodies(), (Log{"llaveempresa=CLAVE123&w_elimina=0"}));
    EXPECT_EQ(window.log, (Log{"...Procesando archivo: salto.txt", ">> ", "     resultado: OK"} + kBanner));
    EXPECT_EQ(window.progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(folders(), (WorkFolders{.send = {"salto.txt"}}));
}

TEST_F(OutboxRunnerTest, AFileWithNoLineSendsTheFilesListedAfterItToTheErrorFolder)
{
    putOutbox("a.txt", "");
    // The listing's order is the file system's: pick a name for the valid file that it lists after the empty one.
    std::string valid;
    for (int i = 0; i < 50 && valid.empty(); ++i) {
        const std::string name = "b" + std::to_string(i) + ".txt";
        putOutbox(name, crlfFile({portfolioLine("A", "L1")}));
        const std::vector<FolderEntry> order = listFolder(paths.outbox, u"*.txt");
        if (order.back().name == fromAscii(name))
            valid = name;
        else
            std::filesystem::remove(temp.path() / "Ruvelta/out" / name);
    }
    ASSERT_FALSE(valid.empty()) << "no name was listed after a.txt";

    jobs.btnCarteraClick();

    EXPECT_TRUE(jobs.aborta);
    EXPECT_EQ(
        window.log,
        (Log{std::string(kDate) + " !! La estructura del archivo no es válida a.txt", "...Procesando archivo: " + valid,
             std::string(kDate) + " !! Error al intentar sincronizar la cartera: " + valid}
         + kBanner));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(folders(), (WorkFolders{.out = {"a.txt"}, .err = {valid}}));
}

TEST_F(OutboxRunnerTest, PortfolioPatternTakesEveryTxtFileWhateverItsCaseAndNothingElse)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({portfolioLine("T", "D1")}));
    putOutbox("LOTE.TXT", crlfFile({portfolioLine("U", "D2")}));
    putOutbox("notas.csv", crlfFile({portfolioLine("V", "D3")}));
    putOutbox("cartera.txt.bak", crlfFile({portfolioLine("W", "D4")}));

    jobs.btnCarteraClick();

    EXPECT_EQ(server.requests().size(), 2u);
    for (const RecordedRequest& request : server.requests())
        EXPECT_EQ(request.target, "/put_kdcartera");
    EXPECT_EQ(folders(),
              (WorkFolders{.out = {"cartera.txt.bak", "notas.csv"}, .send = {"LOTE.TXT", "TICKETS_TESMORA.txt"}}));
}

TEST_F(OutboxRunnerTest, OutboxWithoutPortfolioFilesOrWithAFolderNamedTxtDoesNothing)
{
    std::filesystem::create_directories(temp.path() / "Ruvelta/out/x.txt");
    putOutbox("x.txt/dentro.txt", crlfFile({portfolioLine("A", "L1")}));
    putOutbox("leeme.doc", "");

    jobs.btnCarteraClick();

    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(window.progress.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(folders(), (WorkFolders{.out = {"leeme.doc", "x.txt/", "x.txt/dentro.txt"}}));
    EXPECT_FALSE(jobs.aborta);
}

// The flag tickets picks the designs button instead of the portfolio one.
struct MissingFolderCase {
    const char* folder;
    bool tickets;
};

class MissingWorkFolderTest : public JobsTest, public ::testing::WithParamInterface<MissingFolderCase> {};

TEST_P(MissingWorkFolderTest, IsReportedWithTheFixedTextAndNothingIsDone)
{
    // Both files are put there so that either button has work to do; when the outbox is the
    // missing folder they vanish with it.
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1")}));
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"b\",;"}));
    std::filesystem::remove_all(temp.path() / GetParam().folder);

    GetParam().tickets ? jobs.btnEnviarTicketsClick() : jobs.btnCarteraClick();

    // The text names both folders whichever one is missing, and gives the usual c:\Ruvelta paths
    // even though the test's folders lie under a temporary root.
    EXPECT_EQ(window.log,
              (Log{std::string(kDate) + " !! directorios de trabajo c:\\Ruvelta\\out, c:\\Ruvelta\\send no existen"}));
    EXPECT_TRUE(window.progress.empty());
    EXPECT_TRUE(server.requests().empty());
    // A missing folder does not set the flag, so the button works again as soon as the folder is
    // back.
    EXPECT_FALSE(jobs.aborta);
}

INSTANTIATE_TEST_SUITE_P(BothButtons, MissingWorkFolderTest,
                         ::testing::Values(MissingFolderCase{"Ruvelta/out", false},
                                           MissingFolderCase{"Ruvelta/send", false},
                                           MissingFolderCase{"Ruvelta/out", true},
                                           MissingFolderCase{"Ruvelta/send", true}));

TEST_F(OutboxRunnerTest, MissingErrorFolderLeavesTheFileInTheOutbox)
{
    std::filesystem::remove_all(temp.path() / "Ruvelta/err");
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1")}));
    jobs.aborta = true;

    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt",
                   std::string(kDate) + " !! Error al intentar sincronizar la cartera: cartera.txt",
                   std::string(kDate) + " !! No se pudo mover el archivo a bandeja de errores: cartera.txt"}
               + kBanner));
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(jobs.aborta);
}

TEST_F(OutboxRunnerTest, FailedMoveToTheSentFolderIsTriedAgainWithoutSendingTheFileAgain)
{
    // A folder of that name in the sent folder cannot be replaced by a file.
    temp.write("Ruvelta/send/cartera.txt/ocupado", "x");
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1")}));

    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK",
                   std::string(kDate) + " !! No se pudo mover el archivo a bandeja de enviados: cartera.txt"}
               + kBanner));
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}, .send = {"cartera.txt/", "cartera.txt/ocupado"}}));
    EXPECT_FALSE(jobs.aborta);

    // This version was taken whole: the next runs only try the move again, silently while it still fails, in this
    // session or another one of the desk.
    SyncJobs otherSession(window, client, paths);
    for (SyncJobs* run : {&jobs, &otherSession}) {
        window.log.clear();
        run->btnCarteraClick();
        EXPECT_EQ(window.log, Log{});
    }
    EXPECT_EQ(server.requests().size(), 1u);

    std::filesystem::remove_all(temp.path() / "Ruvelta/send/cartera.txt");
    otherSession.btnCarteraClick();
    EXPECT_EQ(window.log,
              (Log{std::string(kDate)
                   + " El archivo que el servidor ya había recibido entero pasó a la bandeja de enviados, "
                     "sin enviarse de nuevo: cartera.txt"}));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(read("Ruvelta/send/cartera.txt"), crlfFile({portfolioLine("A", "L1")}));

    // A new version of that name is a new file, sent as any other.
    window.log.clear();
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L2")}));
    jobs.btnCarteraClick();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(exists("Ruvelta/out/cartera.txt"));
}

// A version the server took whole is only filed, even when it reads as the rest of the sent copy of its name (the
// first part of an export filed as sent, cut mid line): joined to that copy first, it would no longer be the version
// the desk's record names, and every line would go a second time.
TEST_F(OutboxRunnerTest, VersionTakenWholeIsFiledWithoutBeingJoinedToTheSentCopy)
{
    const std::string firstPart = portfolioLine("A", "L1") + "\r\nA,Ruta No";
    const std::string rest = crlfFile({"rte,K1,P1,3,2026,S,L2,14/12/2026,SEMANAL,"});
    temp.write("Ruvelta/send/cartera.txt", firstPart);
    putOutbox("cartera.txt", rest);
    const std::optional<FileStamp> taken = fileStamp((temp.path() / "Ruvelta/out/cartera.txt").u16string());
    ASSERT_TRUE(taken);
    SendingRecord record;
    record.sentNotFiled = {{u"cartera.txt", *taken}};
    std::filesystem::create_directories(std::filesystem::path(paths.sendingRecord).parent_path());
    saveSendingRecord(paths.sendingRecord, record);

    EXPECT_EQ(jobs.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);

    EXPECT_EQ(window.log,
              (Log{std::string(kDate)
                   + " El archivo que el servidor ya había recibido entero pasó a la bandeja de enviados, "
                     "sin enviarse de nuevo: cartera.txt"}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read("Ruvelta/send/cartera.txt"), rest);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}}));
    EXPECT_TRUE(loadSendingRecord(paths.sendingRecord).sentNotFiled.empty());
}

TEST_F(OutboxRunnerTest, OlderCopyInTheTargetFolderIsReplaced)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "error folder" : "sent folder");
        const std::string folder = failing ? "Ruvelta/err/" : "Ruvelta/send/";
        temp.write(folder + "cartera.txt", "copia vieja\r\n");
        const std::string content = crlfFile({portfolioLine("A", failing ? "L9" : "L1")});
        putOutbox("cartera.txt", content);
        jobs.aborta = failing;

        jobs.btnCarteraClick();

        EXPECT_EQ(read(folder + "cartera.txt"), content);
        // The sent folder keeps the first round's file.
        const WorkFolders filed = failing ? WorkFolders{.send = {"cartera.txt"}, .err = {"cartera.txt"}}
                                          : WorkFolders{.send = {"cartera.txt"}};
        EXPECT_EQ(folders(), filed);
    }
}

// The newer lines replace the whole file while its first version is being sent.
struct RewriteCase {
    const char* what;
    std::vector<std::string> newerLines;
};

class FileRewrittenDuringItsUploadTest : public OutboxRunnerTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(FileRewrittenDuringItsUploadTest, StaysInTheOutboxAndIsSentWholeByTheNextPress)
{
    const std::string outboxFile = "Ruvelta/out/cartera.txt";
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1"), portfolioLine("A", "L2")}));
    // Exported a while before the press, as files in the outbox are.
    std::filesystem::last_write_time(
        temp.path() / outboxFile, std::filesystem::last_write_time(temp.path() / outboxFile) - std::chrono::hours(1));
    const std::string newer = crlfFile(GetParam().newerLines);
    ScriptedReply rewriting = LoopbackHttpServer::successReply();
    rewriting.onRequest = [&] { putOutbox("cartera.txt", newer); };
    server.queueReply(rewriting);

    jobs.btnCarteraClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK", ">> ID ptmo:L2",
                   "     resultado: OK",
                   std::string(kDate)
                       + " !! El archivo cambió mientras se enviaba, queda en la bandeja de salida para el "
                         "próximo envío: cartera.txt"}
               + kBanner));
    EXPECT_EQ(read(outboxFile), newer);
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}}));
    EXPECT_FALSE(jobs.aborta);

    jobs.btnCarteraClick();

    EXPECT_EQ(server.requests().size(), 2 + GetParam().newerLines.size());
    EXPECT_EQ(read("Ruvelta/send/cartera.txt"), newer);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}}));
}

// MoreLines changes the size of the file. SameSize swaps L1 and L2 for L8 and L9, equally long, so
// a comparison of sizes alone would miss it and file the unsent version as sent.
INSTANTIATE_TEST_SUITE_P(
    NewVersions, FileRewrittenDuringItsUploadTest,
    ::testing::Values(RewriteCase{"MoreLines",
                                  {portfolioLine("A", "L1"), portfolioLine("A", "L2"), portfolioLine("B", "L3")}},
                      RewriteCase{"SameSize", {portfolioLine("A", "L8"), portfolioLine("A", "L9")}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(OutboxRunnerTest, FileDeletedDuringItsUploadIsReportedAsGoneAndNothingIsFiled)
{
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1")}));
    ScriptedReply deleting = LoopbackHttpServer::successReply();
    deleting.onRequest = [&] { std::filesystem::remove(temp.path() / "Ruvelta/out/cartera.txt"); };
    server.queueReply(deleting);

    jobs.btnCarteraClick();

    EXPECT_EQ(
        window.log,
        (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK",
             std::string(kDate) + " !! El archivo se borró de la bandeja de salida mientras se enviaba: cartera.txt"}
         + kBanner));
    EXPECT_EQ(folders(), WorkFolders{});
    EXPECT_FALSE(jobs.aborta);
}

// A fault of the program is no network failure: the file is filed away as for any failed line, then the fault
// reaches the error box.
TEST_F(OutboxRunnerTest, ErrorOutsideTheUploaderSetsTheFlagSkipsTheRestOfTheFileThenEscapes)
{
    putOutbox("cartera.txt", crlfFile({portfolioLine("A", "L1"), portfolioLine("A", "L2"), portfolioLine("A", "L3")}));
    window.failProgressAt = 50;  // the window fails after the second line was accepted

    EXPECT_THROW(jobs.btnCarteraClick(), std::runtime_error);

    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(jobs.aborta);
    EXPECT_EQ(folders(), (WorkFolders{.err = {"cartera.txt"}}));
    EXPECT_EQ(
        window.log,
        (Log{"...Procesando archivo: cartera.txt", ">> ID ptmo:L1", "     resultado: OK", ">> ID ptmo:L2",
             "     resultado: OK", std::string(kDate) + " !! Error al intentar sincronizar la cartera: cartera.txt"}
         + kBanner));
}

// A run whose fault was kept for after it, but that ended in another error first, leaves nothing for the next run.
TEST_F(OutboxRunnerTest, AFaultKeptForTheEndOfARunThatEndedInAnotherErrorIsNotShownByTheNextRun)
{
    // Whichever file the folder lists second becomes the one that cannot be opened.
    putOutbox("a.txt", crlfFile({portfolioLine("A", "L1")}));
    putOutbox("b.txt", crlfFile({portfolioLine("A", "L2")}));
    // The listing's order is not given by the names, so the test asks for it. The first file must
    // be worked through before the one that cannot be opened is reached.
    const std::u16string second = listFolder(paths.outbox, u"*.txt").at(1).name;
    ASSERT_TRUE(deleteFile(joinPath(paths.outbox, second)));
    const UnopenableFile unopenable(joinPath(paths.outbox, second), crlfFile({portfolioLine("A", "L2")}));
    ASSERT_EQ(listFolder(paths.outbox, u"*.txt").at(1).name, second) << "the run must reach the unopenable file last";
    // A file of one line goes straight to 100, so the fault arises in the first file and is held
    // back while the run goes on to the second.
    window.failProgressAt = 100;  // the window fails once the first file's only line was accepted

    // Error, not the window's std::runtime_error: the failed opening overtakes the fault still
    // being held.
    EXPECT_THROW(jobs.btnCarteraClick(), Error);  // b.txt cannot be opened: the run ends there

    window.failProgressAt = -1;
    jobs.aborta = false;
    // The designs button, because the portfolio one would meet the unopenable file again and throw
    // for that reason. No designs file is in the outbox, so anything thrown here would be left
    // from the run before.
    EXPECT_NO_THROW(jobs.btnEnviarTicketsClick());
}

TEST_F(OutboxRunnerTest, FileThatCannotBeOpenedLeavesTheClickAsAnErrorAndStays)
{
    const std::u16string path = joinPath(paths.outbox, u"ocupado.txt");
    const UnopenableFile unopenable(path, crlfFile({portfolioLine("A", "L1")}));

    const std::string message = errorMessageOf([&] { jobs.btnCarteraClick(); });

    const std::string expectedStart = "Cannot open file \"" + toUtf8(path) + "\". ";
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // What follows is the reason, checked merely for being there.
    EXPECT_EQ(message.rfind(expectedStart, 0), 0u) << message;
    EXPECT_GT(message.size(), expectedStart.size()) << "no reason given";
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(server.requests().empty());
    // Other than a file without lines, one that cannot be opened leaves the flag clear, so the
    // next press can try it again.
    EXPECT_FALSE(jobs.aborta);
    EXPECT_TRUE(unopenable.stillThere());
}

TEST(ProgressAfterLine, IsTheTruncatedShareOfTheLinesBefore)
{
    const struct {
        std::size_t i, n;
        int expected;
    } cases[] = {
        {0, 1, 100}, {0, 2, 0},  {1, 2, 100}, {0, 3, 0},  {1, 3, 50},       {2, 3, 100},
        {1, 4, 33},  {2, 4, 66}, {3, 4, 100}, {1, 7, 16}, {9997, 9999, 99}, {9998, 10000, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.i) + " of " + std::to_string(c.n));
        EXPECT_EQ(progressAfterLine(c.i, c.n), c.expected);
    }
}

}  // namespace
}  // namespace ruvelta::test
