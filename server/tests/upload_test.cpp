// Portfolio lines and ticket designs posted as the desktop program posts them.

#include "server_fixture.h"

#include <sqlite3.h>

namespace ruvelta::server::test {
namespace {

using nlohmann::json;

constexpr const char* kPortfolioPath = "/put_kdcartera";
constexpr const char* kDesignPath = "/put_kdtickets";

// Written out here again on purpose: a name misspelt on the server's side makes these posts fail.
const std::vector<std::string> kPortfolioNames = {
    "idruta",    "rutanombre",  "llave",     "idpromo",      "idperiodo", "anual",        "sem",      "idvrem",
    "fecha",     "perpago",     "numpagos",  "ultimoabono",  "total",     "aboper",       "impcred",  "cargos",
    "abonos",    "saldo",       "impvenc",   "rec_idrec",    "rec_cb",    "rec_fecha",    "idperson", "nombre",
    "callenums", "col",         "mpo",       "edo",          "cp",        "telcel",       "tel",      "email",
    "diavisita", "a1_idperson", "a1_nombre", "a1_callenums", "a1_col",    "a1_mpo",       "a1_edo",   "a1_cp",
    "a1_telcel", "a1_tel",      "a1_email",  "a2_idperson",  "a2_nombre", "a2_callenums", "a2_col",   "a2_mpo",
    "a2_edo",    "a2_cp",       "a2_telcel", "a2_tel",       "a2_email",  "latitud",      "longitud", "notifsms",
};

// The form comes by value, so the caller's copy stays without the key and the flag and can serve
// as the expected fields later. A flag of "1" asks for earlier rows to be replaced, "0" for this
// one to be added.
Form withKey(Form form, const std::string& key, bool replace)
{
    form.emplace_back("llaveempresa", key);
    form.emplace_back("w_elimina", replace ? "1" : "0");
    return form;
}

// A short portfolio line: its route and loan id, enough to tell rows apart.
Form loanLine(const std::string& route, const std::string& loan, const std::string& key, bool replace)
{
    return withKey({{"idruta", route}, {"idvrem", loan}}, key, replace);
}

// A complete line whose values hold what the encoding must carry through: accents, signs that are escaped,
// a plus, a percent sign, a character beyond the BMP, a control character, empty values.
Form completeLine()
{
    Form form;
    // Every field first gets a value of its own, v0 for idruta up to v55 for notifsms, so two
    // columns swapped in storage would show up as a difference.
    for (std::size_t i = 0; i < kPortfolioNames.size(); ++i)
        form.emplace_back(kPortfolioNames[i], "v" + std::to_string(i));
    const std::map<std::string, std::string> special = {
        {"idruta", "R01"},
        {"rutanombre", "Ruta_Norte"},
        {"nombre", "José_Ángel_Martínez_Núñez"},
        {"callenums", "Av._Juárez_123__Int._4"},
        {"col", "LUZ_&_GAS"},
        {"email", "cliente+1@correo.mx"},
        {"a1_nombre", "Ñandú 100% <ok> [x] #1 *=?"},
        {"a2_nombre", "sonrisa \xF0\x9F\x98\x80"},
        {"a2_callenums", "tab\there\r\nline"},
        {"tel", ""},
        {"a2_email", ""},
        {"latitud", "20.6736"},
        {"longitud", "-103.3440"},
    };
    // Overwrites values in place, which keeps the order of the names;
    // ShortLinesStoreOnlyTheFieldsSent cuts its prefixes from that order.
    for (auto& [name, value] : form)
        if (const auto found = special.find(name); found != special.end())
            value = found->second;
    return form;
}

// Sends one value for each known name and compares the stored row as a whole.
TEST_F(ServerTest, CompleteLineIsStoredFieldForField)
{
    const Form line = completeLine();
    const HttpAnswer answer = post(kPortfolioPath, withKey(line, kDemoKey, true));

    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, kSuccessBody);
    EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.header("connection"), "close");
    EXPECT_TRUE(answer.closedAfterReply) << "the keep-alive request of the desktop program is answered and closed";

