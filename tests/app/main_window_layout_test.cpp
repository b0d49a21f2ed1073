// The main window as the user first sees it: frame, size and place, pages, controls, fonts and colours.

#include "app/message_boxes.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

// Takes the child's screen rectangle and shifts it into the parent's client coordinates. With the
// parent's client origin at (120, 200), a child at screen (130, 250) comes back with left 10 and
// top 50. Right and bottom are exclusive, so right minus left is the width.
RECT boundsIn(HWND child, HWND parent)
{
    RECT bounds;
    GetWindowRect(child, &bounds);
    // A null source window means screen coordinates. The count of 2 treats the rectangle as two
    // points; with 1, right and bottom would stay in screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// Asks the tab control for each item's text by message. The buffer pointer travels unconverted, so
// this works only on controls of the test's own process. A control without tabs gives an empty
// list.
std::vector<std::wstring> tabCaptions(HWND tabs)
{
    std::vector<std::wstring> captions;
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Zeroed in each round, so a failed query adds an empty caption instead of repeating the
        // last one. The 128 characters include the terminator.
        wchar_t caption[128] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption;
        item.cchTextMax = 128;
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        captions.push_back(caption);
    }
    return captions;
}

// Reads the window's own style bits. WS_VISIBLE found here says nothing about the parents, so a
// page can count as shown while the window around it is hidden.
LONG styleOf(HWND window)
{
    return GetWindowLongW(window, GWL_STYLE);
}

// Opens the window before each test body runs, so a test can use window, control() and text() from
// its first line and starts from a freshly opened state.
class LayoutTest : public WindowTest {
protected:
    void SetUp() override { open(); }
};

TEST_F(LayoutTest, WindowIsAFixedDialogFrame400By500CentredAndOwnedByTheApplicationWindow)
{
    HWND main = window->hwnd();
    wchar_t caption[64] = {};
    GetWindowTextW(main, caption, 64);
    EXPECT_STREQ(caption, L"Ruvelta - KredantoPro 2020");

    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, 400);
    EXPECT_EQ(outer.bottom - outer.top, 500);
    // The halved difference may be rounded either way on an odd screen size, hence the tolerance
    // of 1. A screen 1920 wide puts the left edge at 760.
    EXPECT_NEAR(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2, 1);
    EXPECT_NEAR(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 500) / 2, 1);

    const LONG style = styleOf(main);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    // The mask joins three styles, so a single one of them being set is enough to fail the check.
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    // A window class may name a system colour in place of a brush, given as the colour's index
    // plus one so that index 0 is not taken for no brush. COLOR_BTNFACE is 15, so 16 is stored.
    EXPECT_EQ(GetClassLongPtrW(main, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));

    // No task-bar button of its own: the application window, titled with the application title, owns it.
    EXPECT_EQ(GetWindow(main, GW_OWNER), application->hwnd());
    GetWindowTextW(application->hwnd(), caption, 64);
    EXPECT_STREQ(caption, L"Pavesca");
}

