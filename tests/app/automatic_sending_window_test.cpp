// The sending that starts by itself, in the real window: which job goes first, what a failure stops, that the choice
// off sends nothing, that a file arriving during a button's job waits for it, and what the tray shows meanwhile.

#include "posted_lines.h"
#include "wait_for.h"
#include "window_fixture.h"

#include "platform/wide_text_win.h"
#include "platform/file_system.h"
#include "support/loopback_http_server.h"
#include "jobs/sending_record.h"
#include "settings/settings_store.h"
#include "support/lock_held_elsewhere.h"
#include "support/locked_file.h"
#include "support/policy_values_win.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Badge = TrayIcon::Badge;

// What the program waits for a file to hold still, with room for a slow machine.
constexpr auto kSettle = 5s;
constexpr auto kSent = 30s;

class AutomaticSendingTest : public WindowTest {
protected:
    // The desk's choice as the installer or another session left it, before the window opens.
    void deskChoice(bool on)
    {
        temp.write("Pavesca/envio-automatico", on ? "EnvioAutomatico=1\r\n" : "EnvioAutomatico=0\r\n");
    }

    // The user saves the company's key with the server: the sending by itself waits for a key.
    void openWithServer()
    {
        open();
        type(L"edPsw", L"CLAVE-AUTO");
        saveServer(wide(server.baseUrl()));
    }

    void putOutbox(const std::string& name, const std::string& bytes) { temp.write("Ruvelta/out/" + name, bytes); }
    // A one-line portfolio file met a server that answers 503: the window waits so long to try again.
    bool waitingOutAnOutage(std::chrono::seconds wait = 4s)
    {
        retryWaits = {wait};
        deskChoice(true);
        openWithServer();
        server.queueReply(LoopbackHttpServer::reply(503, "busy"));
        putOutbox("cartera.txt", "R1,uno,\r\n");
        return waitFor([&] { return window->trayIcon().badge() == Badge::waiting; }, kSent);
    }
    bool sent(const std::string& name) const { return fs::exists(temp.path() / "Ruvelta/send" / name); }
    bool inOutbox(const std::string& name) const { return fs::exists(temp.path() / "Ruvelta/out" / name); }
    std::wstring log() const { return text(L"Memo1"); }
    std::wstring tooltip() const { return std::wstring(window->trayIcon().tooltip()); }
    // How often the log holds a text, so that "said once" can be seen.
    std::size_t timesLogged(const std::wstring& said) const
    {
        const std::wstring shown = log();
        std::size_t times = 0;
        for (auto at = shown.find(said); at != std::wstring::npos; at = shown.find(said, at + 1))
            ++times;
        return times;
    }

    LoopbackHttpServer server;
};

TEST_F(AutomaticSendingTest, TheDesignFileGoesFirstAndNoDesignLineIsPostedAsAPortfolioLine)
{
    deskChoice(true);
    openWithServer();
    putOutbox("TICKETS_TESMORA.txt", "A,\"a\",\r\nb;\r\n");
    putOutbox("cartera.txt", "R1,uno,\r\nR1,dos,\r\n");

    ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/put_kdtickets");
    EXPECT_EQ(requests[1].target, "/put_kdcartera");
    EXPECT_EQ(requests[2].target, "/put_kdcartera");
    EXPECT_TRUE(sent("TICKETS_TESMORA.txt"));
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 1}, {"dos", 1}}));
    const std::wstring shown = log();
    EXPECT_NE(shown.find(L" Envío automático, sin pulsar \"Enviar diseño de tickets\": TICKETS_TESMORA.txt\r\n"
                         L"...Procesando archivo de diseño: TICKETS_TESMORA.txt\r\n"),
              std::wstring::npos)
        << fs::path(shown).string();
    EXPECT_NE(shown.find(L" Envío automático, sin pulsar \"Enviar la cartera generada\": cartera.txt\r\n"
                         L"...Procesando archivo: cartera.txt\r\n"),
              std::wstring::npos);
    EXPECT_EQ(window->trayIcon().badge(), Badge::none);
    EXPECT_TRUE(window->trayIcon().tooltip().starts_with(L"Pavesca - último envío: "))
        << fs::path(window->trayIcon().tooltip()).string();
}