    const json rows = list({"portfolio", "Demo"});
    ASSERT_EQ(rows.size(), 1u);
    json expected = json::object();
    for (const auto& [name, value] : line)
        expected[name] = value;
    // Comparing whole objects finds missing fields as well as extra ones. The key and the flag
    // must not be stored, and the empty tel and a2_email must come back as empty strings.
    EXPECT_EQ(rows[0]["fields"], expected);
}

TEST_F(ServerTest, ShortLinesStoreOnlyTheFieldsSent)
{
    const Form line = completeLine();
    // The counts are prefixes of the full line: 0 sends just the key and the flag, 1 only idruta,
    // 10 ends with perpago, and 55 leaves out only notifsms, the last name.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{55}}) {
        SCOPED_TRACE(count);
        const Form sent(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(count));
        ASSERT_EQ(post(kPortfolioPath, withKey(sent, kOtherKey, false)).body, kSuccessBody);

        const json rows = list({"portfolio", "Otra"});
        json expected = json::object();
        for (const auto& [name, value] : sent)
            expected[name] = value;
        // Nothing is replaced here, so rows pile up from round to round and the one just posted is
        // the last in the listing. Fields that were not sent must be absent, not empty.
        EXPECT_EQ(rows.back()["fields"], expected);
    }
}

