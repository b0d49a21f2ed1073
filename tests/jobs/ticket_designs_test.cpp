// The ticket design job: regrouping, the file written back, and each design as the server receives it.

#include "job_test_support.h"
#include "support/locked_file.h"
#include "support/transport_failure_of.h"

#include "exchange/field_tokenizer.h"
#include "platform/file_system.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

// Lines gather until one holds a semicolon, and each line ends in the four characters \r\n written
// out, not in a real line break. The <> line adds an empty line, hence two markers in a row after
// "pago"; the truly empty line adds nothing. "sobrante" follows the last separator, so it belongs
// to no record and is dropped.
TEST(PreparaLineasTexto, RegroupsTheWorkedExample)
{
    const Lines designFile = {
        u"RECIBO,\"Gracias por su pago", u"<>", u"", u"Vuelva pronto\",;", u"AVISO,\"Saldo, al corte\",;", u"sobrante",
    };
    EXPECT_EQ(PreparaLineasTexto(designFile),
              (Lines{u"RECIBO,\"Gracias por su pago\\r\\n\\r\\nVuelva pronto\",\\r\\n",
                     u"AVISO,\"Saldo, al corte\",\\r\\n"}));
}

TEST(PreparaLineasTexto, EdgeCases)
{
    // Two rules do most of the work here. A semicolon closes the record wherever it stands, even
    // inside quotes: A,"uno; is a record at once, and dos", waits for a separator that never
    // comes. And each semicolon is removed from the line, so A;,"x;y";,; becomes A,"xy", with one
    // marker. Only a line that is exactly <> counts as the empty-line sign; with a blank beside
    // it, it stays as text.
    const struct {
        const char* what;
        Lines lines;
        Lines records;
    } cases[] = {
        {"no line", {}, {}},
        {"no separator", {u"A,\"b\",", u"c"}, {}},
        {"blank before the empty-line sign is ordinary text", {u" <>", u"<> ", u";"}, {u" <>\\r\\n<> \\r\\n\\r\\n"}},
        {"a bare separator closes with a bare marker", {u"A,\"x", u";"}, {u"A,\"x\\r\\n\\r\\n"}},
        {"several separators close one record", {u"A;,\"x;y\";,;"}, {u"A,\"xy\",\\r\\n"}},
        {"separator inside the quotes closes the record", {u"A,\"uno;", u"dos\","}, {u"A,\"uno\\r\\n"}},
        {"only the last line closes", {u"A,\"uno", u"dos", u"tres\",;"}, {u"A,\"uno\\r\\ndos\\r\\ntres\",\\r\\n"}},
        {"empty lines add nothing", {u"", u"A,\"x\",", u"", u";"}, {u"A,\"x\",\\r\\n\\r\\n"}},
        {"a line of only the empty-line sign", {u"<>", u";"}, {u"\\r\\n\\r\\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PreparaLineasTexto(c.lines), c.records);
    }
}

TEST(PreparaLineasTexto, RecordsRegroupedAgainYieldNoRecord)
{
    // Regrouping takes out the semicolons, so its own output holds no separator and a second pass
    // finds nothing to close. A file already rewritten therefore has to be sent as it stands, not
    // regrouped.
    const Lines records = PreparaLineasTexto({u"A,\"x\",;", u"B,\"y\",;"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(PreparaLineasTexto(records).empty());
}

class TicketDesignTest : public JobsTest {
protected:
    // Relative to the temporary folder, where the design file lies while it is still in the
    // outbox.
    const std::string designFile = "Ruvelta/out/TICKETS_TESMORA.txt";
};

TEST_F(TicketDesignTest, RecordFormsCarryNameTextKeyAndFirstRecordMark)
{
    // A field is sent only when a comma outside quotes ends it: SOLO yields neither name nor text,
    // and no ">>" line, yet is still posted. In the text, blanks and commas each become an
    // underscore, so "Saldo, al corte" gives Saldo__al_corte with two. Signs such as % and + are
    // percent-encoded, while the written-out \r\n goes through unchanged. Only index 0 gets
    // w_elimina=1.
    const struct {
        const char* what;
        std::u16string record;
        int index;
        std::string body;
        Log log;
    } cases[] = {
        {"worked example, first record",
         u"RECIBO,\"Gracias por su pago\\r\\n\\r\\nVuelva pronto\",\\r\\n",
         0,
         "nombre=RECIBO&Texto=Gracias_por_su_pago\\r\\n\\r\\nVuelva_pronto&llaveempresa=CLAVE123&w_elimina=1",
         {">> RECIBO", "     resultado: OK"}},
        {"worked example, second record",
         u"AVISO,\"Saldo, al corte\",\\r\\n",
         1,
         "nombre=AVISO&Texto=Saldo__al_corte&llaveempresa=CLAVE123&w_elimina=0",
         {">> AVISO", "     resultado: OK"}},
        {"no comma outside quotes", u"SOLO\\r\\n", 0, "llaveempresa=CLAVE123&w_elimina=1", {"     resultado: OK"}},
        {"text not followed by a comma",
         u"NOMBRE,\"texto\"\\r\\n",
         2,
         "nombre=NOMBRE&llaveempresa=CLAVE123&w_elimina=0",
         {">> NOMBRE", "     resultado: OK"}},
        {"later positions ignored",
         u"N,T,X,Y,",
         3,
         "nombre=N&Texto=T&llaveempresa=CLAVE123&w_elimina=0",
         {">> N", "     resultado: OK"}},
        {"signs that must be encoded",
         u"R&D,\"50% + IVA = total #1\",",
         0,
         "nombre=R%26D&Texto=50%25_%2B_IVA_%3D_total_%231&llaveempresa=CLAVE123&w_elimina=1",
         {">> R&D", "     resultado: OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window and the server serve all the cases, so the log is cleared each time and only
        // the newest request is looked at.
        window.log.clear();

        EXPECT_TRUE(jobs.designs().SubeLineaDetalleTicket(u"TICKETS_TESMORA.txt", c.record, c.index).accepted());

        EXPECT_EQ(server.requests().back().target, "/put_kdtickets");
        EXPECT_EQ(server.requests().back().body, c.body);
        EXPECT_EQ(window.log, c.log);
    }
}

// Two kinds of failure are told apart. A reply of 200 with the body 0 is a refusal that keeps the
// reply text; a 503 means the server was not reached, with the status as the cause. Both set the
// flag, and both log the design's name first.
TEST_F(TicketDesignTest, NameLineComesBeforeTheOutcomeAndFailuresSetTheFlag)
{
    server.queueReply(LoopbackHttpServer::reply(200, "0"));
    const RecordVerdict unavailable =
        jobs.designs().SubeLineaDetalleTicket(u"TICKETS_TESMORA.txt", u"AVISO,\"x\",\\r\\n", 1);
    EXPECT_EQ(unavailable.outcome, RecordVerdict::Outcome::refused);
    EXPECT_EQ(unavailable.reply, u"0");
    EXPECT_EQ(window.log, (Log{">> AVISO", "resultado: 0 Servicio no disponible"}));
    EXPECT_TRUE(jobs.aborta);

    window.log.clear();
    // Lowered by hand, so that the last check proves the second failure raised the flag itself.
    jobs.aborta = false;
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    const RecordVerdict busy = jobs.designs().SubeLineaDetalleTicket(u"TICKETS_TESMORA.txt", u"AVISO,\"x\",\\r\\n", 1);
    EXPECT_EQ(busy.outcome, RecordVerdict::Outcome::notReached);
    EXPECT_EQ(busy.cause, TransportFailure::status);
    EXPECT_EQ(window.log,
              (Log{">> AVISO", "Imposible conectar con hosting remoto. Archivo no enviado...TICKETS_TESMORA.txt",
                   "Verifique su conexión a internet",
                   "Una vez resuelto el problema detenga este servicio y reinicie la aplicación"}));
    EXPECT_TRUE(jobs.aborta);
}

// The worked example with an accented letter, as Kredanto may write it in any of the encodings the loader knows.
const std::u16string kDesignText =
    u"RECIBO,\"Gracias por su pago, señor\r\n<>\r\n\r\nVuelva pronto\",;\r\nAVISO,\"Saldo, al "
    u"corte\",;\r\nsobrante\r\n";

// Puts the byte order mark FF FE first, then each unit with its low byte in front: ñ (U+00F1)
// becomes F1 00 and Ł (U+0141) becomes 41 01.
std::string utf16le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct DesignEncoding {
    // Also serves as the suffix of the generated test name, so it may hold only letters, digits
    // and underscores.
    const char* what;
    std::string bytes;
};

class DesignFileEncodingTest : public TicketDesignTest, public ::testing::WithParamInterface<DesignEncoding> {};

TEST_P(DesignFileEncodingTest, IsWrittenBackAsAnsiRecordsThenSent)
{
    putOutbox("TICKETS_TESMORA.txt", GetParam().bytes);

    jobs.btnEnviarTicketsClick();

    // Whatever the input encoding, the file written back is ANSI without a byte order mark, with ñ
    // as the single byte F1, while the posted body below carries the same letter in UTF-8 as
    // %C3%B1. Each record ends in the written-out marker and then a real CRLF.
    EXPECT_EQ(read("Ruvelta/send/TICKETS_TESMORA.txt"),
              "RECIBO,\"Gracias por su pago, se\xF1or\\r\\n\\r\\nVuelva pronto\",\\r\\n\r\n"
              "AVISO,\"Saldo, al corte\",\\r\\n\r\n");
    EXPECT_EQ(folders(), (WorkFolders{.send = {"TICKETS_TESMORA.txt"}}));
    EXPECT_EQ(bodies(),
              (Log{"nombre=RECIBO&Texto=Gracias_por_su_pago__se%C3%B1or\\r\\n\\r\\nVuelva_pronto&llaveempresa=CLAVE123"
                   "&w_elimina=1",
                   "nombre=AVISO&Texto=Saldo__al_corte&llaveempresa=CLAVE123&w_elimina=0"}));
    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo de diseño: TICKETS_TESMORA.txt", ">> RECIBO", "     resultado: OK",
                   ">> AVISO", "     resultado: OK"}
               + kBanner));
    // One 0 at the start, then one value for each record: two records give 0 and 100, three give
    // 0, 50 and 100.
    EXPECT_EQ(window.progress, (std::vector<int>{0, 0, 100}));
    EXPECT_FALSE(jobs.aborta);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DesignFileEncodingTest,
                         ::testing::Values(DesignEncoding{"Utf8", "\xEF\xBB\xBF" + toUtf8(kDesignText)},
                                           DesignEncoding{"Utf16", utf16le(kDesignText)},
                                           DesignEncoding{"Ansi", toAnsi(kDesignText)}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TicketDesignTest, CharacterTheCodePageLacksReachesTheServerAsRead)
{
    putOutbox("TICKETS_TESMORA.txt", utf16le(u"A,\"Łódź\",;\r\n"));

    jobs.btnEnviarTicketsClick();

    // The body must come from the text as it was read. Were the records taken from the rewritten
    // ANSI file instead, Ł and ź would already be lost; here they arrive as %C5%81 and %C5%BA.
    EXPECT_EQ(bodies(), (Log{"nombre=A&Texto=%C5%81%C3%B3d%C5%BA&llaveempresa=CLAVE123&w_elimina=1"}));
    EXPECT_EQ(read("Ruvelta/send/TICKETS_TESMORA.txt"), toAnsi(u"A,\"Łódź\",\\r\\n") + "\r\n");
}

TEST_F(TicketDesignTest, OnlyTheDesignFileIsTaken)
{
    putOutbox("cartera.txt", crlfFile({"R1,x,"}));
    // The name is matched without regard to case, and the file keeps its own spelling when it is
    // filed.
    putOutbox("tickets_tesmora.TXT", crlfFile({"A,\"b\",;"}));

    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(bodies(), (Log{"nombre=A&Texto=b&llaveempresa=CLAVE123&w_elimina=1"}));
    EXPECT_EQ(folders(), (WorkFolders{.out = {"cartera.txt"}, .send = {"tickets_tesmora.TXT"}}));
}

TEST_F(TicketDesignTest, ThreeDesignsAreMarkedOneZeroZero)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"a\",;", "B,\"b\",;", "C,\"c\",;"}));

    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(
        bodies(),
        (Log{"nombre=A&Texto=a&llaveempresa=CLAVE123&w_elimina=1", "nombre=B&Texto=b&llaveempresa=CLAVE123&w_elimina=0",
             "nombre=C&Texto=c&llaveempresa=CLAVE123&w_elimina=0"}));
    EXPECT_EQ(window.progress, (std::vector<int>{0, 0, 50, 100}));
}

