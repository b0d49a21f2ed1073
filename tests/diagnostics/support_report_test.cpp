#include "diagnostics/logs_folder.h"
#include "diagnostics/support_report.h"
#include "diagnostics_test_support.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/url.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kKey[] = u"Llave Secreta&123";
constexpr char16_t kProxyPassword[] = u"Contraseña-Proxy9";
constexpr char16_t kCookie[] = u"COOKIE-VALOR-77";

class SupportReportTest : public ::testing::Test {
protected:
    TempFolder temp;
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
    fs::create_directories(temp.path() / "Ruvelta/send");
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
    EXPECT_LT(report.find("hace seis días"), report.find("Procesando archivo")) << "oldest day first";
}

// Nothing should ever log a secret; if a line did, the report still would not carry it, as typed or as a URL
// carries it.
TEST_F(SupportReportTest, PlantedSecretsNeverReachTheReport)
{
    const std::string key = toUtf8(kKey);
    writeLogDay(now,
                "clave " + key + " y en una URL ?llaveempresa=" + encodeQueryValue(kKey) + "\r\n" + "proxy "
                    + toUtf8(kProxyPassword) + " cookie sesion=" + toUtf8(kCookie) + "\r\n" + "palabra abc\r\n");
    temp.write("Ruvelta/out/" + toUtf8(kCookie) + ".txt", "x");

    const std::u16string path = writeSupportReport(facts(), paths, now);

    EXPECT_EQ(path, joinPath(paths.logs, supportReportName(now)));
    const std::string report = readWholeFile(path);
    for (const std::string& secret :
         std::vector<std::string>{key, encodeQueryValue(kKey), toUtf8(kProxyPassword), toUtf8(kCookie)})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
    EXPECT_NE(report.find("clave ******** y en una URL ?llaveempresa=********"), std::string::npos) << report;
    EXPECT_NE(report.find("abc"), std::string::npos) << "a secret this short would blank ordinary text";
}

}  // namespace
}  // namespace ruvelta::test