// Common form decoding turns a plus into a space, but here "1+2" must stay "1+2", the same result
// as "1%2B2"; a space comes only from %20. The hex digits of an escape may be in either case.
TEST_F(ServerTest, EscapesAreDecodedAsUtf8AndABarePlusStaysAPlus)
{
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    const Case cases[] = {
        {"1+2", "1+2"},     {"1%2B2", "1+2"},
        {"a%20b", "a b"},   {"%c3%a9", "é"},
        {"%C3%89", "É"},    {"LUZ_%26_GAS", "LUZ_&_GAS"},
        {"100%25", "100%"}, {"", ""},
        {"%E2%82%AC", "€"}, {"a/b?c;d,e", "a/b?c;d,e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        // Written by hand instead of with encodeForm, so that each escape reaches the server
        // exactly as the table spells it.
        const std::string body =
            std::string("idruta=R09&rutanombre=") + c.encoded + "&llaveempresa=" + kDemoKey + "&w_elimina=1";
        ASSERT_EQ(roundTrip(port(), desktopPost(port(), kPortfolioPath, body)).body, kSuccessBody);

        const json rows = list({"portfolio", "Demo", "--route", "R09"});
        // Each post carries w_elimina=1, so it removes the row of the round before and R09 holds
        // one row every time.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["fields"]["rutanombre"], c.decoded);
    }
}

std::vector<std::string> loans(const json& rows)
{
    std::vector<std::string> ids;
    // Each row must have an idvrem, so this does not suit listings that include lines posted
    // without one.
    for (const auto& row : rows)
        ids.push_back(row["fields"]["idvrem"]);
    return ids;
}

// The flag works within one company and one exact route id. The first posts fill three routes of
// Demo and one of Otra, and the later ones check that a replacement touches no other group.
TEST_F(ServerTest, ReplaceFlagReplacesTheRowsOfThatRouteOnly)
{
    // A2 is the only one sent with "0", so it joins A1 on R01. L1 goes to r01 with "1" and must
    // leave both of them in place.
    for (const Form& line : {loanLine("R01", "A1", kDemoKey, true), loanLine("R01", "A2", kDemoKey, false),
                             loanLine("R02", "B1", kDemoKey, true), loanLine("R01", "O1", kOtherKey, true),
                             loanLine("r01", "L1", kDemoKey, true)})
        ASSERT_EQ(post(kPortfolioPath, line).body, kSuccessBody);

    const auto loansOn = [this](const std::string& company, const std::string& route) {
        return loans(list({"portfolio", company, "--route", route}));
    };
    EXPECT_EQ(loansOn("Demo", "R01"), (std::vector<std::string>{"A1", "A2"}));

    // Replaces A1 and A2 together: the flag clears the whole route, not just a row with the same
    // loan id.
    ASSERT_EQ(post(kPortfolioPath, loanLine("R01", "A3", kDemoKey, true)).body, kSuccessBody);
    EXPECT_EQ(loansOn("Demo", "R01"), std::vector<std::string>{"A3"});
    EXPECT_EQ(loansOn("Demo", "R02"), std::vector<std::string>{"B1"});
    EXPECT_EQ(loansOn("Demo", "r01"), std::vector<std::string>{"L1"}) << "route ids differ by letter case";
    EXPECT_EQ(loansOn("Otra", "R01"), std::vector<std::string>{"O1"}) << "another company's route is its own";

    // With "0" the row is added after the existing one, so R02 lists B1 and then B2.
    ASSERT_EQ(post(kPortfolioPath, loanLine("R02", "B2", kDemoKey, false)).body, kSuccessBody);
    EXPECT_EQ(loansOn("Demo", "R02"), (std::vector<std::string>{"B1", "B2"}));
}

// A missing route forms a group of its own. The second empty post replaces the first, and neither
// touches R01, so two rows remain: A1 and one without fields.
TEST_F(ServerTest, LinesWithoutRouteReplaceOnlyLinesWithoutRoute)
{
    ASSERT_EQ(post(kPortfolioPath, loanLine("R01", "A1", kDemoKey, true)).body, kSuccessBody);
    ASSERT_EQ(post(kPortfolioPath, withKey({}, kDemoKey, true)).body, kSuccessBody);
    ASSERT_EQ(post(kPortfolioPath, withKey({}, kDemoKey, true)).body, kSuccessBody);

    const json rows = list({"portfolio", "Demo"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["fields"]["idvrem"], "A1");
    EXPECT_EQ(rows[1]["fields"], json::object());
}

std::vector<std::string> designNames(const json& designs)
{
    std::vector<std::string> names;
    // A design posted without a name is listed with null, which would throw if read as a string;
    // the marker keeps its place in the list.
    for (const auto& design : designs)
        names.push_back(design["nombre"].is_null() ? "(none)" : design["nombre"].get<std::string>());
    return names;
}

// Unlike portfolio lines, designs have no smaller group than the company: a post with "1" clears
// all designs of that company, whatever their names.
TEST_F(ServerTest, DesignsAreReplacedByTheFirstOfARunAndAddedAfter)
{
    // The doubled backslashes send a literal backslash and letter, not line breaks, and the
    // listing must return them unchanged.
    const std::string text = "Gracias_por_su_pago\\r\\n\\r\\nCliente:_[NOMBRE]\\r\\nVuelva_pronto_ñ";
    ASSERT_EQ(post(kDesignPath, withKey({{"nombre", "RECIBO"}, {"Texto", text}}, kDemoKey, true)).body, kSuccessBody);
    ASSERT_EQ(post(kDesignPath, withKey({{"nombre", "AVISO"}, {"Texto", "Saldo__al_corte"}}, kDemoKey, false)).body,
              kSuccessBody);
    // A design with neither name nor text is accepted and stored with both as null, which gives
    // the third entry below.
    ASSERT_EQ(post(kDesignPath, withKey({}, kDemoKey, false)).body, kSuccessBody);
    ASSERT_EQ(post(kDesignPath, withKey({{"nombre", "SUYO"}}, kOtherKey, true)).body, kSuccessBody);

    const json designs = list({"designs", "Demo"});
    EXPECT_EQ(designNames(designs), (std::vector<std::string>{"RECIBO", "AVISO", "(none)"}));
    EXPECT_EQ(designs[0]["Texto"], text);
    EXPECT_TRUE(designs[2]["Texto"].is_null());

    // One post with "1" removes RECIBO, AVISO and the nameless design at once, while SUYO of the
    // other company stays.
    ASSERT_EQ(post(kDesignPath, withKey({{"nombre", "PROMESA"}, {"Texto", "x"}}, kDemoKey, true)).body, kSuccessBody);
    EXPECT_EQ(designNames(list({"designs", "Demo"})), std::vector<std::string>{"PROMESA"});
    EXPECT_EQ(designNames(list({"designs", "Otra"})), std::vector<std::string>{"SUYO"});
}

// A refusal still has status 200; only the body tells it from a success, with Resultado "0" and a
// different text for a missing key than for an unknown one.
TEST_F(ServerTest, UnknownOrEmptyKeyIsRefusedAndNothingStored)
{
    struct Case {
        const char* path;
        const char* key;
        const char* reply;
    };
    // The third case is Demo's real key in capitals, so keys must match by letter case too.
    const Case cases[] = {
        {kPortfolioPath, "", R"([{"Resultado":"0","Error":"Falta la llave de empresa"}])"},
        {kPortfolioPath, "wrong-key-999", R"([{"Resultado":"0","Error":"Llave de empresa no válida"}])"},
        {kPortfolioPath, "DEMO-KEY-0001", R"([{"Resultado":"0","Error":"Llave de empresa no válida"}])"},
        {kDesignPath, "", R"([{"Resultado":"0","Error":"Falta la llave de empresa"}])"},
        {kDesignPath, "wrong-key-999", R"([{"Resultado":"0","Error":"Llave de empresa no válida"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " key '" + c.key + "'");
        const HttpAnswer answer = post(c.path, withKey({{"nombre", "X"}}, c.key, true));
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, c.reply);
    }
    // Both companies are checked, so a refused post that was stored under either of them would be
    // found.
    for (const char* company : {"Demo", "Otra"}) {
        EXPECT_EQ(list({"portfolio", company}), json::array());
        EXPECT_EQ(list({"designs", company}), json::array());
    }
}

// Needs a TestConnection of its own, because roundTrip sends everything at once and the body must
// wait here for the interim reply.
TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    const std::string body = encodeForm(loanLine("R01", "A1", kDemoKey, true));
    TestConnection connection(port());
    connection.send(
        "POST /put_kdcartera HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
        "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n");
    // The body has not been sent yet, so a server that waited for it before answering would make
    // this read time out.
    EXPECT_EQ(connection.readAnswer().status, 100u);
    connection.send(body);
    EXPECT_EQ(connection.readAnswer().body, kSuccessBody);
    EXPECT_EQ(loans(list({"portfolio", "Demo"})), std::vector<std::string>{"A1"});
}

// Runs SQL on the server's database from outside, as another program would.
void runSql(const std::filesystem::path& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // The server has the same file open, so a lock held for a moment is waited for, up to five
    // seconds, instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // A failure is recorded without leaving the function, so the message is still freed and the
    // database closed.
    EXPECT_EQ(result, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Makes the database itself refuse certain rows through triggers, then checks that a failed
// replacement brings back what it had already deleted.
TEST_F(ServerTest, FailedStoreLeavesEarlierDataUntouched)
{
    ASSERT_EQ(post(kPortfolioPath, loanLine("R01", "A1", kDemoKey, true)).body, kSuccessBody);
    ASSERT_EQ(post(kPortfolioPath, loanLine("R01", "A2", kDemoKey, false)).body, kSuccessBody);
    ASSERT_EQ(post(kDesignPath, withKey({{"nombre", "RECIBO"}}, kDemoKey, true)).body, kSuccessBody);
    // Inserting a row named FALLA fails after the replacing delete has run inside the same transaction.
    runSql(database(),
           "CREATE TRIGGER refuse_row BEFORE INSERT ON portfolio_rows WHEN NEW.idvrem = 'FALLA' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
           "CREATE TRIGGER refuse_design BEFORE INSERT ON designs WHEN NEW.name = 'FALLA' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // With "1" this post would clear A1 and A2 from R01 before its own insert is refused. Only a
    // rollback of the whole transaction lets both be listed again below.
    const HttpAnswer portfolioAnswer = post(kPortfolioPath, loanLine("R01", "FALLA", kDemoKey, true));
    const HttpAnswer designAnswer = post(kDesignPath, withKey({{"nombre", "FALLA"}}, kDemoKey, true));

    EXPECT_EQ(portfolioAnswer.status, 500u);
    EXPECT_EQ(designAnswer.status, 500u);
    EXPECT_EQ(loans(list({"portfolio", "Demo"})), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(designNames(list({"designs", "Demo"})), std::vector<std::string>{"RECIBO"});
    // A normal post must work straight after the failures, which shows that no open transaction or
    // lock was left behind.
    EXPECT_EQ(post(kPortfolioPath, loanLine("R01", "A3", kDemoKey, false)).body, kSuccessBody);
}

}  // namespace
}  // namespace ruvelta::server::test