TEST_F(TicketDesignTest, RefusedDesignStopsWithTheRecordsInTheOutboxAndTheNextPressFilesThemAsErrors)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"a\",;", "B,\"b\",;", "C,\"c\",;"}));
    // What the outbox holds after the first press: the file is rewritten as records before
    // anything is posted, so a stop halfway leaves this form and not the original with its
    // semicolons.
    const std::string records = crlfFile({"A,\"a\",\\r\\n", "B,\"b\",\\r\\n", "C,\"c\",\\r\\n"});
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(200, "[]"));

    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo de diseño: TICKETS_TESMORA.txt", ">> A", "     resultado: OK", ">> B",
                   "Error de procesamiento: []"}));
    // A was accepted and B refused, so C was never posted. The count is still two after the second
    // press, because with the flag set the file goes to the error folder without an exchange.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(read(designFile), records);
    EXPECT_TRUE(jobs.aborta);

    window.log.clear();
    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo de diseño: TICKETS_TESMORA.txt",
                   std::string(kDate) + " !! Error al intentar sincronizar los tickets: TICKETS_TESMORA.txt"}
               + kBanner));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(read("Ruvelta/err/TICKETS_TESMORA.txt"), records);
}

TEST_F(TicketDesignTest, RefusedDesignsAreSentAgainAfterARestartBeforeTheFileIsFiled)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"a\",;", "B,\"b\",;", "C,\"c\",;"}));
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(200, "0"));
    jobs.btnEnviarTicketsClick();
    ASSERT_TRUE(jobs.aborta);
    const std::string records = read(designFile);

    // The program started again: new jobs, new client, same folders.
    FormClient restartedClient;
    // Shares the window and the folders with the first jobs but starts with its own flag down,
    // which is why the file is sent now and not filed as an error.
    SyncJobs restarted(window, restartedClient, paths);
    window.log.clear();
    std::vector<bool> filedWhilePosting;
    for (int i = 0; i < 3; ++i) {
        ScriptedReply watching = LoopbackHttpServer::successReply();
        // Runs while a request is being served and notes whether the file has already reached the
        // sent folder. Three replies are queued, one for each record, so each post leaves one
        // entry.
        watching.onRequest = [&] { filedWhilePosting.push_back(exists("Ruvelta/send/TICKETS_TESMORA.txt")); };
        server.queueReply(watching);
    }

    restarted.btnEnviarTicketsClick();

    const Log all = bodies();
    // Has to stop the test on a mismatch, since the next check skips the first two bodies, those
    // of the run before the restart. The new run starts over at A, although A had been accepted.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(
        Log(all.begin() + 2, all.end()),
        (Log{"nombre=A&Texto=a&llaveempresa=CLAVE123&w_elimina=1", "nombre=B&Texto=b&llaveempresa=CLAVE123&w_elimina=0",
             "nombre=C&Texto=c&llaveempresa=CLAVE123&w_elimina=0"}));
    EXPECT_EQ(filedWhilePosting, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(window.log,
              (Log{"...Procesando archivo de diseño: TICKETS_TESMORA.txt", ">> A", "     resultado: OK", ">> B",
                   "     resultado: OK", ">> C", "     resultado: OK"}
               + kBanner));
    EXPECT_EQ(read("Ruvelta/send/TICKETS_TESMORA.txt"), records);
    EXPECT_EQ(folders(), (WorkFolders{.send = {"TICKETS_TESMORA.txt"}}));
    EXPECT_FALSE(restarted.aborta);
}

