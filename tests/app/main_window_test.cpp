// What the main window does: its start, the activity log, the connection settings, the ways the program ends, the
// tray icon, the about box and the job buttons.

#include "app/message_boxes.h"
#include "app/single_instance.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/base64.h"
#include "platform/wide_text_win.h"
#include "settings/settings_store.h"
#include "support/loopback_http_server.h"
#include "support/server_addresses_as_stored.h"
#include "app/resources/resource_ids.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

// Compared whole by expectPlainBox, so the line break and the missing accent in the first sentence
// count as part of the expected wording.
const std::wstring kFirstRunText =
    L"Debe registrar su llave de conexion.\r\nSi aún no la tiene solicitela a: " + wide(kSupportEmail);
const std::wstring kStopQuestion = L"¿Desea cerrar el servicio Ruvelta?";

// The size of a box depends on its text and font, so the expected place is worked out from the
// bounds that were seen. A box 300 wide on a screen 1920 wide belongs at 810, give or take the
// rounding of the halves.
void expectCentred(const SeenWindow& box)
{
    const int width = box.bounds.right - box.bounds.left;
    const int height = box.bounds.bottom - box.bounds.top;
    EXPECT_NEAR(box.bounds.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, 1);
    EXPECT_NEAR(box.bounds.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 1);
}

