/*
 * Builds a support report from made-up facts and a work folder filled by the test, then searches
 * its text. facts supplies both the visible facts and the secrets to blank, and writeLogDay plants
 * day files under names from logFileName, so the report can find them by date. One test checks
 * which parts and days are included; the other plants the same secrets in the facts and in shared
 * files, and checks by counting that the two are treated differently.
 */
#include "diagnostics/logs_folder.h"
#include "diagnostics/support_report.h"
#include "diagnostics_test_support.h"
#include "net/url.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

// The blank and the & make the key's URL-encoded form differ from its plain one, so both forms
// have to be looked for.
constexpr char16_t kKey[] = u"Llave Secreta&123";
constexpr char16_t kProxyPassword[] = u"Contraseña-Proxy9";
constexpr char16_t kCookie[] = u"COOKIE-VALOR-77";

class SupportReportTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Derived from temp, so it must stay declared after it.
    WorkPaths paths = WorkPaths::under(temp.u16());
    std::time_t now = localMoment(2026, 12, 16, 10, 30, 0);

    SupportFacts facts()
    {
        SupportFacts facts;
        facts.programVersion = u"1.0.0.0";
        facts.systemVersion = u"Windows 10.0 (compilación 19045)";
        facts.user = u"ana";
        facts.serverAddress = u"https://servidor.ejemplo.com";
        facts.keyState = u"guardada";
        facts.proxyUser = u"oficina\\ana";
        facts.serverRoute = u"a través del proxy proxy.oficina:3128 (proxy fijo de Windows)";
        facts.policies = {u"dirección del servidor (Servidor, directiva del equipo): https://servidor.ejemplo.com",
                          u"Se ignora la directiva DiasRegistro del usuario (\"30\"): no es de tipo REG_DWORD"};
        facts.secrets = {kKey, kProxyPassword, kCookie, u"abc"};
        return facts;
    }

    void writeLogDay(std::time_t day, const std::string& text)
    {
        temp.write("Ruvelta/registro/" + toUtf8(logFileName(day)), text);
    }
};

TEST_F(SupportReportTest, HoldsTheFactsTheFolderListingsAndTheLastDaysOfTheLog)
{
    temp.write("Ruvelta/out/cartera.txt", std::string(1234, 'c'));
    temp.write("Ruvelta/err/cartera-vieja.txt", "x");
    // An empty folder and a missing one read differently in the report: send is made but left
    // empty, and the inbox is not made at all.
    fs::create_directories(temp.path() / "Ruvelta/send");
    // Ten days back falls outside the days of the log that the report takes, six days back inside
    // them.
    writeLogDay(now - 10 * kDay, "2026-12-06 09:00:00 [ana] demasiado antigua\r\n");
    writeLogDay(now - 6 * kDay, "2026-12-10 09:00:00 [ana] hace seis días\r\n");
    writeLogDay(now, "2026-12-16 10:00:00 [ana] ...Procesando archivo: cartera.txt\r\n");

    const std::string report = supportReportText(facts(), paths, now);

    for (const std::string& expected : std::vector<std::string>{
             "Fecha: 2026-12-16 10:30:00", "Versión de Ruvelta: 1.0.0.0", "Sistema: Windows 10.0 (compilación 19045)",
             "Usuario: ana", "Servidor: https://servidor.ejemplo.com", "Llave de la empresa: guardada",
             "Usuario del proxy: oficina\\ana",
             "Conexión al servidor: a través del proxy proxy.oficina:3128 (proxy fijo de Windows)",
             "== Directivas del administrador ==\r\n"
             "dirección del servidor (Servidor, directiva del equipo): https://servidor.ejemplo.com\r\n"
             "Se ignora la directiva DiasRegistro del usuario (\"30\"): no es de tipo REG_DWORD\r\n",
             "        1234  cartera.txt", "cartera-vieja.txt", toUtf8(paths.sent) + "\r\n  (vacía)",
             toUtf8(paths.inbox) + "\r\n  (no existe)", "hace seis días",
             "2026-12-16 10:00:00 [ana] ...Procesando archivo: cartera.txt"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    EXPECT_EQ(report.find("demasiado antigua"), std::string::npos);
    // Both texts were found by the loop above, so a search that ends in npos cannot make this
    // comparison pass.
    EXPECT_LT(report.find("hace seis días"), report.find("Procesando archivo")) << "oldest day first";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search goes on after the whole match, so overlapping matches count once: aa in aaa gives
    // 1. part must not be empty, or the position would never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The day files, the work folders' names and the desk's settings file are written by every user of the desk, and the
// report lies where they all can read it. Another user's guesses there stay exactly as they were planted, since a
// blank where a guess equals this user's password would tell that user the password; the report's own facts carry
// no secret, whatever box it was typed in.
TEST_F(SupportReportTest, SecretsAreBlankedInItsOwnFactsAndNeverSoughtInWhatOthersWrote)
{
    const std::string password = toUtf8(kProxyPassword);
    const std::string key = toUtf8(kKey);
    const std::vector<std::string> planted = {
        "2026-12-16 09:00:00 [beto] " + password,
        "2026-12-16 09:00:01 [ana] clave " + key + " y en una URL ?llaveempresa=" + encodeQueryValue(kKey),
        "2026-12-16 09:00:02 [beto] palabra abc",
    };
    std::string day;
    for (const std::string& line : planted)
        day += line + "\r\n";
    writeLogDay(now, day);
    fs::create_directories(temp.path() / "Ruvelta/out");
    // The name is built from UTF-16, so its ñ does not depend on the process's code page.
    std::ofstream(temp.path() / "Ruvelta/out" / fs::path(std::u16string(kProxyPassword) + u".txt")) << "x";
    // The same password goes into two facts with opposite outcomes: kept in the server's address,
    // blanked in the proxy user. The policy line carries the key in its encoded form.
    SupportFacts mistyped = facts();
    mistyped.serverAddress = u"https://servidor.ejemplo.com/" + std::u16string(kProxyPassword);  // the desk's file
    mistyped.proxyUser = kProxyPassword;  // the password typed into the user's box
    mistyped.policies.push_back(u"Se ignora la directiva Servidor del usuario (\"https://a.com/?k="
                                + fromUtf8(encodeQueryValue(kKey)) + u"\"): no es una dirección");

    const std::u16string path = writeSupportReport(mistyped, paths, now);

    EXPECT_EQ(path, joinPath(paths.logs, supportReportName(now)));
    const std::string report = readWholeFile(path);
    for (const std::string& line : planted)
        EXPECT_NE(report.find(line + "\r\n"), std::string::npos) << "changed: " << line << "\n" << report;
    EXPECT_NE(report.find("  " + password + ".txt\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Servidor: https://servidor.ejemplo.com/" + password + "\r\n"), std::string::npos);
    EXPECT_NE(report.find("Usuario del proxy: ********\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("(\"https://a.com/?k=********\")"), std::string::npos) << report;
    // The three are the planted log line, the file name in out and the server's address. The key's
    // one plain and one encoded copy are both in the second planted line; a further copy would be
    // a fact left unblanked.
    EXPECT_EQ(occurrences(report, password), 3u) << "only where another user planted it\n" << report;
    EXPECT_EQ(occurrences(report, key), 1u) << report;
    EXPECT_EQ(occurrences(report, encodeQueryValue(kKey)), 1u) << report;
}

}  // namespace
}  // namespace ruvelta::test