// The flag belongs to the jobs object and not to one job: a refused design makes the portfolio job
// file cartera.txt as an error without posting it.
TEST_F(TicketDesignTest, FailureInOneJobSendsTheOtherJobsFilesToTheErrorFolder)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"a\",;"}));
    server.queueReply(LoopbackHttpServer::reply(200, "0"));
    jobs.btnEnviarTicketsClick();
    ASSERT_TRUE(jobs.aborta);
    // Takes the refused design out of the outbox, so that the folder check at the end sees the
    // portfolio file alone.
    std::filesystem::remove(temp.path() / designFile);
    putOutbox("cartera.txt", crlfFile({"R1,x,"}));

    jobs.btnCarteraClick();

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(folders(), (WorkFolders{.err = {"cartera.txt"}}));
}

// Reading a large file takes long enough under Wine to be felt: the window gets its turns meanwhile. This file
// holds no record, so no exchange gives the window a turn either.
TEST_F(TicketDesignTest, WindowGetsItsTurnsWhileALargeFileIsRead)
{
    std::string content;
    // No line holds a semicolon, so the regrouping closes no record and nothing is posted. With
    // 20,000 lines, the 20 waits asked for below come to one turn per thousand lines.
    for (int i = 0; i < 20000; ++i)
        content += "B\r\n";
    putOutbox("TICKETS_TESMORA.txt", content);

    jobs.btnEnviarTicketsClick();

    EXPECT_TRUE(server.requests().empty());
    EXPECT_GE(window.waits, 20) << "no turn for more than a thousand lines";
}