// Describes an information box: the class name is the one Windows gives its dialogs, there is no
// icon, and OK is the only button.
void expectPlainBox(const SeenWindow& box, const std::wstring& text)
{
    EXPECT_EQ(box.className, L"#32770");
    EXPECT_EQ(box.caption, L"Pavesca");
    EXPECT_EQ(box.text, text);
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

// The text must be given with the closing full stop, because the error box adds one to messages
// that lack it.
void expectErrorBox(const SeenWindow& box, const std::wstring& text)
{
    EXPECT_EQ(box.caption, L"Pavesca");
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

// Gives only the beginning of the message. Callers test it as a prefix and leave the reason that
// follows it uncompared.
std::wstring cannotCreateStart(const WorkPaths& paths)
{
    return L"Cannot create file \"" + wide(paths.settingsFile) + L"\". ";
}

// Opens a second store on the same file, apart from the one inside the window, so a test sees what
// has reached the disk and not what the window holds in memory.
SettingsStore reopenStore(const WorkPaths& paths)
{
    SettingsStore store(u"ieMST", paths.settingsFile);
    store.open();
    return store;
}

// ---- Start ----

TEST_F(WindowTest, FirstStartShowsTheRegistrationMessageThenTheDefaultHostAndWritesTheStoreAtTheEnd)
{
    open();

    const auto boxes = watcher.seen();
    // An assertion, not an expectation, since the next line indexes the list.
    ASSERT_EQ(boxes.size(), 1u);
    expectPlainBox(boxes[0], kFirstRunText);
    EXPECT_EQ(text(L"edHost"), wide(kDefaultServerBaseUrl));
    EXPECT_EQ(text(L"edPsw"), L"");
    EXPECT_EQ(text(L"Memo1"), L"");
    EXPECT_FALSE(window->jobs().aborta);
    // The defaults live only in memory so far; the file must appear with close() and not before.
    EXPECT_FALSE(fs::exists(settingsFile()));

    close();
    ASSERT_TRUE(fs::exists(settingsFile()));
    SettingsStore store = reopenStore(paths);
    EXPECT_EQ(store.recordCount(), 1);
    EXPECT_EQ(store.text("host"), kDefaultServerBaseUrl);
    EXPECT_EQ(store.text("psw"), u"");
}

TEST_F(WindowTest, LaterStartShowsNoMessageAndTheStoredValues)
{
    open();
    // The key goes in before saveServer, which stores it together with the address. The second
    // start then has to find both.
    type(L"edPsw", L"CLAVE-7");
    saveServer(L"http://servidor.example:8080");
    close();
    // Drops the first-run message, so that the check below speaks of the second start alone.
    watcher.clear();

    open();
    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_EQ(text(L"edHost"), L"http://servidor.example:8080");
    EXPECT_EQ(text(L"edPsw"), L"CLAVE-7");
}

TEST_F(WindowTest, UnchangedStoreLeavesTheFileUntouchedAtTheEnd)
{
    // This first round creates the file; the second one opens and closes it with nothing changed.
    open();
    close();
    const auto written = fs::last_write_time(settingsFile());
    const std::string content = temp.read("Pavesca/ieMST");
    // Lets the clock move on by more than a second. Without it, a rewrite could carry the same
    // time as the first write and go unnoticed.
    Sleep(1100);

    open();
    close();
    // Equal content alone would not reveal a file that was written again with the same bytes, so
    // the time is compared as well.
    EXPECT_EQ(fs::last_write_time(settingsFile()), written);
    EXPECT_EQ(temp.read("Pavesca/ieMST"), content);
}

TEST_F(WindowTest, UnreadableSettingsFileStopsTheWindowBeforeItExists)
{
    temp.write("Pavesca/ieMST", "not a settings file");
    // The test builds the application window itself instead of calling open(), because the main
    // window's constructor is expected to throw and the exception has to be caught right there.
    application = std::make_unique<ApplicationWindow>(kApplicationTitle);
    EXPECT_THROW(TieMailSender(*application, paths), Error);
    EXPECT_TRUE(watcher.seen().empty());
    // The refused file must keep its content, so that a failed start does not replace it with
    // defaults.
    EXPECT_EQ(temp.read("Pavesca/ieMST"), "not a settings file");
}

// One state of the disk before the start and the result expected after it. The folder names are
// relative to the temporary root.
struct FolderCase {
    const char* name;
    std::function<void(const TempFolder&)> prepare;
    std::vector<const char*> folders;  // that exist afterwards
    std::vector<const char*> absent;   // that do not
};

class WorkFolderTest : public WindowTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(WorkFolderTest, MissingWorkFoldersAreCreatedOneLevelAtATimeWithoutAMessage)
{
    // Has to run before open(), which is what creates the folders.
    GetParam().prepare(temp);
    open();
    for (const char* folder : GetParam().folders)
        EXPECT_TRUE(fs::is_directory(temp.path() / folder)) << folder;
    for (const char* folder : GetParam().absent)
        EXPECT_FALSE(fs::exists(temp.path() / folder)) << folder;
    // This also holds for RootCannotBeMade: folders that could not be created cause no message at
    // the start.
    EXPECT_EQ(watcher.seen().size(), 1u);  // the first-run message only
}

const char* const kAllFolders[] = {"Ruvelta", "Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in"};

// The cases cover an empty disk, a disk where one subfolder already holds a file, and a plain file
// sitting where the root folder should go. That file keeps every subfolder from being made, while
// the window still opens. The last argument turns the case name into the test's suffix, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Start, WorkFolderTest,
    ::testing::Values(
        FolderCase{"NoneExists", [](const TempFolder&) {}, {std::begin(kAllFolders), std::end(kAllFolders)}, {}},
        FolderCase{"SomeExist",
                   [](const TempFolder& temp) { temp.write("Ruvelta/out/cartera.txt", "linea"); },
                   {std::begin(kAllFolders), std::end(kAllFolders)},
                   {}},
        FolderCase{"RootCannotBeMade",
                   [](const TempFolder& temp) { temp.write("Ruvelta", "a file where the root should be"); },
                   {},
                   {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ExistingWorkFilesSurviveTheStart)
{
    temp.write("Ruvelta/out/cartera.txt", "linea");
    open();
    EXPECT_EQ(temp.read("Ruvelta/out/cartera.txt"), "linea");
}

// ---- Activity log ----

TEST_F(WindowTest, AppendedTextsEachEndALineAndCrLfInsideStartsAnother)
{
    open();
    // This text brings one line break of its own and gets one at the end; the empty text and the
    // last one add one each. Four breaks make five lines.
    window->appendLog(u"uno\r\ndos");
    window->appendLog(u"");
    window->appendLog(u"tres");

    EXPECT_EQ(text(L"Memo1"), L"uno\r\ndos\r\n\r\ntres\r\n");
    HWND log = control(L"Memo1");
    EXPECT_EQ(SendMessageW(log, EM_GETLINECOUNT, 0, 0), 5);  // the last one empty, holding the caret
    // The positions are fetched through pointers because the message's return value has only 16
    // bits for each.
    DWORD start = 0, end = 0;
    SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Equal start and end at the full text length mean that nothing is selected and the caret
    // stands after the last character.
    EXPECT_EQ(start, static_cast<DWORD>(GetWindowTextLengthW(log)));
    EXPECT_EQ(end, start);
}

TEST_F(WindowTest, LongLinesDoNotWrapAndTheViewFollowsTheNewestLine)
{
    open();
    HWND log = control(L"Memo1");
    // Too long for the box's width. With wrapping it would count as several lines and spoil the
    // total below.
    window->appendLog(std::u16string(600, u'x'));
    for (int i = 0; i < 300; ++i)
        window->appendLog(u"linea " + utf16(std::to_wstring(i)));

    // One long line, 300 numbered ones and the empty line after the last break.
    EXPECT_EQ(SendMessageW(log, EM_GETLINECOUNT, 0, 0), 302);
    EXPECT_GT(SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0), 250);
    const LRESULT lastLineStart = SendMessageW(log, EM_LINEINDEX, 300, 0);
    const LRESULT place = SendMessageW(log, EM_POSFROMCHAR, static_cast<WPARAM>(lastLineStart), 0);
    RECT area;
    GetClientRect(log, &area);
    // The position comes packed in two words. The cast to short keeps the sign, so a line scrolled
    // off above the box shows up as negative.
    EXPECT_GE(static_cast<short>(HIWORD(place)), 0);
    EXPECT_LT(static_cast<short>(HIWORD(place)), area.bottom);
}

// Sets the user's short date format for a while, as the regional settings would.
class ShortDateFormat {
public:
    // Saves the old format before replacing it. The setting belongs to the user and outlives the
    // process, so it has to be put back. A failure is only recorded here, as a fatal assertion
    // cannot be used in a constructor.
    explicit ShortDateFormat(const wchar_t* format)
    {
        wchar_t original[80] = {};
        GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, original, 80);
        original_ = original;
        EXPECT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format));
    }
    // Runs when the object leaves its scope, so the format also comes back after an early return
    // from the test.
    ~ShortDateFormat() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, original_.c_str()); }