// The sheet numbers do not follow the tab order: outer tab 0 shows TabSheet2 and tab 1 shows
// TabSheet1, while inner tabs 0 and 2 show TabSheet3 and TabSheet5.
TEST_F(LayoutTest, PagesInOrderWithTheSynchronisationPageAndItsFirstInnerPageShown)
{
    EXPECT_EQ(tabCaptions(control(L"PageControl1")), (std::vector<std::wstring>{L"Sincronización", L"Conexión"}));
    EXPECT_EQ(
        tabCaptions(control(L"PageControl2")),
        (std::vector<std::wstring>{L"Enviar cartera", L"Descargar movimientos", L"Sincronizar diseños de tickets"}));
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(control(L"PageControl2"), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(styleOf(control(L"TabSheet2")) & WS_VISIBLE);
    EXPECT_FALSE(styleOf(control(L"TabSheet1")) & WS_VISIBLE);
    EXPECT_TRUE(styleOf(control(L"TabSheet3")) & WS_VISIBLE);
    EXPECT_FALSE(styleOf(control(L"TabSheet4")) & WS_VISIBLE);
    EXPECT_FALSE(styleOf(control(L"TabSheet5")) & WS_VISIBLE);

    selectPage(L"PageControl1", 1);
    EXPECT_TRUE(styleOf(control(L"TabSheet1")) & WS_VISIBLE);
    EXPECT_FALSE(styleOf(control(L"TabSheet2")) & WS_VISIBLE);
    // TabSheet2 has just been hidden, but the checks read each inner sheet's own style bit and do
    // not depend on that.
    selectPage(L"PageControl2", 2);
    EXPECT_TRUE(styleOf(control(L"TabSheet5")) & WS_VISIBLE);
    EXPECT_FALSE(styleOf(control(L"TabSheet3")) & WS_VISIBLE);
}

// Each part must start exactly where the one above ends. The fixed heights 26, 17 and 157 add up
// to 200, and the log takes the rest: a page 350 high leaves it 150.
TEST_F(LayoutTest, SynchronisationPageStacksCaptionLogProgressBarAndInnerPages)
{
    HWND page = control(L"TabSheet2");
    RECT pageArea;
    // A client rectangle starts at (0, 0), so its right and bottom serve below as the page's width
    // and height.
    GetClientRect(page, &pageArea);
    const RECT caption = boundsIn(control(L"Panel2"), page);
    const RECT log = boundsIn(control(L"Memo1"), page);
    const RECT progress = boundsIn(control(L"ProgressBar1"), page);
    const RECT inner = boundsIn(control(L"PageControl2"), page);

    EXPECT_EQ(caption.top, 0);
    EXPECT_EQ(caption.bottom - caption.top, 26);
    EXPECT_EQ(caption.right - caption.left, pageArea.right);
    EXPECT_EQ(log.top, caption.bottom);
    EXPECT_EQ(log.bottom, progress.top);
    EXPECT_EQ(progress.bottom - progress.top, 17);
    EXPECT_EQ(progress.bottom, inner.top);
    EXPECT_EQ(inner.bottom - inner.top, 157);
    EXPECT_EQ(inner.bottom, pageArea.bottom);
    // With the 200 taken by the other parts, this asks for a page more than 300 high.
    EXPECT_GT(log.bottom - log.top, 100);

    EXPECT_EQ(text(L"Panel2"), L"Bitácora de procesados");
    // The type of a static control is a number in the low style bits, not a set of flags, so it is
    // masked out and compared whole.
    EXPECT_EQ(styleOf(control(L"Panel2")) & SS_TYPEMASK, SS_CENTER);
    // TRUE asks for the lower limit and FALSE for the upper. With 0 to 100, the position reads as
    // a percentage.
    EXPECT_EQ(SendMessageW(control(L"ProgressBar1"), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(control(L"ProgressBar1"), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(control(L"ProgressBar1"), PBM_GETPOS, 0, 0), 0);
}

TEST_F(LayoutTest, InnerPagesHoldAColouredTextAboveAFullWidthButton)
{
    struct InnerPage {
        const wchar_t* panel;
        const wchar_t* label;
        COLORREF colour;
        const wchar_t* button;
        const wchar_t* caption;
        // Compared for equality with the whole label text, so a row must hold the full wording,
        // including the spaces at the joints between the literals.
        const wchar_t* textStart;
    };
    const InnerPage pages[] = {
        {L"Panel3", L"Label2", RGB(0, 128, 0), L"btnCartera", L"Enviar la cartera generada",
         L"Este proceso pone a disposición la cartera generada con Kredanto para que los dispositivos móviles la "
         L"descarguen según su ruta de cobranza. Se requiere que cada uno baje la cartera desde el módulo "
         L"\"Conexión y mantenimiento\" de su app"},
        {L"Panel4", L"Label3", RGB(255, 0, 0), L"btnRecibirRecibos",
         L"Descargar recibos de pago y datos actualizados en ruta",
         L"Este proceso descarga los movimientos reportados en ruta por los dispositivos móviles y los integra con "
         L"Kredanto para su procesamiento. Una vez concluído el proceso usted debe acceder a la opción \"Ver recibos "
         L"importados\" desde el módulo de \"Registro de préstamo y pagos\" en Kredanto"},
        {L"Panel5", L"Label4", RGB(0, 0, 255), L"btnEnviarTickets", L"Enviar diseño de tickets",
         L"Este proceso pone a disposición los diseños de tickets realizados desde Kredanto para que los "
         L"dispositivos móviles los utilicen. Se requiere que estos sincronicen su teléfono desde el módulo de "
         L"\"Conexión y mantenimiento\" de la app"},
    };
    for (const InnerPage& page : pages) {
        // Names the row in a failure message, since all the rows run through the same checks. The
        // path only serves to turn the wide name into a narrow string.
        SCOPED_TRACE(std::filesystem::path(page.label).string());
        HWND panel = control(page.panel);
        RECT panelArea;
        GetClientRect(panel, &panelArea);
        const RECT label = boundsIn(control(page.label), panel);
        const RECT button = boundsIn(control(page.button), panel);
        EXPECT_EQ(button.bottom - button.top, 39);
        EXPECT_EQ(button.left, 7);
        // The button keeps 7 pixels from the sides and the bottom, and the label fills what is
        // above it. In a panel 120 high the button runs from 74 to 113 and the label from 7 to 74.
        EXPECT_EQ(button.right, panelArea.right - 7);
        EXPECT_EQ(button.bottom, panelArea.bottom - 7);
        EXPECT_EQ(label.top, 7);
        EXPECT_EQ(label.bottom, button.top);
        EXPECT_EQ(text(page.label), page.textStart);
        EXPECT_EQ(text(page.button), page.caption);
        // SS_LEFT is zero, so testing it with a bare bit mask could not tell it from other types;
        // the masked value has to be compared.
        EXPECT_EQ(styleOf(control(page.label)) & SS_TYPEMASK, SS_LEFT);  // word-wrapped
    }
}

TEST_F(LayoutTest, ConnectionPageControlsSitAtTheirPlacesInTabOrder)
{
    selectPage(L"PageControl1", 1);
    HWND page = control(L"TabSheet1");
    // Stops the test here if the page did not come up, because the tab order search below passes
    // over hidden controls.
    ASSERT_TRUE(styleOf(page) & WS_VISIBLE);
    struct Place {
        const wchar_t* name;
        int left, top, width, height;  // 0: sized by the text
        // Null leaves the text unchecked, as for the two edit boxes, whose content comes from the
        // settings.
        const wchar_t* text;
    };
    const Place places[] = {
        {L"Label5", 3, 21, 338, 0,
         L"Si ya cuenta con su nombre de servidor y llave de conexión para su empresa, tecleela en los campos donde "
         L"se solicita y guarde los cambios"},
        {L"Label1", 3, 68, 0, 0, L"Nombre de host"},
        {L"edHost", 3, 87, 217, 21, nullptr},
        {L"Label6", 3, 125, 0, 0, L"Llave de conexión (empresa)"},
        {L"edPsw", 3, 144, 217, 21, nullptr},
        {L"btnSave", 260, 116, 117, 49, L"Guardar"},
        {L"Label7", 14, 198, 256, 0, L"Para solicitar o renovar su llave contacte con nosotros"},
        {L"Label10", 293, 198, 0, 0, L"www.ruvelta.mx"},
        {L"chkEnvioAutomatico", 3, 336, 370, 21,
         L"Enviar automáticamente lo que Kredanto deje en la bandeja de salida"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(std::filesystem::path(place.name).string());
        const RECT bounds = boundsIn(control(place.name), page);
        EXPECT_EQ(bounds.left, place.left);
        EXPECT_EQ(bounds.top, place.top);
        if (place.width) {
            EXPECT_EQ(bounds.right - bounds.left, place.width);
        }
        if (place.height) {
            EXPECT_EQ(bounds.bottom - bounds.top, place.height);
        }
        // Also covers the rows with height 0, whose labels must still have received some height
        // from their text.
        EXPECT_GT(bounds.bottom - bounds.top, 0);
        if (place.text) {
            EXPECT_EQ(text(place.name), place.text);
        }
        EXPECT_TRUE(styleOf(control(place.name)) & WS_VISIBLE);
    }

    HWND main = window->hwnd();
    // The search stops only at visible, enabled tab stops and enters nested containers only if
    // they carry WS_EX_CONTROLPARENT, so these lines test the containers too. TRUE searches
    // backwards.
    EXPECT_EQ(GetNextDlgTabItem(main, control(L"edHost"), FALSE), control(L"edPsw"));
    EXPECT_EQ(GetNextDlgTabItem(main, control(L"edPsw"), FALSE), control(L"btnSave"));
    EXPECT_EQ(GetNextDlgTabItem(main, control(L"edPsw"), TRUE), control(L"edHost"));
    // The message returns the masking character, or zero for a box that shows its text as typed.
    EXPECT_EQ(SendMessageW(control(L"edPsw"), EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_FALSE(SendMessageW(control(L"edHost"), EM_GETPASSWORDCHAR, 0, 0));
}

TEST_F(LayoutTest, ActivityLogIsAReadOnlyUnwrappedYellowOnBlackBoxOutsideTheTabOrder)
{
    HWND log = control(L"Memo1");
    const LONG style = styleOf(log);
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & ES_AUTOHSCROLL);  // no word wrap
    EXPECT_FALSE(style & WS_TABSTOP);
    // The default limit of an edit control is 32,767 characters, too few for a log that keeps
    // growing. The value asked for is 2,147,483,646.
    EXPECT_GE(SendMessageW(log, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    EXPECT_EQ(text(L"Memo1"), L"");

    // Sends a typed character straight to the box, so no keyboard focus is needed, and shows that
    // the read-only style really keeps it out.
    SendMessageW(log, WM_CHAR, L'x', 1);
    EXPECT_EQ(text(L"Memo1"), L"");
}

// The colour a container gives a control when asked as the control is about to be drawn.
struct DrawnColours {
    COLORREF text;
    COLORREF back;
};

// Plays the control's part when it is about to paint: the parent gets a device context, sets its
// colours, and these are read back. The caller picks the message that this kind of control sends.
// The returned brush is not looked at.
DrawnColours coloursOf(HWND control, UINT message)
{
    // A memory context is enough, since nothing is drawn. It starts with black text on white,
    // which stays unless a handler changes it.
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(GetParent(control), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    // Must be read before DeleteDC, after which the handle is no longer valid.
    const DrawnColours colours{GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return colours;
}

// A control that was given no font answers WM_GETFONT with null. GetObjectW then fails and the
// structure stays zeroed, so the face name comparison fails cleanly. The font is only borrowed and
// must not be deleted here.
LOGFONTW fontOf(HWND control)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

TEST_F(LayoutTest, TextsUseEightPointMsSansSerifInTheirColoursAndCuts)
{
    struct Look {
        const wchar_t* name;
        COLORREF colour;
        bool bold;
        bool underlined;
    };
    // Taken from the system rather than written as a fixed colour, so the test holds under the
    // user's own colour scheme.
    const COLORREF plain = GetSysColor(COLOR_BTNTEXT);
    const Look looks[] = {
        {L"Panel2", plain, true, false},           {L"Label2", RGB(0, 128, 0), true, false},
        {L"Label3", RGB(255, 0, 0), true, false},  {L"Label4", RGB(0, 0, 255), true, false},
        {L"Label5", plain, false, false},          {L"Label1", plain, true, false},
        {L"Label6", plain, true, false},           {L"Label7", plain, false, false},
        {L"Label10", RGB(0, 0, 255), false, true}, {L"Label19", RGB(128, 0, 128), true, true},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(std::filesystem::path(look.name).string());
        EXPECT_EQ(coloursOf(control(look.name), WM_CTLCOLORSTATIC).text, look.colour);
        const LOGFONTW font = fontOf(control(look.name));
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        // Eight points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11. The minus sign
        // asks for character height without internal leading.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_EQ(font.lfWeight >= FW_BOLD, look.bold);
        EXPECT_EQ(font.lfUnderline != 0, look.underlined);
    }
    for (const wchar_t* name : {L"edHost", L"btnSave", L"BitBtn1", L"Memo1", L"PageControl1"})
        EXPECT_STREQ(fontOf(control(name)).lfFaceName, L"MS Sans Serif");

    // A read-only edit box asks for its colours with WM_CTLCOLORSTATIC; WM_CTLCOLOREDIT comes only
    // from editable ones.
    const DrawnColours log = coloursOf(control(L"Memo1"), WM_CTLCOLORSTATIC);
    EXPECT_EQ(log.text, RGB(255, 255, 0));
    EXPECT_EQ(log.back, RGB(0, 0, 0));
}

TEST_F(LayoutTest, LinkLabelShowsAHandCursorAndTheProductLabelDoesNotReactToClicks)
{
    // Imitates the mouse moving over the label: the low word holds the hit-test result and the
    // high word the mouse message.
    SendMessageW(control(L"Label10"), WM_SETCURSOR, reinterpret_cast<WPARAM>(control(L"Label10")),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // Loading a system cursor returns a shared handle, so comparing handles is enough.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    // A static control reports clicks to its parent only with SS_NOTIFY, so its absence keeps the
    // product label silent.
    EXPECT_TRUE(styleOf(control(L"Label10")) & SS_NOTIFY);
    EXPECT_FALSE(styleOf(control(L"Label19")) & SS_NOTIFY);
}

TEST_F(LayoutTest, BottomPanelHoldsProductPictureNameAndCloseButtonDockedRight)
{
    HWND main = window->hwnd();
    RECT client;
    GetClientRect(main, &client);
    HWND panel = control(L"Panel1");
    const RECT panelBounds = boundsIn(panel, main);
    EXPECT_EQ(panelBounds.bottom, client.bottom);
    EXPECT_EQ(panelBounds.bottom - panelBounds.top, 68);
    EXPECT_EQ(panelBounds.right - panelBounds.left, client.right);
    // The outer pages take the client height less the panel's 68, with no gap between them.
    EXPECT_EQ(boundsIn(control(L"PageControl1"), main).bottom, panelBounds.top);
    EXPECT_EQ(boundsIn(control(L"PageControl1"), main).top, 0);

    const RECT picture = boundsIn(control(L"Image2"), panel);
    EXPECT_EQ(picture.left, 27);
    EXPECT_EQ(picture.top, 8);
    EXPECT_EQ(picture.right - picture.left, 32);
    EXPECT_EQ(picture.bottom - picture.top, 32);
    // The control returns the handle of its picture, or zero when none was set.
    EXPECT_NE(SendMessageW(control(L"Image2"), STM_GETIMAGE, IMAGE_ICON, 0), 0);

    const RECT name = boundsIn(control(L"Label19"), panel);
    EXPECT_EQ(name.left, 0);
    EXPECT_EQ(name.top, 46);
    EXPECT_EQ(text(L"Label19"), L"Ruvelta");

    const RECT close = boundsIn(control(L"BitBtn1"), panel);
    EXPECT_EQ(close.right - close.left, 75);
    // Both sides are widths counted from the panel's left edge, so the button ends flush with the
    // right side and fills the full height of 68.
    EXPECT_EQ(close.right, panelBounds.right - panelBounds.left);
    EXPECT_EQ(close.top, 0);
    EXPECT_EQ(close.bottom, 68);
    // The ampersand makes C the access key; the AccessKeyAltC case in main_window_test.cpp relies
    // on it.
    EXPECT_EQ(text(L"BitBtn1"), L"&Cerrar");
    EXPECT_NE(SendMessageW(control(L"BitBtn1"), BM_GETIMAGE, IMAGE_ICON, 0), 0);
    EXPECT_NE(styleOf(control(L"BitBtn1")) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

// The choice to send by itself is off on a new desk, so no item carries a check mark.
TEST_F(LayoutTest, PopupMenuHasItsItemsInOrderWithoutSeparatorsChecksOrDefault)
{
    HMENU menu = window->popupMenu();
    const wchar_t* captions[] = {L"&Abrir Servidor", L"&Detener Servidor", L"&Acerca de...",
                                 L"&Informe para soporte...", L"&Envío automático de la bandeja de salida"};
    // Stops on a wrong count, because the loop reads five fixed positions.
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    for (int i = 0; i < 5; ++i) {
        wchar_t caption[96] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 96, MF_BYPOSITION);
        EXPECT_STREQ(caption, captions[i]);
        // For a missing item the state is all ones, which also fails this check.
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_SEPARATOR | MF_CHECKED), 0u);
    }
    // TRUE asks for a position; minus one is the answer when no item is the default.
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), static_cast<UINT>(-1));
}

TEST_F(LayoutTest, TrayIconCarriesTheApplicationTitle)
{
    EXPECT_EQ(window->trayIcon().tooltip(), L"Pavesca");
}

}  // namespace
}  // namespace ruvelta::test