// A file that an earlier run rewrote keeps its form, whatever encoding it was saved in since.
TEST_F(TicketDesignTest, RecordsFileIsSentAsItStandsAndNotRewritten)
{
    // The byte order mark gives a rewrite away: the file written back is ANSI and has none, so
    // finding the same bytes in the sent folder proves the file was only moved.
    const std::string content = "\xEF\xBB\xBF" + crlfFile({"A,\"ñ\",\\r\\n", "B,\"b\",\\r\\n"});
    putOutbox("TICKETS_TESMORA.txt", content);

    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(bodies(),
              (Log{"nombre=A&Texto=%C3%B1&llaveempresa=CLAVE123&w_elimina=1",
                   "nombre=B&Texto=b&llaveempresa=CLAVE123&w_elimina=0"}));
    EXPECT_EQ(read("Ruvelta/send/TICKETS_TESMORA.txt"), content);
}

TEST_F(TicketDesignTest, DesignFileIsWrittenBackEvenWhileTheFlagIsSet)
{
    putOutbox("TICKETS_TESMORA.txt", crlfFile({"A,\"x", "y\",;"}));
    // Regrouping comes before the flag is looked at, so the error folder receives the joined
    // record and not the two original lines. Progress stops at its opening 0.
    jobs.aborta = true;

    jobs.btnEnviarTicketsClick();

    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read("Ruvelta/err/TICKETS_TESMORA.txt"), crlfFile({"A,\"x\\r\\ny\",\\r\\n"}));
    EXPECT_EQ(window.progress, (std::vector<int>{0}));
}