private:
    std::wstring original_;
};

TEST_F(WindowTest, DatedPrefixFollowsTheUsersShortDateFormatAtEachCall)
{
    open();
    struct Case {
        const wchar_t* format;
        const char* printed;  // day, month, year as printf arguments in this order of use
        bool yearFirst;
    };
    const Case cases[] = {
        {L"dd/MM/yyyy", "%02d/%02d/%04d", false},
        {L"yyyy-MM-dd", "%04d-%02d-%02d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.format).string());
        // Lives for one round of the loop: the user's format is restored before the next case sets
        // its own.
        ShortDateFormat format(c.format);
        SYSTEMTIME today;
        GetLocalTime(&today);
        char expected[32];
        // The arguments have to follow the order of the format. For 5 March 2024 the two cases
        // give 05/03/2024 and 2024-03-05.
        if (c.yearFirst)
            std::snprintf(expected, sizeof expected, c.printed, today.wYear, today.wMonth, today.wDay);
        else
            std::snprintf(expected, sizeof expected, c.printed, today.wDay, today.wMonth, today.wYear);
        // The prefix is the bare date, without a trailing space. Log lines that want one bring it
        // themselves.
        EXPECT_EQ(window->datedPrefix(), fromAscii(expected));
    }
}

// ---- Connection settings ----

// The settings file keeps the host in 70 ANSI bytes: "Guardar" saves an address only when the file keeps it as it
// was typed; otherwise a box says so and nothing is saved, the key typed with it included.
TEST_F(WindowTest, GuardarSavesAnAddressOnlyWhenTheSettingsFileKeepsItAsTyped)
{
    open();
    selectPage(L"PageControl1", 1);
    type(L"edPsw", L"CLAVE-0");
    saveServer(L"http://servidor.example:8080");
    // These two follow what the store should contain. They move on only in rounds where the
    // address is accepted, so after a refusal they still hold the last accepted pair.
    std::u16string saved = u"http://servidor.example:8080";
    std::u16string savedKey = u"CLAVE-0";
    int round = 0;
    for (const AddressAsStored& c : kAddressesAsStored) {
        SCOPED_TRACE(c.what);
        watcher.clear();
        // A new key for each round, CLAVE-1, CLAVE-2 and so on, so that a key stored along with a
        // refused address would be noticed.
        const std::u16string key = u"CLAVE-" + fromAscii(std::to_string(++round));
        type(L"edPsw", wide(key));
        saveServer(wide(c.address));
        if (c.keptWhole) {
            saved = c.address;
            savedKey = key;
            EXPECT_TRUE(watcher.seen().empty());
        } else {
            const auto boxes = watcher.seen();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(utf16(boxes[0].text),
                      u"No se guardó nada: la configuración no puede guardar esta dirección del servidor tal como está "
                      u"escrita, porque pasa de 70 caracteres o lleva un carácter que este equipo no guarda.");
        }
        EXPECT_EQ(window->storedHost(), saved);
        EXPECT_EQ(text(L"edHost"), wide(c.address)) << "the box keeps what was typed";
        // The window is still open at this point, so the file must already hold the accepted
        // values without waiting for close().
        const SettingsStore store = reopenStore(paths);
        EXPECT_EQ(store.text("host"), saved);
        EXPECT_EQ(store.text("psw"), savedKey);
    }

    // Typed but not saved: the jobs use the stored host and the typed key.
    type(L"edHost", L"http://sin-guardar");
    type(L"edPsw", L"CLAVE-SIN-GUARDAR");
    // The two getters differ on purpose here: the host comes from the store, the key from the edit
    // box as it stands.
    EXPECT_EQ(window->storedHost(), saved);
    EXPECT_EQ(window->companyKey(), u"CLAVE-SIN-GUARDAR");
}

// ---- Error box ----

TEST(ErrorBoxText, FullStopIsAddedAfterCharactersBeyondTheFullStop)
{
    struct Case {
        std::u16string message;
        std::u16string shown;
    };
    const Case cases[] = {
        {u"Fallo", u"Fallo."},
        {u"Fallo.", u"Fallo."},
        {u"Fallo!", u"Fallo!"},
        {u"(Fallo)", u"(Fallo)"},
        {u"c:\\a/", u"c:\\a/."},
        {u"Sesión", u"Sesión."},
        {u"", u""},
        {u"x-", u"x-"},
        {u"1", u"1."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << toUtf8(c.message);
}

TEST_F(WindowTest, ErrorBoxShowsTheMessageWithTheErrorIcon)
{
    // Needs no open window: the box has no owner, and the watcher closes it. The message is given
    // without a full stop and must be shown with one.
    showErrorBox(nullptr, u"Algo falló");
    const auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u);
    expectErrorBox(boxes[0], L"Algo falló.");
}

// ---- Ending the program ----

TEST_F(WindowTest, NoEscapeOrClosingTheConfirmationKeepTheProgramAndTheStoreOpen)
{
    open();
    const struct {
        const char* name;
        Answer answer;
    } answers[] = {{"No", Answer::No}, {"Escape", Answer::Escape}, {"close box", Answer::CloseBox}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        watcher.clear();
        // The answer is set before the command because the box opens and closes within the
        // menuCommand call.
        watcher.answer(a.answer);
        menuCommand(1);

        const auto boxes = watcher.seen();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Confirm");
        EXPECT_EQ(boxes[0].text, kStopQuestion);
        EXPECT_EQ(boxes[0].buttons, (std::vector<int>{IDYES, IDNO}));
        // Yes is the default button, so pressing Enter confirms the stop.
        EXPECT_EQ(boxes[0].defaultButton, IDYES);
        EXPECT_TRUE(boxes[0].hasIcon);
        expectCentred(boxes[0]);
        EXPECT_TRUE(windowAlive());
        EXPECT_FALSE(takeQuit());
        EXPECT_EQ(window->storedHost(), kDefaultServerBaseUrl);  // still open
    }
    // None of the three refusals may have written the store.
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// A plain Yes/No message box ignores Escape and has its close box disabled, so askYesNo has to
// provide for both itself. Each must count as No, the answer that changes nothing.
TEST_F(WindowTest, ConfirmationAnswersNoOnEscapeAndOnItsCloseBox)
{
    const struct {
        const char* name;
        Answer answer;
        int expected;
    } answers[] = {{"Yes", Answer::Yes, IDYES},
                   {"No", Answer::No, IDNO},
                   {"Escape", Answer::Escape, IDNO},
                   {"close box", Answer::CloseBox, IDNO}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        watcher.answer(a.answer);
        EXPECT_EQ(askYesNo(nullptr, L"¿Seguro?", L"Confirm"), a.expected);
    }
    EXPECT_EQ(watcher.seen().size(), 4u);  // each box closed on its first answer
}

TEST_F(WindowTest, ConfirmedStopWritesTheStoreAndEnds)
{
    open();
    watcher.clear();
    // One answer is enough: no other box may follow when the store can be written.
    watcher.answer(Answer::Yes);
    menuCommand(1);

    EXPECT_EQ(watcher.seen().size(), 1u);
    EXPECT_FALSE(windowAlive());
    EXPECT_TRUE(takeQuit());
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// The first confirmed stop fails to write the file, reports it and keeps the program running with
// a closed store. The second finds the store already closed, has nothing left to write and ends
// without another error.
TEST_F(WindowTest, UnwritableStoreKeepsTheProgramAfterTheFirstConfirmedStopAndEndsOnTheSecond)
{
    // Without this folder the settings file cannot be created, which is how the test provokes the
    // failure. The folder must be empty, as fs::remove does not delete a filled one.
    fs::remove(temp.path() / "Pavesca");
    open();
    watcher.clear();
    // Only the confirmation is given an answer; the error box after it closes without one.
    watcher.answer(Answer::Yes);
    menuCommand(1);

    auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, L"Confirm");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(boxes[1].text.rfind(cannotCreateStart(paths), 0), 0u) << fs::path(boxes[1].text).string();
    EXPECT_EQ(boxes[1].text.back(), L'.');
    EXPECT_TRUE(boxes[1].hasIcon);
    EXPECT_EQ(boxes[1].caption, L"Pavesca");
    EXPECT_TRUE(windowAlive());
    EXPECT_FALSE(takeQuit());
    EXPECT_EQ(window->storedHost(), u"");  // the store stays closed

    watcher.clear();
    // Saving into the closed store must end in a message box and not in an uncaught exception.
    click(L"btnSave");
    boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u);
    expectErrorBox(boxes[0], L"ieMST: Cannot perform this operation on a closed dataset.");

    watcher.clear();
    watcher.answer(Answer::Yes);
    menuCommand(1);
    EXPECT_EQ(watcher.seen().size(), 1u);  // the confirmation only
    EXPECT_FALSE(windowAlive());
    EXPECT_TRUE(takeQuit());
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// Runs the program's own message loop (with its dialog keys) until the window ends it, or gives up after 5 s.
int loopUntilQuit(TieMailSender& window)
{
    // A timer without a window is served by the message loop itself, so it fires even if the
    // window has stopped reacting. Code 99 tells giving up from the window's own end, which
    // returns 0.
    const UINT_PTR timer = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    const int code = runMessageLoop([&](MSG& message) { return window.handleDialogKey(message); });
    // If left running, the timer could post its quit message into the loop of a later test.
    KillTimer(nullptr, timer);
    return code;
}

struct EndingCase {
    const char* name;
    std::function<bool(WindowTest&)> end;  // true when the window asked the message loop to stop
};

class EndingTest : public WindowTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsAtOnceWithoutConfirmationAndWritesTheStore)
{
    open();
    // Removes the first-run message, so that a confirmation or an error shown during the ending
    // would stand out.
    watcher.clear();
    EXPECT_TRUE(GetParam().end(*this));

    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_FALSE(windowAlive());
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// Four ways out that must behave alike: the close button, the title bar, a request from the
// Restart Manager and the access key. Each case performs its ending and reports whether the loop
// was told to quit.
INSTANTIATE_TEST_SUITE_P(Close, EndingTest,
                         ::testing::Values(EndingCase{"CerrarButton",
                                                      [](WindowTest& test) {
                                                          test.click(L"BitBtn1");
                                                          return test.takeQuit();
                                                      }},
                                           EndingCase{"TitleBarCloseBox",
                                                      [](WindowTest& test) {
                                                          SendMessageW(test.window->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                                                          return test.takeQuit();
                                                      }},
                                           EndingCase{"RestartManager",
                                                      [](WindowTest& test) {
                                                          HWND main = test.window->hwnd();
                                                          // This flag asks the program to close while the
                                                          // session goes on. Agreeing is therefore not enough;
                                                          // the window must also end the message loop.
                                                          EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0,
                                                                                 ENDSESSION_CLOSEAPP),
                                                                    TRUE);
                                                          SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
                                                          return test.takeQuit();
                                                      }},
                                           EndingCase{"AccessKeyAltC",
                                                      [](WindowTest& test) {
                                                          HWND main = test.window->hwnd();
                                                          test.window->show();
                                                          // Posted, not sent, because dialog keys are examined
                                                          // only on messages taken from the queue. Bit 29
                                                          // marks the Alt key as held down.
                                                          PostMessageW(main, WM_SYSCHAR, L'c', 1 << 29);
                                                          return loopUntilQuit(*test.window) == 0;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the stop from the menu, the close button does not keep the program alive when the store
// cannot be written: the user sees the error once, and then the window goes.
TEST_F(WindowTest, UnwritableStoreAtTheEndIsReportedBeforeTheProgramEnds)
{
    fs::remove(temp.path() / "Pavesca");
    open();
    watcher.clear();
    click(L"BitBtn1");

    const auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(cannotCreateStart(paths), 0), 0u);
    EXPECT_TRUE(boxes[0].hasIcon);
    EXPECT_FALSE(windowAlive());
}

// ---- Menu, tray icon, about ----

TEST_F(WindowTest, AboutBoxNamesTheRightsHolderTheWebsiteAndTheSupportAddress)
{
    open();
    watcher.clear();
    menuCommand(2);

    const auto boxes = watcher.seen();
    ASSERT_EQ(boxes.size(), 1u);
    const std::wstring rights =
        L"© 2026 Pavesca. Todos los derechos reservados.\r\nwww.ruvelta.mx  --  " + wide(kSupportEmail) + L"\r\n\r\n";
    // Only the beginning is fixed, so it is tested as a prefix.
    EXPECT_EQ(boxes[0].text.rfind(rights, 0), 0u) << "the version and the logs' place follow";
    // Passing the box its own text makes that comparison always true and leaves the checks of
    // class, caption, icon and button.
    expectPlainBox(boxes[0], boxes[0].text);
    expectCentred(boxes[0]);
    EXPECT_TRUE(windowAlive());
}

TEST_F(WindowTest, ContextMenuOffersTheTrayMenuAndRunsTheChosenItem)
{
    open();
    window->show();
    watcher.clear();
    // Answers are used in the order given: the first picks the menu item, the second declines the
    // confirmation which that item opens.
    watcher.answer(Answer::MenuKey, L'd');  // "&Detener Servidor"
    watcher.answer(Answer::No);
    SendMessageW(window->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window->hwnd()), MAKELPARAM(500, 400));

    const auto seen = watcher.seen();
    ASSERT_EQ(seen.size(), 2u);
    // The class name Windows gives its popup menus.
    EXPECT_EQ(seen[0].className, L"#32768");
    EXPECT_EQ(seen[0].menuItems,
              (std::vector<std::wstring>{L"&Abrir Servidor", L"&Detener Servidor", L"&Acerca de...",
                                         L"&Informe para soporte...", L"&Envío automático de la bandeja de salida"}));
    EXPECT_EQ(seen[1].caption, L"Confirm");
    EXPECT_EQ(seen[1].text, kStopQuestion);
    EXPECT_TRUE(windowAlive());
}

TEST_F(WindowTest, TrayDoubleClickWithAnyButtonShowsTheWindowInFrontAndASingleClickDoesNothing)
{
    open();
    HWND main = window->hwnd();
    for (UINT mouse : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}) {
        SCOPED_TRACE(mouse);
        // Hidden again in each round, so every button has to bring the window back by itself.
        ShowWindow(main, SW_HIDE);
        // Delivers what the shell would send: the icon's number, 1, and the mouse message.
        SendMessageW(main, TieMailSender::kTrayMessage, 1, mouse);
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(GetForegroundWindow(), main);
    }
    ShowWindow(main, SW_HIDE);
    SendMessageW(main, TieMailSender::kTrayMessage, 1, WM_LBUTTONDOWN);
    SendMessageW(main, TieMailSender::kTrayMessage, 1, WM_LBUTTONUP);
    EXPECT_FALSE(IsWindowVisible(main));
    // Just the first-run message: the clicks opened neither a menu nor a box.
    EXPECT_EQ(watcher.seen().size(), 1u);
}

TEST_F(WindowTest, TrayRightClickOpensTheMenuWithoutLiftingTheMainWindow)
{
    open();
    window->show();
    // Gives the foreground to a window of no concern to the program, so that a change of the
    // foreground can be observed.
    HWND other = CreateWindowExW(0, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    watcher.clear();
    // Windows dismisses a tray menu on a click elsewhere only if the menu's owner is in the
    // foreground, so some window of the program has to come forward.
    SendMessageW(window->hwnd(), TieMailSender::kTrayMessage, 1, WM_RBUTTONUP);
    // Lets messages posted while the menu closed take effect before the foreground is checked.
    dispatchWaitingMessages();

    const auto seen = watcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].className, L"#32768");
    EXPECT_EQ(seen[0].menuItems.size(), 5u);
    // The menu's owner, the application window, takes the foreground; the main window stays where it was.
    EXPECT_EQ(seen[0].foreground, application->hwnd());
    EXPECT_NE(GetForegroundWindow(), window->hwnd());
    EXPECT_TRUE(windowAlive());
    DestroyWindow(other);
}

TEST_F(WindowTest, TrayIconComesBackWhenTheTaskbarIsCreatedAgain)
{
    open();
    if (!window->trayIcon().shown())
        GTEST_SKIP() << "this desktop has no notification area";
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window->hwnd();
    // Window handle and number together identify the icon, so both have to match those the program
    // registered.
    icon.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));  // as a restarting shell loses it
    // Changing an icon fails when it does not exist. With no flags set the call alters nothing, so
    // it serves as a probe here and below.
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &icon));

    // The shell sends this registered message to top-level windows when it has created its task
    // bar, which is the sign to add the icon again.
    SendMessageW(window->hwnd(), TrayIcon::taskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &icon));
    EXPECT_TRUE(window->trayIcon().shown());
}