TEST_F(AutomaticSendingTest, ARefusedLineStopsTheSendingByItselfUntilARestartAndTheOtherFilesStay)
{
    deskChoice(true);
    openWithServer();
    server.queueReply(LoopbackHttpServer::reply(200, "[{\"Resultado\":\"2\"}]"));
    putOutbox("a.txt", "R1,uno,\r\n");
    putOutbox("b.txt", "R2,dos,\r\n");

    ASSERT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::stopped; }, kSent));
    EXPECT_EQ(window->trayIcon().tooltip(), L"Pavesca - detenido por un error: reinicie Ruvelta");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(inOutbox("a.txt"));
    EXPECT_TRUE(inOutbox("b.txt"));
    EXPECT_TRUE(fs::is_empty(temp.path() / "Ruvelta/err")) << "nothing is filed away unsent";

    EXPECT_TRUE(window->trayIcon().lastNoticeText().starts_with(L"Un envío falló y Ruvelta no enviará nada"));

    // Nothing more starts by itself, whatever arrives.
    putOutbox("c.txt", "R3,tres,\r\n");
    letWindowsRun(kSettle + 2s);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(inOutbox("c.txt"));
}

// The user takes the waiting file away during an outage: the wait ends with the next look, with no news that the
// server answers, since nothing asked it.
TEST_F(AutomaticSendingTest, AnOutageWhoseFilesAreTakenAwayEndsWithoutSayingTheServerAnswers)
{
    ASSERT_TRUE(waitingOutAnOutage());

    fs::remove(temp.path() / "Ruvelta/out/cartera.txt");
    EXPECT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::none; }, kSent));
    EXPECT_EQ(window->trayIcon().noticesAsked(), 1) << "only the wait's notice";
    EXPECT_EQ(log().find(L"responde de nuevo"), std::wstring::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Another session's sending was refused after this one started: nothing goes by itself here either, and the notice
// says where the refusal came from rather than that a sending of this session failed.
TEST_F(AutomaticSendingTest, ARefusalAnotherSessionSawStopsItWithANoticeThatSaysSo)
{
    deskChoice(true);
    openWithServer();
    letWindowsRun(2s);  // its first look, which forgets a refusal from before its start
    SendingRecord refused;
    refused.refused = true;
    saveSendingRecord((temp.path() / "Ruvelta/registro/envio-automatico.estado").u16string(), refused);
    putOutbox("cartera.txt", "R1,uno,\r\n");

    ASSERT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::stopped; }, kSent));
    EXPECT_EQ(window->trayIcon().lastNoticeTitle(), L"Ruvelta: el envío automático se detuvo");
    EXPECT_TRUE(
        window->trayIcon().lastNoticeText().starts_with(L"El servidor rechazó un envío de este equipo en otra sesión"))
        << fs::path(window->trayIcon().lastNoticeText()).string();
    EXPECT_EQ(tooltip(),
              L"Pavesca - detenido: el servidor rechazó un envío de otra sesión; revíselo y pulse el botón del envío");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(inOutbox("cartera.txt"));
}

// A press during the wait sends the file: that ends the wait, with the notice that the server answers again.
TEST_F(AutomaticSendingTest, APressThatSendsDuringAnOutageEndsTheWaitWithItsNotice)
{
    ASSERT_TRUE(waitingOutAnOutage(60s));  // no try by itself during the test
    click(L"btnCartera");
    ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
    EXPECT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::none; }, kSent));
    EXPECT_EQ(window->trayIcon().noticesAsked(), 2);
    EXPECT_EQ(window->trayIcon().lastNoticeTitle(), L"Ruvelta: el envío automático se reanudó");
}