struct NothingToSendCase {
    const char* name;
    std::string content;
};

class DesignFileWithNothingToSendTest : public TicketDesignTest,
                                        public ::testing::WithParamInterface<NothingToSendCase> {};

// Nothing to send is no success, but no reason to stop the other job either: the file is reported, set aside in
// the error folder as it was, and the portfolio that follows is sent.
TEST_P(DesignFileWithNothingToSendTest, IsReportedAndFiledAsAnErrorAndThePortfolioIsStillSent)
{
    putOutbox("TICKETS_TESMORA.txt", GetParam().content);

    jobs.btnEnviarTicketsClick();

    EXPECT_EQ(window.log, (Log{std::string(kDate) + " !! La estructura del archivo no es válida TICKETS_TESMORA.txt"}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(folders(), (WorkFolders{.err = {"TICKETS_TESMORA.txt"}}));
    EXPECT_EQ(read("Ruvelta/err/TICKETS_TESMORA.txt"), GetParam().content);
    // The flag stays down, unlike after a refusal, and that is what lets the portfolio below go
    // out on the same jobs object.
    EXPECT_FALSE(jobs.aborta);

    putOutbox("cartera.txt", crlfFile({"R1,x,"}));
    jobs.btnCarteraClick();

    EXPECT_EQ(bodies(), (Log{"idruta=R1&rutanombre=x&llaveempresa=CLAVE123&w_elimina=1"}));
    EXPECT_EQ(folders(), (WorkFolders{.send = {"cartera.txt"}, .err = {"TICKETS_TESMORA.txt"}}));
}

// The byte order mark is a literal of its own because a hex escape takes in every hex digit after
// it: written together, \xBF would swallow the A. NoRecord has lines but no semicolon; NoLine is
// an empty file.
INSTANTIATE_TEST_SUITE_P(DesignFile, DesignFileWithNothingToSendTest,
                         ::testing::Values(NothingToSendCase{"NoRecord",
                                                             "\xEF\xBB\xBF"
                                                             "A,\"sin cierre\",\r\nB\n"},
                                           NothingToSendCase{"NoLine", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TicketDesignTest, DesignFileThatCannotBeWrittenBackStopsBeforeAnythingIsSent)
{
    const std::u16string path = joinPath(paths.outbox, u"TICKETS_TESMORA.txt");
    const std::string content = crlfFile({"A,\"a\",;"});
    putOutbox("TICKETS_TESMORA.txt", content);
    // Must stay alive across the click, since it is what keeps the file from being replaced. Where
    // it cannot take effect the test is skipped, as the write would succeed.
    const UnreplaceableFile locked(path);
    if (!locked.active())
        GTEST_SKIP() << "this platform and user cannot refuse the replacement of a file";

    const std::string message = errorMessageOf([&] { jobs.btnEnviarTicketsClick(); });

    // Compares only the start of the message, up to the path and the full stop; what follows is
    // left open.
    EXPECT_EQ(message.rfind("Cannot create file \"" + toUtf8(path) + "\". ", 0), 0u) << message;
    // The write back comes before the "Procesando" line and before the first post, so its failure
    // leaves no log, no request, the original bytes in the outbox and the flag down.
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read(designFile), content);
    EXPECT_FALSE(jobs.aborta);
}

}  // namespace
}  // namespace ruvelta::test