TEST(TrayTooltip, IsCutTo127CharactersAndAbsentForAnEmptyTitle)
{
    // The shell's tooltip field has room for 128 characters including the terminator, so 200 are
    // cut to 127. The icon gets no window, since only its text is looked at.
    EXPECT_EQ(TrayIcon(nullptr, WM_APP, IDI_RUVELTA, std::wstring(200, L't')).tooltip(), std::wstring(127, L't'));
    EXPECT_EQ(TrayIcon(nullptr, WM_APP, IDI_RUVELTA, L"").tooltip(), L"");
    EXPECT_EQ(TrayIcon(nullptr, WM_APP, IDI_RUVELTA, L"Pavesca").tooltip(), L"Pavesca");
}

// ---- The activation handler on the application window ----

TEST(ActivationHandler, RestoresAMinimisedApplicationAndPassesOtherMessagesOn)
{
    ApplicationWindow application(kApplicationTitle);
    // Must come before the activation message is sent, as it is the handler that answers it.
    installActivationHandler(application.hwnd());
    ShowWindow(application.hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(application.hwnd()));

    EXPECT_EQ(SendMessageW(application.hwnd(), activationMessage(), 0, 0), 0);
    EXPECT_FALSE(IsIconic(application.hwnd()));

    wchar_t title[32] = {};
    // The reply counts the title's seven letters without the terminator. It shows that messages
    // the handler does not know still reach the window.
    EXPECT_EQ(SendMessageW(application.hwnd(), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(title)), 7);
    EXPECT_STREQ(title, L"Pavesca");
}