// The server answers 503 in the middle of a file: the window says that it waits and when it tries again, then
// sends the file again from its first line by itself and files it as sent.
TEST_F(AutomaticSendingTest, AnOutageIsWaitedOutAndTheFileIsSentAgainFromItsFirstLineByItself)
{
    retryWaits = {4s};
    deskChoice(true);
    openWithServer();
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    putOutbox("cartera.txt", "R1,uno,\r\nR1,dos,\r\nR1,tres,\r\n");

    ASSERT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::waiting; }, kSent));
    const std::wstring tooltip(window->trayIcon().tooltip());
    EXPECT_TRUE(tooltip.starts_with(L"Pavesca - sin conexión con el servidor desde las "))
        << fs::path(tooltip).string();
    EXPECT_NE(tooltip.find(L"; nuevo intento a las "), std::wstring::npos) << fs::path(tooltip).string();
    EXPECT_NE(log().find(L" !! Sin conexión con el servidor desde las "), std::wstring::npos);
    EXPECT_TRUE(inOutbox("cartera.txt"));
    EXPECT_EQ(window->trayIcon().noticesAsked(), 1) << "one notice as the wait begins, none for the failure";
    EXPECT_EQ(window->trayIcon().lastNoticeTitle(), L"Ruvelta: sin conexión con el servidor");

    ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].body.substr(0, 24), "idruta=R1&rutanombre=uno");
    EXPECT_NE(requests[2].body.find("w_elimina=1"), std::string::npos) << "the route is cleared first";
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 2}, {"dos", 2}, {"tres", 1}}));
    EXPECT_TRUE(fs::is_empty(temp.path() / "Ruvelta/err"));
    EXPECT_FALSE(window->jobs().aborta);
    EXPECT_NE(log().find(L" El servidor responde de nuevo: el envío automático se reanudó"), std::wstring::npos);
    EXPECT_EQ(window->trayIcon().badge(), Badge::none);
    EXPECT_EQ(window->trayIcon().noticesAsked(), 2);
    EXPECT_EQ(window->trayIcon().lastNoticeTitle(), L"Ruvelta: el envío automático se reanudó");
}

// The try after an outage fails in the program, not at the server (a design file that cannot be written back): the
// sending stops for a person, and nothing says the server answers again.
TEST_F(AutomaticSendingTest, ATryAfterAnOutageThatFailsInTheProgramIsNoResumption)
{
    ASSERT_TRUE(waitingOutAnOutage());

    putOutbox("TICKETS_TESMORA.txt", "A,\"a\",\r\nb;\r\n");  // regrouped, so written back before it is sent
    const UnreplaceableFile locked((temp.path() / "Ruvelta/out/TICKETS_TESMORA.txt").u16string());
    ASSERT_TRUE(locked.active());
    ASSERT_TRUE(waitFor([&] { return window->trayIcon().badge() == Badge::stopped; }, kSent));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(window->trayIcon().lastNoticeTitle(), L"Ruvelta: el envío automático se detuvo");
    EXPECT_EQ(window->trayIcon().noticesAsked(), 2)
        << "the wait's notice and the stop's, no resumption between" << fs::path(log()).string();
    EXPECT_EQ(log().find(L"responde de nuevo"), std::wstring::npos) << fs::path(log()).string();
    EXPECT_EQ(timesLogged(L" !! Sin conexión con el servidor desde las "), 1u) << "one wait, said once";
    EXPECT_TRUE(inOutbox("cartera.txt"));
}

