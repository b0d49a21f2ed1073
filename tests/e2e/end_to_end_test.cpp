// The real window against the real reference server: run-e2e.sh starts the server, gives this program its address
// and a company key, and afterwards compares what the server stored with the expectations written here.

#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "support/trusted_authority_win.h"
#include "window_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

// The first call gives the size with the terminator, the second the length without it. A variable
// that is unset and one that is set but empty both come back as an empty string, so callers have
// one case to test.
std::wstring environment(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::wstring fromUtf8Wide(const std::string& utf8)
{
    return wide(fromUtf8(utf8));
}

// A Kredanto exchange file: Windows-1252, every line ended by CR LF.
std::string kredantoFile(const std::vector<std::string>& utf8Lines)
{
    std::string bytes;
    for (const std::string& line : utf8Lines)
        bytes += toWindows1252(fromUtf8(line)) + "\r\n";
    return bytes;
}

// ---- What is sent, and what the server must hold afterwards ----

// One field of a portfolio line: as Kredanto writes it, and as the server must store it.
struct Cell {
    std::string written;
    std::string stored;
};

Cell plain(const std::string& text)
{
    return {text, text};
}

// Adds the outer quotes and nothing more: a quote inside text goes out bare. What the server must
// hold is spelled out by the caller, not computed; in "Calle 5 de Mayo #77, Depto. 2" the comma
// and the blank after it each become an underscore, giving #77__Depto.
Cell quoted(const std::string& text, const std::string& stored)
{
    return {"\"" + text + "\"", stored};
}

using PortfolioRow = std::vector<std::pair<std::string, Cell>>;  // the 56 fields in line order

std::wstring stored(const PortfolioRow& row, const std::string& name)
{
    // name must be one of the row's fields: the result is used without a comparison with end.
    const auto found = std::find_if(row.begin(), row.end(), [&](const auto& field) { return field.first == name; });
    return fromUtf8Wide(found->second.stored);
}

// The log line that announces a loan.
std::wstring summaryLine(const PortfolioRow& row)
{
    // The log shows the stored form of the name, with underscores. For the first loan the line
    // begins ">> ID ptmo:50001 ID recibo:90001".
    return L">> ID ptmo:" + stored(row, "idvrem") + L" ID recibo:" + stored(row, "rec_idrec") + L" "
        + stored(row, "nombre") + L"\r\n";
}

// The order of the entries is the order of the columns: the field names are not written to the
// file, so moving one entry would shift values into other columns. Empty fields are listed too, as
// each holds a place.
PortfolioRow firstLoan()
{
    return {
        {"idruta", plain("R01")},
        {"rutanombre", quoted("Ruta Norte", "Ruta_Norte")},
        {"llave", plain("K0001")},
        {"idpromo", plain("3")},
        {"idperiodo", plain("12")},
        {"anual", plain("2026")},
        {"sem", plain("S")},
        {"idvrem", plain("50001")},
        {"fecha", plain("14/12/2026")},
        {"perpago", plain("SEMANAL")},
        {"numpagos", plain("16")},
        {"ultimoabono", plain("1")},
        {"total", plain("8000.00")},
        {"aboper", plain("500.00")},
        {"impcred", plain("6500.00")},
        {"cargos", plain("0.00")},
        {"abonos", plain("500.00")},
        {"saldo", plain("7500.00")},
        {"impvenc", plain("0.00")},
        {"rec_idrec", plain("90001")},
        {"rec_cb", plain("CB00001")},
        {"rec_fecha", plain("13/12/2026")},
        {"idperson", plain("1001")},
        {"nombre", quoted("José Ángel Núñez", "José_Ángel_Núñez")},
        {"callenums", quoted("Calle 5 de Mayo #77, Depto. 2", "Calle_5_de_Mayo_#77__Depto._2")},
        {"col", quoted("Luz & Fuerza", "Luz_&_Fuerza")},
        {"mpo", plain("Guadalajara")},
        {"edo", plain("Jalisco")},
        {"cp", plain("44100")},
        {"telcel", plain("3312345678")},
        {"tel", plain("")},
        {"email", quoted("cliente1@correo.mx", "cliente1@correo.mx")},
        {"diavisita", quoted("Miércoles", "Miércoles")},
        {"a1_idperson", plain("2001")},
        {"a1_nombre", quoted("Aval Dolores Ibáñez", "Aval_Dolores_Ibáñez")},
        {"a1_callenums", quoted("Av. Juárez 123, Int. 4", "Av._Juárez_123__Int._4")},
        {"a1_col", quoted("Centro", "Centro")},
        {"a1_mpo", quoted("Zapopan", "Zapopan")},
        {"a1_edo", quoted("Jalisco", "Jalisco")},
        {"a1_cp", plain("45000")},
        {"a1_telcel", plain("3311111111")},
        {"a1_tel", plain("")},
        {"a1_email", plain("")},
        {"a2_idperson", plain("")},
        {"a2_nombre", plain("")},
        {"a2_callenums", plain("")},
        {"a2_col", plain("")},
        {"a2_mpo", plain("")},
        {"a2_edo", plain("")},
        {"a2_cp", plain("")},
        {"a2_telcel", plain("")},
        {"a2_tel", plain("")},
        {"a2_email", plain("")},
        {"latitud", plain("20.6736")},
        {"longitud", plain("-103.3440")},
        {"notifsms", plain("1")},
    };
}

// Works on its own copy and keeps the order of the fields. A name in changes that the row does not
// have is passed over in silence, and the row's own value then stays.
PortfolioRow changed(PortfolioRow row, const std::map<std::string, Cell>& changes)
{
    for (auto& [name, cell] : row) {
        const auto change = changes.find(name);
        if (change != changes.end())
            cell = change->second;
    }
    return row;
}

// Two loans on route R01, then one on R02: the second line must not replace the first on the server.
const std::vector<PortfolioRow>& portfolioRows()
{
    // Fields not named here keep the first loan's values, such as total 8000.00. The second row
    // empties a1_ fields and the third fills a2_ ones, so the sending meets these columns both
    // filled and empty; the third also has a comma inside the route's name and quotes inside an
    // address.
    static const std::vector<PortfolioRow> rows = {
        firstLoan(),
        changed(firstLoan(),
                {{"llave", plain("K0002")},
                 {"idvrem", plain("50002")},
                 {"rec_idrec", plain("90002")},
                 {"rec_cb", plain("CB00002")},
                 {"idperson", plain("1002")},
                 {"nombre", quoted("María Pérez Gómez", "María_Pérez_Gómez")},
                 {"callenums", quoted("Priv. Las Águilas 9", "Priv._Las_Águilas_9")},
                 {"col", Cell{"Las Peñas", "Las_Peñas"}},  // unquoted text with a blank
                 {"a1_idperson", plain("")},
                 {"a1_nombre", plain("")},
                 {"a1_callenums", plain("")},
                 {"a1_col", plain("")},
                 {"a1_mpo", plain("")},
                 {"a1_edo", plain("")},
                 {"a1_cp", plain("")},
                 {"a1_telcel", plain("")},
                 {"notifsms", plain("0")}}),
        changed(firstLoan(),
                {{"idruta", plain("R02")},
                 {"rutanombre", quoted("Ruta Sur, Tlaquepaque", "Ruta_Sur__Tlaquepaque")},
                 {"llave", plain("K0003")},
                 {"idvrem", plain("50003")},
                 {"rec_idrec", plain("90003")},
                 {"rec_cb", plain("CB00003")},
                 {"idperson", plain("1003")},
                 {"nombre", quoted("Begoña Cortés Ruíz", "Begoña_Cortés_Ruíz")},
                 {"callenums", quoted("Callejón del Ñandú 3", "Callejón_del_Ñandú_3")},
                 {"a2_idperson", plain("3003")},
                 {"a2_nombre", quoted("Ana+Luis Peña 100%", "Ana+Luis_Peña_100%")},
                 {"a2_callenums", quoted("Calle Ámbar 10, Local \"B\"", "Calle_Ámbar_10__Local_B")},
                 {"a2_email", plain("ana@correo.mx")}}),
    };
    return rows;
}

std::string portfolioFile()
{
    std::vector<std::string> lines;
    for (const PortfolioRow& row : portfolioRows()) {
        // Each field is followed by a comma, the last one too, so a line ends with one. An empty
        // field adds nothing but its comma.
        std::string line;
        for (const auto& [name, cell] : row)
            line += cell.written + ",";
        lines.push_back(line);
    }
    return kredantoFile(lines);
}

std::string designFile()
{
    // A design is a name, a comma and a quoted text closed by ",; and may run over several lines.
    // In RECIBO the line <> becomes an empty line in the stored text, while the line that is
    // really empty disappears: hence two line-break markers before Préstamo and one before Vuelva.
    return kredantoFile({
        "RECIBO,\"Gracias por su pago, [NOMBRE]",
        "<>",
        "Préstamo: [IDPTMO]",
        "",
        "Vuelva pronto\",;",
        "AVISO,\"Saldo al corte: $[SALDO] & 10% de recargo\",;",
        "PROMESA,\"Promesa de pago",
        "Fecha: [FECHA]\",;",
    });
}

// The designs as the server must store them; the line-break marker is the four characters \r\n.
nlohmann::json storedDesigns()
{
    return nlohmann::json::array({
        {{"nombre", "RECIBO"},
         {"Texto", R"(Gracias_por_su_pago__[NOMBRE]\r\n\r\nPréstamo:_[IDPTMO]\r\nVuelva_pronto)"}},
        {{"nombre", "AVISO"}, {"Texto", "Saldo_al_corte:_$[SALDO]_&_10%_de_recargo"}},
        {{"nombre", "PROMESA"}, {"Texto", R"(Promesa_de_pago\r\nFecha:_[FECHA])"}},
    });
}

nlohmann::json storedPortfolio()
{
    nlohmann::json rows = nlohmann::json::array();
    for (const PortfolioRow& row : portfolioRows()) {
        nlohmann::json fields = nlohmann::json::object();
        for (const auto& [name, cell] : row)
            fields[name] = cell.stored;
        rows.push_back(fields);
    }
    return rows;
}

// Ends a run that went through its files, even when it filed them as errors. A run stopped by a
// refused key or a failed connection ends without it.
const std::wstring kBanner =
    L"-------------------------------------\r\n"
    L" PROCESO DE SINCRONIZACIÓN CONCLUÍDO\r\n"
    L"-------------------------------------\r\n";

// ---- The window, connected to the server that run-e2e.sh started ----

std::string readFile(const fs::path& path)
{
    // Binary mode keeps the CR of each line end. A file that cannot be opened gives an empty
    // string, not a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class EndToEnd : public WindowTest {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs against an empty
    // address or key.
    void SetUp() override
    {
        server = environment(L"RUVELTA_E2E_SERVER");
        key = environment(L"RUVELTA_E2E_KEY");
        ASSERT_FALSE(server.empty() || key.empty())
            << "RUVELTA_E2E_SERVER and RUVELTA_E2E_KEY are unset: run this program through run-e2e.sh";
        // Over https, the authority that signed the server's certificate, trusted as a company's own would be.
        const fs::path authorityFile(environment(L"RUVELTA_E2E_CA"));
        if (!authorityFile.empty())
            trustedAuthority.emplace(readFile(authorityFile));
    }

    // Opens the window, stores the server's address and types the key, as a user would on "Conexión".
    void connect(const std::wstring& typedKey)
    {
        // The window has to exist before anything is typed. The key is typed after the press of
        // btnSave, and the mark starts at 0, so the first newLog returns the whole log: opening
        // and saving must have written nothing there for the tests' exact comparisons to hold.
        open();
        type(L"edHost", server);
        click(L"btnSave");
        type(L"edPsw", typedKey);
        logMark = 0;
    }

    // The log lines added since the last call.
    std::wstring newLog()
    {
        const std::wstring log = text(L"Memo1");
        // min covers a log that became shorter than the mark, where substr would throw: with a
        // mark of 120 and a log of 50 characters the result is empty and the mark becomes 50.
        const std::wstring added = log.substr(std::min(logMark, log.size()));
        logMark = log.size();
        return added;
    }

    // Asked from the window at the time of the call, so a comparison holds while the prefix is
    // still the one the job wrote.
    std::wstring dated() { return wide(window->datedPrefix()); }
    bool inFolder(const char* folder, const char* name) const
    {
        return fs::exists(temp.path() / "Ruvelta" / folder / name);
    }

    std::wstring server;
    std::wstring key;
    std::optional<TrustedAuthority> trustedAuthority;
    size_t logMark = 0;
};

std::wstring portfolioLog(const std::wstring& verdict)
{
    std::wstring log = L"...Procesando archivo: cartera.txt\r\n";
    for (const PortfolioRow& row : portfolioRows())
        log += summaryLine(row) + verdict;
    return log + kBanner;
}

TEST_F(EndToEnd, PortfolioAndDesignsArriveFieldForFieldAndSendingThemAgainReplacesThem)
{
    // run-e2e.sh compares the server's database with this once the program has ended.
    const fs::path expectations(environment(L"RUVELTA_E2E_EXPECTED"));
    ASSERT_FALSE(expectations.empty()) << "RUVELTA_E2E_EXPECTED is unset";
    // Written before the first sending; the temporary stream is closed at the end of the
    // statement, so the file is complete even when a later check fails.
    std::ofstream(expectations, std::ios::binary)
        << nlohmann::json{{"portfolio", storedPortfolio()}, {"designs", storedDesigns()}}.dump(2);

    connect(key);
    for (int sending = 1; sending <= 2; ++sending) {
        SCOPED_TRACE("sending " + std::to_string(sending));
        // The job moves the file away, so each round writes it anew; in the second round one of
        // the same name already lies in send. As the server is compared once, after both rounds,
        // rows doubled by the second would show there.
        temp.write("Ruvelta/out/cartera.txt", portfolioFile());
        click(L"btnCartera");
        EXPECT_EQ(newLog(), portfolioLog(L"     resultado: OK\r\n"));
        EXPECT_TRUE(inFolder("send", "cartera.txt"));
        EXPECT_FALSE(inFolder("out", "cartera.txt"));

        temp.write("Ruvelta/out/TICKETS_TESMORA.txt", designFile());
        click(L"btnEnviarTickets");
        EXPECT_EQ(newLog(),
                  L"...Procesando archivo de diseño: TICKETS_TESMORA.txt\r\n"
                  L">> RECIBO\r\n     resultado: OK\r\n"
                  L">> AVISO\r\n     resultado: OK\r\n"
                  L">> PROMESA\r\n     resultado: OK\r\n"
                      + kBanner);
        EXPECT_TRUE(inFolder("send", "TICKETS_TESMORA.txt"));
        EXPECT_FALSE(inFolder("out", "TICKETS_TESMORA.txt"));
    }
    EXPECT_FALSE(window->jobs().aborta);
}

TEST_F(EndToEnd, ReceiptsComeDownOnePerLineAndASecondDownloadFindsNoneLeft)
{
    const fs::path seeded(environment(L"RUVELTA_E2E_RECEIPTS"));
    ASSERT_FALSE(seeded.empty()) << "RUVELTA_E2E_RECEIPTS is unset";
    std::istringstream pieces(readFile(seeded));
    std::vector<std::string> expected;
    // One receipt per line, blank lines left out. The list is UTF-8; kredantoFile turns it into
    // the Windows-1252 text with CR LF that the download must match byte for byte.
    for (std::string piece; std::getline(pieces, piece);)
        if (!piece.empty())
            expected.push_back(piece);
    ASSERT_FALSE(expected.empty()) << "no receipts in " << seeded.string();

    connect(key);
    click(L"btnRecibirRecibos");
    EXPECT_EQ(newLog(), dated() + L"Descargando registros de pago...\r\n"
                                  L"Registros de pagos descargados, proceda a aplicarlos desde KredantoPro\r\n");
    EXPECT_EQ(temp.read("Ruvelta/in/kdrecibos.txt"), kredantoFile(expected));

    // The server handed them over with the first download.
    click(L"btnRecibirRecibos");
    // The second download must leave the file empty: receipts remaining from the first could be
    // imported twice.
    EXPECT_EQ(temp.read("Ruvelta/in/kdrecibos.txt"), "");
}

TEST_F(EndToEnd, WrongKeyIsRefusedAndLeavesBothUploadsFilingEverythingAsErrors)
{
    connect(L"llave-que-no-existe");
    temp.write("Ruvelta/out/cartera.txt", portfolioFile());
    click(L"btnCartera");
    // The file has three loans but one is announced: the refusal of the first ends the run, with
    // no banner, and the file stays in out.
    EXPECT_EQ(newLog(),
              L"...Procesando archivo: cartera.txt\r\n" + summaryLine(portfolioRows()[0])
                  + L"Error de procesamiento: [{\"Resultado\":\"0\",\"Error\":\"Llave de empresa no válida\"}]\r\n");
    EXPECT_TRUE(window->jobs().aborta);
    EXPECT_TRUE(inFolder("out", "cartera.txt"));

    // The next press of either upload sends nothing and files the job's files in the error folder.
    click(L"btnCartera");
    // No loan is announced now: with aborta set by the first press, the file left in out goes to
    // err without a sending.
    EXPECT_EQ(newLog(),
              L"...Procesando archivo: cartera.txt\r\n" + dated()
                  + L" !! Error al intentar sincronizar la cartera: cartera.txt\r\n" + kBanner);
    EXPECT_TRUE(inFolder("err", "cartera.txt"));
    EXPECT_FALSE(inFolder("out", "cartera.txt"));

    temp.write("Ruvelta/out/TICKETS_TESMORA.txt", designFile());
    click(L"btnEnviarTickets");
    EXPECT_EQ(newLog(),
              L"...Procesando archivo de diseño: TICKETS_TESMORA.txt\r\n" + dated()
                  + L" !! Error al intentar sincronizar los tickets: TICKETS_TESMORA.txt\r\n" + kBanner);
    EXPECT_TRUE(inFolder("err", "TICKETS_TESMORA.txt"));
    EXPECT_FALSE(inFolder("send", "cartera.txt") || inFolder("send", "TICKETS_TESMORA.txt"));

    // The download ignores the abort state; the server refuses the key there too, and the log never shows it.
    click(L"btnRecibirRecibos");
    // The logged address has both key parameters with their values left empty; this exact
    // comparison would fail if the typed key stood there.
    EXPECT_EQ(newLog(), dated() + L"Descargando registros de pago...\r\n"
                                  L">> Error al intentar descargar los recibos...\r\n"
                                  L">> Reporte de error = Error downloading URL: " +
                            server + L"/get_kdcartera/?llaveempresa=&llaveconexion=&procesados=1\r\n");
    // Kredanto would import whatever the file held: the refusal's text must not become receipts.
    EXPECT_FALSE(inFolder("in", "kdrecibos.txt"));
}

TEST_F(EndToEnd, HttpsServerFromAnUnknownAuthorityGetsNothingAndTheFileStays)
{
    // Replaces the address read by SetUp, so it has to come before connect types it. The key stays
    // the right one, which leaves the certificate as the reason for the failure.
    server = environment(L"RUVELTA_E2E_UNKNOWN_CA_SERVER");
    ASSERT_FALSE(server.empty()) << "RUVELTA_E2E_UNKNOWN_CA_SERVER is unset: run-e2e.sh sets it over https";

    connect(key);
    temp.write("Ruvelta/out/cartera.txt", portfolioFile());
    click(L"btnCartera");
    // No loan line and no banner: the run ends before the first loan is announced, sets aborta as
    // a refusal does, and leaves the file in out for a later sending.
    EXPECT_EQ(newLog(),
              L"...Procesando archivo: cartera.txt\r\n"
              L"Imposible conectar con hosting remoto. Archivo no enviado...cartera.txt\r\n"
              L"Verifique su conexión a internet\r\n"
              L"Una vez resuelto el problema detenga este servicio y reinicie la aplicación\r\n");
    EXPECT_TRUE(window->jobs().aborta);
    EXPECT_TRUE(inFolder("out", "cartera.txt"));
    EXPECT_FALSE(inFolder("send", "cartera.txt"));
}

}  // namespace
}  // namespace ruvelta::test
