// One portfolio line as the server receives it, and what the log says about it.

#include "job_test_support.h"
#include "support/transport_failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ruvelta::test {
namespace {

using Log = std::vector<std::string>;

// Fields v0, v1, ... each followed by a comma; position 23 is a quoted name with an accent, a space and a comma.
std::u16string numberedLine(int fieldCount, bool lastComma = true)
{
    std::u16string line;
    for (int i = 0; i < fieldCount; ++i) {
        // The quoted field checks two rules at once: a comma inside quotes does not end the field,
        // and the name reaches the server without its quotes. `José Ángel, hijo` is expected as
        // `José_Ángel__hijo`, with the first space, the comma and the second space each turned
        // into an underscore.
        line += i == 23 ? std::u16string(u"\"José Ángel, hijo\"") : u"v" + fromAscii(std::to_string(i));
        // With `lastComma` false only the final field goes without its comma; `numberedLine(2,
        // false)` gives `v0,v1` instead of `v0,v1,`.
        if (i + 1 < fieldCount || lastComma)
            line += u',';
    }
    return line;
}

// The value number is the field's position in the line, so a swapped or skipped name shows up at
// once. Positions 0 to 55 give 56 entries; the key and the route mark follow them and do not come
// from the line. The accented letters are percent-encoded as UTF-8, so é becomes %C3%A9.
const std::string kCompleteLineBody =
    "idruta=v0&rutanombre=v1&llave=v2&idpromo=v3&idperiodo=v4&anual=v5&sem=v6&idvrem=v7&fecha=v8&perpago=v9"
    "&numpagos=v10&ultimoabono=v11&total=v12&aboper=v13&impcred=v14&cargos=v15&abonos=v16&saldo=v17&impvenc=v18"
    "&rec_idrec=v19&rec_cb=v20&rec_fecha=v21&idperson=v22&nombre=Jos%C3%A9_%C3%81ngel__hijo&callenums=v24&col=v25"
    "&mpo=v26&edo=v27&cp=v28&telcel=v29&tel=v30&email=v31&diavisita=v32&a1_idperson=v33&a1_nombre=v34"
    "&a1_callenums=v35&a1_col=v36&a1_mpo=v37&a1_edo=v38&a1_cp=v39&a1_telcel=v40&a1_tel=v41&a1_email=v42"
    "&a2_idperson=v43&a2_nombre=v44&a2_callenums=v45&a2_col=v46&a2_mpo=v47&a2_edo=v48&a2_cp=v49&a2_telcel=v50"
    "&a2_tel=v51&a2_email=v52&latitud=v53&longitud=v54&notifsms=v55&llaveempresa=CLAVE123&w_elimina=1";

// Built from positions 7, 19 and 23 of the line, the ones the body sends as `idvrem`, `rec_idrec`
// and `nombre`.
const std::string kCompleteSummary = ">> ID ptmo:v7 ID recibo:v19 José_Ángel__hijo";

class PortfolioUploadTest : public JobsTest {
protected:
    // Hands one line straight to the upload without going through an outbox file. `w_idruta`
    // therefore carries over from one call to the next within a test, and the expected route marks
    // depend on that.
    RecordVerdict send(const std::u16string& line)
    {
        return jobs.portfolio().SubeLineaDetalle(u"cartera.txt", line, 0);
    }
    bool accepted(const std::u16string& line) { return send(line).accepted(); }
};

TEST_F(PortfolioUploadTest, CompleteLinePostsTheFiftySixNamedFieldsThenKeyAndRouteMark)
{
    // The 60-field line has four fields more than there are names; v56 to v59 must be dropped
    // without changing the body.
    for (const int fieldCount : {56, 60}) {
        SCOPED_TRACE(fieldCount);
        // Both passes send route v0. Unless the remembered route is cleared, the second pass would
        // see the same route again and send `w_elimina=0`.
        jobs.portfolio().w_idruta.clear();
        window.log.clear();

        EXPECT_TRUE(accepted(numberedLine(fieldCount)));

        EXPECT_EQ(server.requests().back().body, kCompleteLineBody);
        EXPECT_EQ(server.requests().back().target, "/put_kdcartera");
        EXPECT_EQ(window.log, (Log{kCompleteSummary, "     resultado: OK"}));
        EXPECT_FALSE(jobs.aborta);
    }
}

TEST_F(PortfolioUploadTest, ShortAndCutLinesSendWhatTheyHaveAndSummariseWhatTheyReach)
{
    // `entries` counts the name=value pairs in the body: the fields that end in a comma plus two
    // for the key and the route mark. `a,b,c,` gives 3 + 2 = 5. A last field without its comma is
    // not sent, so that line gives 55 + 2 = 57. The summary grows only when the line reaches
    // position 7, 19 or 23: seven fields end at v6 and leave it bare.
    const struct {
        const char* what;
        std::u16string line;
        std::size_t entries;
        std::string summary;
    } cases[] = {
        {"empty line", u"", 2, ">> "},
        {"three fields", u"a,b,c,", 5, ">> "},
        {"seven fields", numberedLine(7), 9, ">> "},
        {"ten fields", numberedLine(10), 12, ">> ID ptmo:v7"},
        {"twenty fields", numberedLine(20), 22, ">> ID ptmo:v7 ID recibo:v19"},
        {"last field without its comma", numberedLine(56, false), 57, kCompleteSummary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.log.clear();

        EXPECT_TRUE(accepted(c.line));

        const std::string body = server.requests().back().body;
        // Pairs are joined by `&`, so there is one more pair than there are separators. A literal
        // `&` inside a value would upset this count; the values used here have none.
        EXPECT_EQ(static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) + 1, c.entries) << body;
        EXPECT_EQ(window.log, (Log{c.summary, "     resultado: OK"}));
    }
    // An empty line has an empty route id, which equals the still empty `w_idruta` of a new
    // fixture, so the first request carries mark 0.
    EXPECT_EQ(server.requests()[0].body, "llaveempresa=CLAVE123&w_elimina=0");
    // The sixth case is the one without the last comma; its position 55 is `notifsms`, the name
    // that must be missing.
    EXPECT_EQ(server.requests()[5].body.find("notifsms"), std::string::npos);
}

TEST_F(PortfolioUploadTest, RouteMarkStartsEveryRunOfOneRouteWithinAFile)
{
    // The rows are one sequence, not separate cases: each mark depends on the route left by the
    // row before. The mark is 1 when the route differs from the remembered one and 0 when it
    // repeats, so going back to b after the empty line counts as a new run. Reordering rows
    // changes the expected marks.
    const struct {
        std::u16string line;
        const char* mark;
        std::u16string routeAfter;
    } lines[] = {
        {u"A,x,", "w_elimina=1", u"A"}, {u"A,y,", "w_elimina=0", u"A"},
        {u"B,z,", "w_elimina=1", u"B"}, {u"b,z,", "w_elimina=1", u"b"},      // letter case counts
        {u"", "w_elimina=1", u""},                                           // an empty line has an empty route id
        {u"b,z,", "w_elimina=1", u"b"}, {u"\"b\",z,", "w_elimina=0", u"b"},  // compared after the quotes are gone
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(toUtf8(l.line));
        EXPECT_TRUE(accepted(l.line));
        const std::string body = server.requests().back().body;
        // Takes the text after the last `&`, which also checks that the route mark is the final
        // pair of the body.
        EXPECT_EQ(body.substr(body.rfind('&') + 1), l.mark);
        EXPECT_EQ(jobs.portfolio().w_idruta, l.routeAfter);
    }
}

TEST_F(PortfolioUploadTest, EveryFileStartsItsRouteMarksAfresh)
{
    // The first file ends with route B and the second begins with it. If the remembered route
    // survived from one file to the next, the line `B,ultimo,` would follow another B and get mark
    // 0.
    putOutbox("uno.txt", crlfFile({"A,x,", "A,x,", "B,x,"}));
    putOutbox("dos.txt", crlfFile({"B,ultimo,"}));

    jobs.btnCarteraClick();

    const Log sent = bodies();
    // Three lines from one file and one from the other. The bodies are then looked up by content,
    // so the checks do not depend on which file is sent first.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "idruta=B&rutanombre=ultimo&llaveempresa=CLAVE123&w_elimina=1"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "idruta=B&rutanombre=x&llaveempresa=CLAVE123&w_elimina=1"), 1);
}

TEST_F(PortfolioUploadTest, KeyBoxAndStoredHostAreReadForEveryLine)
{
    LoopbackHttpServer otherServer;
    EXPECT_TRUE(accepted(u"A,x,"));
    // Key and host change between two lines on the same `jobs` object, so a value read once at the
    // start would send the second line to the first server with the old key.
    window.key = u"OTRA CLAVE";
    window.host = otherServer.baseUrl();

    EXPECT_TRUE(accepted(u"A,x,"));

    ASSERT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(otherServer.requests().size(), 1u);
    // The mark is 0 although this server has not seen route A before: the route memory belongs to
    // the upload, not to the host. The space in the key goes out as %20.
    EXPECT_EQ(otherServer.requests()[0].body, "idruta=A&rutanombre=x&llaveempresa=OTRA%20CLAVE&w_elimina=0");
}

// One server reply with status 200 and what must follow from it: the line in the log and the two
// answers of the verdict.
struct VerdictCase {
    const char* what;
    std::string replyBody;
    std::string verdictLine;
    bool accepted;
    bool mayTryAgain;  // the server did not refuse the record itself
};

class PortfolioVerdictTest : public PortfolioUploadTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(PortfolioVerdictTest, SummaryThenVerdictAndOnlyTheExactSuccessReplyIsAccepted)
{
    // Has to be queued before the line is sent, since the server answers the next request with it.
    server.queueReply(LoopbackHttpServer::reply(200, GetParam().replyBody));