// Installed with the sending on but no key yet: nothing goes with an empty key; once the key is saved the button
// sends the waiting file (none is filed away unsent), and what comes later goes by itself.
TEST_F(AutomaticSendingTest, NothingIsSentByItselfWhileNoKeyIsSaved)
{
    deskChoice(true);
    open();
    saveServer(wide(server.baseUrl()));
    putOutbox("cartera.txt", "R1,uno,\r\n");
    letWindowsRun(kSettle + 2s);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(window->trayIcon().badge(), Badge::waiting);
    EXPECT_EQ(window->trayIcon().tooltip(),
              L"Pavesca - espera la llave de empresa: escríbala en la página Conexión y pulse Guardar");

    type(L"edPsw", L"CLAVE-AUTO");
    click(L"btnSave");
    click(L"btnCartera");
    EXPECT_TRUE(sent("cartera.txt"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("llaveempresa=CLAVE-AUTO"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(temp.path() / "Ruvelta/err"));
    EXPECT_EQ(window->trayIcon().badge(), Badge::none);

    putOutbox("otra.txt", "R2,dos,\r\n");
    EXPECT_TRUE(waitFor([&] { return sent("otra.txt"); }, kSent));
}

TEST_F(AutomaticSendingTest, WithTheChoiceOffOrTurnedOffWhileAFileSettlesNothingIsSentByItself)
{
    deskChoice(false);
    openWithServer();
    EXPECT_FALSE(SendMessageW(control(L"chkEnvioAutomatico"), BM_GETCHECK, 0, 0));
    EXPECT_EQ(window->trayIcon().tooltip(), L"Pavesca");
    putOutbox("a.txt", "R1,uno,\r\n");
    letWindowsRun(kSettle + 2s);
    EXPECT_TRUE(server.requests().empty());

    // On from the check box: the choice is written for the desk, and the file goes.
    click(L"chkEnvioAutomatico");
    EXPECT_EQ(temp.read("Pavesca/envio-automatico"), "EnvioAutomatico=1\r\n");
    EXPECT_EQ(GetMenuState(window->popupMenu(), TieMailSender::kAutoSendMenuItem, MF_BYCOMMAND) & MF_CHECKED,
              static_cast<UINT>(MF_CHECKED));
    ASSERT_TRUE(waitFor([&] { return sent("a.txt"); }, kSent));

    // A new file, and the choice turned off from the menu before it has settled.
    putOutbox("b.txt", "R2,dos,\r\n");
    letWindowsRun(1s);
    SendMessageW(window->hwnd(), WM_COMMAND, TieMailSender::kAutoSendMenuItem, 0);
    EXPECT_EQ(temp.read("Pavesca/envio-automatico"), "EnvioAutomatico=0\r\n");
    EXPECT_FALSE(SendMessageW(control(L"chkEnvioAutomatico"), BM_GETCHECK, 0, 0));
    letWindowsRun(kSettle + 2s);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(inOutbox("b.txt"));
}

TEST_F(AutomaticSendingTest, AFileThatArrivesDuringAButtonsJobIsSentAfterItOnce)
{
    deskChoice(true);
    openWithServer();
    putOutbox("cartera.txt", "R1,uno,\r\n");
    // The button's only post waits for the new file, and the tray says what is being sent meanwhile: asked of the
    // window's thread, which answers messages sent to it during a job.
    std::wstring tooltipDuringJob;
    const HWND asker = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowSubclass(
        asker,
        [](HWND self, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) -> LRESULT {
            if (message != WM_APP)
                return DefSubclassProc(self, message, wParam, lParam);
            auto& test = *reinterpret_cast<AutomaticSendingTest*>(data);
            *reinterpret_cast<std::wstring*>(lParam) = std::wstring(test.window->trayIcon().tooltip());
            return 0;
        },
        1, reinterpret_cast<DWORD_PTR>(this));
    ScriptedReply held = LoopbackHttpServer::successReply();
    held.onRequest = [&] {
        putOutbox("nueva.txt", "R2,dos,\r\n");
        std::this_thread::sleep_for(300ms);  // the window shows its state at least this often during a job
        SendMessageW(asker, WM_APP, 0, reinterpret_cast<LPARAM>(&tooltipDuringJob));
    };
    server.queueReply(held);
    click(L"btnCartera");  // before the file has settled: the button's job takes it as it is

    DestroyWindow(asker);
    ASSERT_TRUE(sent("cartera.txt"));
    EXPECT_EQ(tooltipDuringJob, L"Pavesca - enviando cartera.txt, 0 %");
    EXPECT_TRUE(inOutbox("nueva.txt")) << "a job never takes a file that came after its listing";
    ASSERT_TRUE(waitFor([&] { return sent("nueva.txt"); }, kSent));
    letWindowsRun(2s);
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 1}, {"dos", 1}}));
}

TEST_F(AutomaticSendingTest, AnEmptyFileWaitsForTheUserWithOneLineAndTheRestWaitsWithIt)
{
    deskChoice(true);
    openWithServer();
    putOutbox("vacio.txt", "");
    putOutbox("cartera.txt", "R1,uno,\r\n");
    const std::wstring waiting = L" !! El archivo vacio.txt de la bandeja de salida está vacío";
    ASSERT_TRUE(waitFor([&] { return log().find(waiting) != std::wstring::npos; }, kSent));
    letWindowsRun(kSettle);
    const std::wstring shown = log();
    EXPECT_EQ(shown.find(waiting), shown.rfind(waiting)) << "said once";
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(window->jobs().aborta);

    fs::remove(temp.path() / "Ruvelta/out/vacio.txt");
    EXPECT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
}

// A button's job that sent nothing is no sending: the tooltip keeps saying that nothing was sent yet.
TEST_F(AutomaticSendingTest, TheLastSendingIsTheLastLineTheServerTook)
{
    deskChoice(true);
    openWithServer();
    EXPECT_EQ(window->trayIcon().tooltip(), L"Pavesca - envío automático activado");
    click(L"btnCartera");  // an empty outbox
    EXPECT_EQ(window->trayIcon().tooltip(), L"Pavesca - envío automático activado");
    EXPECT_EQ(window->trayIcon().badge(), Badge::none);
}

