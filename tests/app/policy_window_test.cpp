// Settings an administrator fixes by policy, in the real window: the server the jobs reach, the locked box with its
// note, the days the logs folder keeps, the report for support; read at start and before each job.

#include "app/policy_lock.h"
#include "platform/wide_text_win.h"
#include "diagnostics/logs_folder.h"
#include "platform/text_codec.h"
#include "settings/settings_store.h"
#include "support/loopback_http_server.h"
#include "support/policy_values_win.h"
#include "support/server_addresses_as_stored.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

constexpr PolicyScope kMachine = PolicyScope::machine;
constexpr PolicyScope kUser = PolicyScope::user;
constexpr int kSupportReportCommand = 3;  // position in the popup menu
constexpr std::time_t kDay = 24 * 60 * 60;

class PolicyWindowTest : public WindowTest {
protected:
    PolicyValues registry;
    LoopbackHttpServer saved;  // the server the user saved

    void openWithSavedServer()
    {
        open();
        saveServer(wide(saved.baseUrl()));
    }

    void downloadReceipts() const { click(L"btnRecibirRecibos"); }

    // The server box shows host, locked with the note beside it or free without.
    void expectHostBox(const std::u16string& host, bool locked) const
    {
        EXPECT_EQ(text(L"edHost"), wide(host));
        EXPECT_EQ((GetWindowLongW(control(L"edHost"), GWL_STYLE) & ES_READONLY) != 0, locked);
        EXPECT_EQ((GetWindowLongW(control(L"lblHostPolicy"), GWL_STYLE) & WS_VISIBLE) != 0, locked);
        EXPECT_EQ(text(L"lblHostPolicy"), kSetByAdministrator);
    }

    std::string savedField(const char* field) const
    {
        SettingsStore store(u"ieMST", paths.settingsFile);
        store.open();
        return toUtf8(store.text(field));
    }
};

TEST_F(PolicyWindowTest, TheServerSetByPolicyBeforeAJobIsShownLockedIsReachedAndLeavesTheSavedOneForLater)
{
    LoopbackHttpServer byPolicy;
    openWithSavedServer();
    expectHostBox(saved.baseUrl(), false);

    registry.setText(kMachine, L"Servidor", wide(byPolicy.baseUrl()));
    downloadReceipts();

    EXPECT_EQ(byPolicy.requests().size(), 1u);
    EXPECT_EQ(saved.requests().size(), 0u);
    expectHostBox(byPolicy.baseUrl(), true);

    // "Guardar" still saves the key; the file keeps the server the user saved.
    type(L"edPsw", L"LLAVE-NUEVA-5");
    click(L"btnSave");
    EXPECT_EQ(savedField("host"), toUtf8(saved.baseUrl()));
    EXPECT_EQ(savedField("psw"), "LLAVE-NUEVA-5");

    registry.remove(kMachine, L"Servidor");
    downloadReceipts();

    EXPECT_EQ(saved.requests().size(), 1u);
    EXPECT_EQ(byPolicy.requests().size(), 1u);
    expectHostBox(saved.baseUrl(), false);
}

TEST_F(PolicyWindowTest, AtStartTheMachinesServerBeatsTheUsersAndTheUsersAppliesWhenTheMachinesGoes)
{
    LoopbackHttpServer byMachine, byUser;
    registry.setText(kMachine, L"Servidor", wide(byMachine.baseUrl()));
    registry.setText(kUser, L"Servidor", wide(byUser.baseUrl()));

    open();
    expectHostBox(byMachine.baseUrl(), true);
    downloadReceipts();
    EXPECT_EQ(byMachine.requests().size(), 1u);
    EXPECT_EQ(byUser.requests().size(), 0u);

    registry.remove(kMachine, L"Servidor");
    downloadReceipts();
    EXPECT_EQ(byUser.requests().size(), 1u);
    expectHostBox(byUser.baseUrl(), true);
}

TEST_F(PolicyWindowTest, ABadServerIsIgnoredWithOneDatedLine)
{
    openWithSavedServer();
    registry.setText(kMachine, L"Servidor", L"https://servidor.empresa.com/");

    downloadReceipts();
    downloadReceipts();

    EXPECT_EQ(saved.requests().size(), 2u);
    expectHostBox(saved.baseUrl(), false);
    const std::wstring log = text(L"Memo1");
    const std::wstring line = wide(window->datedPrefix())
        + L" !! Se ignora la directiva Servidor del equipo (\"https://servidor.empresa.com/\"): no es una dirección "
          L"http:// o https:// completa y sin diagonal al final\r\n";
    const std::size_t said = log.find(line);
    ASSERT_NE(said, std::wstring::npos) << fs::path(log).string();
    EXPECT_TRUE(said == 0 || log[said - 1] == L'\n') << "a line of its own";
    EXPECT_EQ(log.find(L"Se ignora", said + line.size()), std::wstring::npos) << "said once";
}

// The policy's address is used whole, yet checked as the installer checks /SERVIDOR=: as the settings file would
// keep it.
TEST_F(PolicyWindowTest, AServerTheSettingsFileWouldNotKeepAsItStandsIsIgnoredWithItsLine)
{
    openWithSavedServer();
    for (const AddressAsStored& c : kAddressesAsStored) {
        SCOPED_TRACE(c.what);
        registry.setText(kMachine, L"Servidor", wide(c.address));
        SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));

        expectHostBox(c.keptWhole ? c.address : saved.baseUrl(), c.keptWhole);
        const std::wstring line = wide(window->datedPrefix())
            + L" !! Se ignora la directiva Servidor del equipo (\"" + wide(c.address)
            + L"\"): la configuración no la guarda tal como está: pasa de 70 caracteres o lleva alguno que la "
              L"página de códigos del equipo no tiene\r\n";
        EXPECT_EQ(text(L"Memo1").find(line) != std::wstring::npos, !c.keptWhole);
    }
}