// ---- The job buttons ----

std::wstring numberedLine()
{
    // Builds one line of 56 fields, from v0 to v55, each followed by a comma, the last one
    // included.
    std::wstring line;
    for (int i = 0; i < 56; ++i)
        line += L"v" + std::to_wstring(i) + L",";
    return line;
}

TEST_F(WindowTest, PortfolioButtonSendsEachLineWithTheTypedKeyToTheStoredHostAndFillsTheProgressBar)
{
    LoopbackHttpServer server;
    open();
    saveServer(wide(server.baseUrl()));
    // Typed after saveServer, so the stored key is still the empty one. Finding this key in the
    // request proves that the job reads the edit box.
    type(L"edPsw", L"LLAVE-TECLEADA");
    const std::string line = toUtf8(utf16(numberedLine()));
    // Two equal lines in the file must lead to two requests, one for each.
    temp.write("Ruvelta/out/cartera.txt", line + "\r\n" + line + "\r\n");

    click(L"btnCartera");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/put_kdcartera");
    // The ampersands on both sides make sure that the whole value matches and not just a part of
    // it.
    EXPECT_NE(requests[0].body.find("&llaveempresa=LLAVE-TECLEADA&"), std::string::npos);
    EXPECT_EQ(SendMessageW(control(L"ProgressBar1"), PBM_GETPOS, 0, 0), 100);
    EXPECT_TRUE(fs::exists(temp.path() / "Ruvelta/send/cartera.txt"));
    const std::wstring log = text(L"Memo1");
    EXPECT_NE(log.find(L"cartera.txt"), std::wstring::npos);
    EXPECT_NE(log.find(L" PROCESO DE SINCRONIZACIÓN CONCLUÍDO\r\n"), std::wstring::npos);
    // The key is a secret between user and server and must not turn up in the log.
    EXPECT_EQ(log.find(L"LLAVE-TECLEADA"), std::wstring::npos);
    EXPECT_EQ(watcher.seen().size(), 1u);
}