// The administrator turns the sending on for the desk whatever its own choice, with a settle time of their own.
TEST_F(AutomaticSendingTest, APolicyFixesTheChoiceLockedInItsBoxAndItsMenuItemAndSetsTheSettleTime)
{
    PolicyValues registry;
    registry.setNumber(PolicyScope::machine, L"EnvioAutomatico", 1);
    registry.setNumber(PolicyScope::machine, L"EsperaEnvioAutomatico", 2);
    deskChoice(false);
    openWithServer();

    EXPECT_TRUE(SendMessageW(control(L"chkEnvioAutomatico"), BM_GETCHECK, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(control(L"chkEnvioAutomatico")));
    EXPECT_TRUE(GetWindowLongW(control(L"lblAutoSendPolicy"), GWL_STYLE) & WS_VISIBLE);
    RECT note{}, box{}, page{}, common{};
    GetWindowRect(control(L"lblAutoSendPolicy"), &note);
    GetWindowRect(control(L"chkEnvioAutomatico"), &box);
    GetWindowRect(control(L"TabSheet1"), &page);
    EXPECT_FALSE(IntersectRect(&common, &note, &box)) << "the note covers the check box";
    EXPECT_TRUE(note.top >= page.top && note.bottom <= page.bottom && note.right <= page.right)
        << "the note reaches outside its page";
    EXPECT_TRUE(GetMenuState(window->popupMenu(), TieMailSender::kAutoSendMenuItem, MF_BYCOMMAND) & MF_GRAYED);
    SendMessageW(window->hwnd(), WM_COMMAND, TieMailSender::kAutoSendMenuItem, 0);
    EXPECT_EQ(temp.read("Pavesca/envio-automatico"), "EnvioAutomatico=0\r\n") << "the desk's own choice stays";

    putOutbox("a.txt", "R1,uno,\r\n");
    const auto put = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return sent("a.txt"); }, kSent));
    EXPECT_LT(std::chrono::steady_clock::now() - put, kSettle) << "the policy's two seconds, not the five of the desk";

    // Off by policy: nothing goes by itself, though the desk's choice were on.
    registry.setNumber(PolicyScope::machine, L"EnvioAutomatico", 0);
    deskChoice(true);
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    EXPECT_FALSE(SendMessageW(control(L"chkEnvioAutomatico"), BM_GETCHECK, 0, 0));
    putOutbox("b.txt", "R2,dos,\r\n");
    letWindowsRun(kSettle);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A spreadsheet holds one portfolio file open: the file beside it goes, and the one held says once, in the log and
// the tooltip, why it waits; it goes once it is closed.
TEST_F(AutomaticSendingTest, AFileHeldOpenSaysWhyOnceAndHoldsNoOtherBack)
{
    deskChoice(true);
    openWithServer();
    const fs::path held = temp.path() / "Ruvelta/out/cartera_0412.txt";
    temp.write("Ruvelta/out/cartera_0412.txt", "R1,uno,\r\n");
    HANDLE open = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    putOutbox("cartera_0413.txt", "R2,dos,\r\n");

    ASSERT_TRUE(waitFor([&] { return sent("cartera_0413.txt"); }, kSent)) << "the held file held the other back";
    const std::wstring why = L" cartera_0412.txt está abierto en otro programa: se enviará cuando lo cierre";
    ASSERT_TRUE(waitFor([&] { return timesLogged(why) == 1; }, kSent)) << fs::path(log()).string();
    letWindowsRun(kSettle);
    EXPECT_EQ(timesLogged(why), 1u) << "said once";
    EXPECT_EQ(tooltip(), L"Pavesca - espera:" + why);
    EXPECT_TRUE(inOutbox("cartera_0412.txt"));

    CloseHandle(open);
    ASSERT_TRUE(waitFor([&] { return sent("cartera_0412.txt"); }, kSent));
    EXPECT_TRUE(tooltip().starts_with(L"Pavesca - último envío: ")) << fs::path(tooltip()).string();
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 1}, {"dos", 1}}));
}

// What the window holds back (text typed in the key box and not saved) is said once, when it has lasted, while a
// file waits; saving lets the file go.
TEST_F(AutomaticSendingTest, UnsavedTextInTheKeyBoxIsNamedOnceAsTheWait)
{
    deskChoice(true);
    openWithServer();
    type(L"edPsw", L"llave-a-medias");
    putOutbox("cartera.txt", "R1,uno,\r\n");
    const std::wstring why =
        L" El envío automático espera: la página \"Conexión\" tiene cambios sin guardar en la llave o el servidor";
    ASSERT_TRUE(waitFor([&] { return timesLogged(why) == 1; }, kSent)) << fs::path(log()).string();
    letWindowsRun(3s);
    EXPECT_EQ(timesLogged(why), 1u) << "said once";
    EXPECT_EQ(tooltip(),
              L"Pavesca - espera: la página \"Conexión\" tiene cambios sin guardar en la llave o el servidor");
    EXPECT_TRUE(server.requests().empty());

    click(L"btnSave");
    ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
    EXPECT_NE(server.requests()[0].body.find("llaveempresa=llave-a-medias"), std::string::npos);
}