    // P7 stands at position 7, so the summary names it; the line ends long before positions 19 and
    // 23, which add nothing.
    const RecordVerdict verdict = send(u"R1,n,a,b,c,d,e,P7,");

    EXPECT_EQ(verdict.accepted(), GetParam().accepted);
    EXPECT_EQ(verdict.mayTryAgain(), GetParam().mayTryAgain);
    if (!GetParam().accepted) {
        EXPECT_EQ(verdict.outcome, RecordVerdict::Outcome::refused);
        // The refused reply is kept exactly as received, line break and surrounding blanks
        // included.
        EXPECT_EQ(toUtf8(verdict.reply), GetParam().replyBody);
    }

    EXPECT_EQ(window.log, (Log{">> ID ptmo:P7", GetParam().verdictLine}));
    // A refusal raises `aborta` even for the reply `0`, where the verdict allows another try.
    EXPECT_EQ(jobs.aborta, !GetParam().accepted);
}

// The success text is compared whole: a line break after it or blanks around it turn it into a
// processing error. Only the bare `0` gets its own message and may be tried again; an empty reply
// is a processing error and may not.
INSTANTIATE_TEST_SUITE_P(
    Replies, PortfolioVerdictTest,
    ::testing::Values(VerdictCase{"success", "[{\"Resultado\":\"1\"}]", "     resultado: OK", true, false},
                      VerdictCase{"zero", "0", "resultado: 0 Servicio no disponible", false, true},
                      VerdictCase{"success and line break", "[{\"Resultado\":\"1\"}]\r\n",
                                  "Error de procesamiento: [{\"Resultado\":\"1\"}]\r\n", false, false},
                      VerdictCase{"success in blanks", " [{\"Resultado\":\"1\"}] ",
                                  "Error de procesamiento:  [{\"Resultado\":\"1\"}] ", false, false},
                      VerdictCase{"empty", "", "Error de procesamiento: ", false, false},
                      VerdictCase{"other", "[{\"Resultado\":\"2\"}]", "Error de procesamiento: [{\"Resultado\":\"2\"}]",
                                  false, false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so the
        // blanks in `what` have to go.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

const Log kTransportFailure = {
    "Imposible conectar con hosting remoto. Archivo no enviado...cartera.txt",
    "Verifique su conexión a internet",
    "Una vez resuelto el problema detenga este servicio y reinicie la aplicación",
};

TEST_F(PortfolioUploadTest, FailedPostLogsTheThreeTransportLinesAndNoSummary)
{
    const struct {
        const char* what;
        std::u16string host;
        std::string reply;
        TransportFailure kind;
    } cases[] = {
        {"404", server.baseUrl(), LoopbackHttpServer::reply(404, "CLAVE123 not found").bytes, TransportFailure::status},
        {"500", server.baseUrl(), LoopbackHttpServer::reply(500, "boom").bytes, TransportFailure::status},
        {"broken reply", server.baseUrl(), "garbage\r\n\r\n", TransportFailure::reply},
        {"connection refused", closedPortUrl(), {}, TransportFailure::connection},
        {"host without scheme", server.baseUrl().substr(7), {}, TransportFailure::address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.log.clear();
        window.supportNotes.clear();
        window.host = c.host;
        jobs.aborta = false;
        // A value that no line sends, so the check at the end of the loop proves that the route is
        // remembered even when its post fails.
        jobs.portfolio().w_idruta = u"ANTERIOR";
        // The last two cases make no request to this server, so they have no reply to queue.
        if (!c.reply.empty())
            server.queueReply({c.reply});

        const RecordVerdict verdict = send(u"R7,n,a,b,c,d,e,P7,");

        EXPECT_EQ(verdict.outcome, RecordVerdict::Outcome::notReached);
        EXPECT_EQ(verdict.cause, c.kind);
        EXPECT_TRUE(verdict.mayTryAgain());
        EXPECT_EQ(window.log, kTransportFailure);
        // The technical cause goes to the log file only.
        ASSERT_EQ(window.supportNotes.size(), 1u);
        EXPECT_GT(window.supportNotes[0].size(), std::string("   causa: ").size());
        // `rfind` with start 0 matches only at the beginning, so this is a prefix check; the size
        // check before it demands that some cause follows the prefix.
        EXPECT_EQ(window.supportNotes[0].rfind("   causa: ", 0), 0u) << window.supportNotes[0];
        EXPECT_TRUE(jobs.aborta);
        EXPECT_EQ(jobs.portfolio().w_idruta, u"R7");
    }
}

}  // namespace
}  // namespace ruvelta::test