// A value with a line break would otherwise write a dated line of its own into the file every user reads.
TEST_F(PolicyWindowTest, AServerWithALineBreakIsQuotedWithItEscaped)
{
    openWithSavedServer();
    registry.setText(kUser, L"Servidor", L"https://a.com\r\n2026-12-16 09:00:00 [admin] Se borraron los recibos");
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    const std::string shown = toUtf8(utf16(text(L"Memo1")));

    const std::string said = toUtf8(window->datedPrefix())
        + " !! Se ignora la directiva Servidor del usuario (\"https://a.com\\r\\n2026-12-16 09:00:00 [admin] Se "
          "borraron los recibos\"): no es una dirección http:// o https:// completa y sin diagonal al final";
    EXPECT_NE(shown.find(said + "\r\n"), std::string::npos) << shown;
    const std::string day = temp.read("Ruvelta/registro/" + toUtf8(logFileName(std::time(nullptr))));
    EXPECT_NE(day.find(said + "\r\n"), std::string::npos) << day;
    EXPECT_EQ(day.find("\n2026-12-16 09:00:00 [admin]"), std::string::npos) << day;
}

TEST_F(PolicyWindowTest, ANumberOfAnotherSizeIsIgnoredWithOneLine)
{
    const BYTE two[] = {30, 0};
    registry.setRaw(kMachine, L"DiasRegistro", REG_DWORD, two, sizeof two);
    open();

    const std::wstring line = wide(window->datedPrefix())
        + L" !! Se ignora la directiva DiasRegistro del equipo: es de tipo REG_DWORD, pero sus datos no son de 4 "
          L"bytes\r\n";
    EXPECT_NE(text(L"Memo1").find(line), std::wstring::npos) << text(L"Memo1").size();
}

TEST_F(PolicyWindowTest, WindowsSayingThePoliciesChangedShowsThemWithoutAJob)
{
    openWithSavedServer();
    registry.setText(kUser, L"Servidor", L"https://servidor.empresa.com");
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    expectHostBox(u"https://servidor.empresa.com", true);

    registry.removeAll();
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    expectHostBox(saved.baseUrl(), false);
}

TEST_F(PolicyWindowTest, TheDaysSetByPolicyAreTheDaysTheLogsFolderKeepsAtStart)
{
    const struct {
        const char* what;
        std::uint32_t machine;  // 0: not set
        std::uint32_t user;
        int daysKept;
    } cases[] = {
        {"no policy", 0, 0, kLogDaysKept},
        {"the machine's", 10, 0, 10},
        {"the machine's over the user's", 10, 300, 10},
        {"below the floor", 1, 0, 7},
        // A user's own value prunes the folder that every user shares no sooner than the standard days.
        {"the user's, fewer than the standard days", 0, 7, kLogDaysKept},
        {"the user's, more than the standard days", 0, 300, 300},
    };
    for (const auto& each : cases) {
        registry.removeAll();
        if (each.machine)
            registry.setNumber(kMachine, L"DiasRegistro", each.machine);
        if (each.user)
            registry.setNumber(kUser, L"DiasRegistro", each.user);
        const std::time_t now = std::time(nullptr);
        const std::vector<std::string> files = {
            toUtf8(logFileName(now - (each.daysKept + 1) * kDay)),
            toUtf8(crashReportStem(now - (each.daysKept + 1) * kDay)) + ".txt",
            toUtf8(supportReportName(now - (each.daysKept + 1) * kDay)),
            toUtf8(logFileName(now - (each.daysKept - 1) * kDay)),
        };
        for (const std::string& file : files)
            temp.write("Ruvelta/registro/" + file, "x\r\n");

        open();
        close();
        takeQuit();

        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(fs::exists(temp.path() / "Ruvelta/registro" / files[i]), i == files.size() - 1)
                << each.what << ": " << files[i];
    }
}

TEST_F(PolicyWindowTest, TheReportListsThePoliciesInForceAndThoseIgnored)
{
    openWithSavedServer();
    registry.setText(kMachine, L"Servidor", L"https://servidor.empresa.com");
    registry.setNumber(kUser, L"DiasRegistro", 30);
    registry.setNumber(kMachine, L"EnvioAutomatico", 1);
    registry.setText(kUser, L"EsperaEnvioAutomatico", L"diez");

    menuCommand(kSupportReportCommand);

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(temp.path() / "Ruvelta/registro"))
        if (entry.path().filename().string().starts_with("informe-soporte-"))
            reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = temp.read(fs::relative(reports.front(), temp.path()).string());
    for (const std::string& expected : {
             std::string("Servidor: https://servidor.empresa.com\r\n"),
             std::string("== Directivas del administrador ==\r\n"),
             std::string("dirección del servidor (Servidor, directiva del equipo): https://servidor.empresa.com\r\n"),
             std::string("(EnvioAutomatico, directiva del equipo): 1\r\n"),
             std::string("(DiasRegistro, directiva del usuario): 30\r\n"),
             std::string("Se ignora la directiva EsperaEnvioAutomatico del usuario (\"diez\"): no es de tipo "
                         "REG_DWORD\r\n"),
         })
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

}  // namespace
}  // namespace ruvelta::test