// Another session holds the job lock for longer than a job takes: that is named once, in the log and the tooltip,
// and the file goes once the lock is let go.
TEST_F(AutomaticSendingTest, AJobLockHeldLongerThanAJobTakesIsNamedOnce)
{
    deskChoice(true);
    openWithServer();
    window->automaticSending().setLongestJob(3s);
    std::optional<LockHeldElsewhere> otherSession(std::in_place, paths.jobLock);
    ASSERT_TRUE(otherSession->taken());
    putOutbox("cartera.txt", "R1,uno,\r\n");

    const std::wstring why =
        L" El envío automático espera: otra sesión de este equipo tiene el turno de envío desde "
        L"hace más de 3 segundos";
    ASSERT_TRUE(waitFor([&] { return timesLogged(why) == 1; }, kSent)) << fs::path(log()).string();
    letWindowsRun(3s);
    EXPECT_EQ(timesLogged(why), 1u) << "said once";
    EXPECT_EQ(tooltip(),
              L"Pavesca - espera: otra sesión de este equipo tiene el turno de envío desde hace más de 3 "
              L"segundos");
    EXPECT_TRUE(server.requests().empty());

    otherSession.reset();
    ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
    EXPECT_TRUE(tooltip().starts_with(L"Pavesca - último envío: "));
}

// A job lock that cannot be had at all is named once in the log and the tooltip, with no error box and without
// stopping the sending for good.
TEST_F(AutomaticSendingTest, AJobLockThatCannotBeHadIsNamedOnce)
{
    deskChoice(true);
    paths.jobLock = u"Global\\no-existe\\turno";  // a namespace that does not exist
    openWithServer();
    watcher.clear();  // the first start's box
    putOutbox("cartera.txt", "R1,uno,\r\n");
    const std::wstring why = L" !! El envío automático espera: no se puede tomar el turno de envío de este equipo: ";
    ASSERT_TRUE(waitFor([&] { return timesLogged(why) == 1; }, kSent)) << fs::path(log()).string();
    letWindowsRun(3s);
    EXPECT_EQ(timesLogged(why), 1u) << "said once";
    EXPECT_EQ(tooltip(), L"Pavesca - espera: no se puede tomar el turno de envío de este equipo");
    EXPECT_EQ(window->trayIcon().badge(), Badge::none);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(watcher.seen().empty()) << "a box was shown";
}

// Another user of the desk saves a new key and server: the next round, or the next press of a button, reads the
// settings file again and sends with them, and the boxes show them.
TEST_F(AutomaticSendingTest, AJobSendsWithTheKeyAndServerAnotherSessionSaved)
{
    for (const bool byItself : {true, false}) {
        SCOPED_TRACE(byItself ? "a round" : "a button");
        deskChoice(byItself);
        openWithServer();
        LoopbackHttpServer newServer;
        {
            SettingsStore otherSession(u"ieMST", paths.settingsFile);
            otherSession.open();
            otherSession.first();
            otherSession.edit();
            otherSession.setText("host", newServer.baseUrl());
            otherSession.setText("psw", u"llave-nueva");
            otherSession.post();
            otherSession.save();
        }
        putOutbox("cartera.txt", "R1,uno,\r\n");
        if (!byItself)
            click(L"btnCartera");

        ASSERT_TRUE(waitFor([&] { return sent("cartera.txt"); }, kSent));
        EXPECT_TRUE(server.requests().empty()) << "sent to the server of before";
        ASSERT_EQ(newServer.requests().size(), 1u);
        EXPECT_NE(newServer.requests()[0].body.find("llaveempresa=llave-nueva"), std::string::npos);
        EXPECT_EQ(text(L"edPsw"), L"llave-nueva");
        EXPECT_EQ(text(L"edHost"), wide(newServer.baseUrl()));
        close();
        takeQuit();  // the quit the closed window asked for
        fs::remove(temp.path() / "Ruvelta/send/cartera.txt");
    }
}

}  // namespace
}  // namespace ruvelta::test