TEST_F(WindowTest, EndOfTheSessionWritesWhatGuardarStored)
{
    open();
    saveServer(L"http://guardado.example");

    // At a logoff the window only has to agree and save. The store must be on disk when the second
    // message returns, for no close() follows.
    EXPECT_EQ(SendMessageW(window->hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(window->hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);

    // Windows ends the process now, without closing the window.
    SettingsStore stored = reopenStore(paths);
    stored.first();
    EXPECT_EQ(stored.text("host"), u"http://guardado.example");
}

TEST_F(WindowTest, KeyThatCannotBeUnprotectedStartsWithAnEmptyKeyBoxAndAMessageAndLeavesTheFile)
{
    // Valid Base64, but its content is not a block that Windows data protection can open, so
    // reading the key fails as it would for another user's file.
    const std::string file = R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "dpapi", )"
                             R"("records": [{"host": "http://srv.example", "psw": ")"
        + encodeBase64("sealed by another user") + R"("}]})";
    temp.write("Pavesca/ieMST", file);

    open();

    const auto seen = watcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    expectPlainBox(seen[0],
                   L"No se pudo leer la llave de conexión guardada en este equipo; escríbala de nuevo y "
                   L"pulse Guardar.");
    EXPECT_EQ(text(L"edHost"), L"http://srv.example");
    EXPECT_EQ(text(L"edPsw"), L"");
    close();
    // The empty key box must not replace the stored key: as nothing was saved, the file stays the
    // same to the last byte.
    EXPECT_EQ(temp.read("Pavesca/ieMST"), file);
}

TEST_F(WindowTest, TicketButtonReportsMissingWorkFoldersInADatedLogLine)
{
    open();
    // Done after open(), because the start would create the folder again. The log line names both
    // folders although only one is gone.
    fs::remove(temp.path() / "Ruvelta/out");
    click(L"btnEnviarTickets");
    EXPECT_EQ(
        text(L"Memo1"),
        wide(window->datedPrefix()) + L" !! directorios de trabajo c:\\Ruvelta\\out, c:\\Ruvelta\\send no existen\r\n");
}

TEST_F(WindowTest, ReceiptsButtonFetchesWithTheTypedKeyIntoTheInbox)
{
    LoopbackHttpServer server;
    // The server gives this answer to each request, so the job has something to store in the
    // inbox.
    server.setDefaultReply(LoopbackHttpServer::reply(200, "uno;dos;"));
    open();
    saveServer(wide(server.baseUrl()));
    type(L"edPsw", L"K1");

    click(L"btnRecibirRecibos");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The typed key K1 goes into the address of the request, and the connection key is sent empty.
    EXPECT_EQ(requests[0].target, "/get_kdcartera/?llaveempresa=K1&llaveconexion=&procesados=1");
    // Tested as a prefix, since the job goes on writing to the log after this line.
    EXPECT_EQ(text(L"Memo1").rfind(wide(window->datedPrefix()) + L"Descargando registros de pago...\r\n", 0), 0u);
    EXPECT_TRUE(fs::exists(temp.path() / "Ruvelta/in/kdrecibos.txt"));
}

}  // namespace
}  // namespace ruvelta::test
