/*
 * Describes the main window's controls as a table and makes a control from one row of it.
 * mainWindowLayout() hands out the rows, and createControl() takes a row through makeWindow(),
 * notes its place and finishes it with scaleControl(). scaleControl() also stands alone, so that
 * an existing control can be fitted to another dpi. Nothing is kept between calls: the caller
 * supplies the fonts and owns the control it gets back.
 */
#include "app/main_window_layout.h"

#include "app/policy_lock.h"
#include "app/resources/resource_ids.h"

namespace ruvelta {

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR, so kBlue is 0x00FF0000; RGB() keeps the order right.
constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kPurple = RGB(128, 0, 128);

constexpr Placement fill{Dock::Fill};
// A docked row gives only its size away from the edge: bottom(39) is {Dock::Bottom, 0, 0, 0, 39}.
constexpr Placement top(int height)
{
    return {Dock::Top, 0, 0, 0, height};
}
constexpr Placement bottom(int height)
{
    return {Dock::Bottom, 0, 0, 0, height};
}
constexpr Placement right(int width)
{
    return {Dock::Right, 0, 0, width, 0};
}
// Labels such as Label1 leave out width and height, which then stay 0.
constexpr Placement at(int left, int top, int width = 0, int height = 0)
{
    return {Dock::None, left, top, width, height};
}

using K = ControlKind;

// Each row stands after the row of the parent it names, and a null parent means the main window;
// keep both when moving rows. Fields are given by position, so a row that needs a late one repeats
// the defaults before it: Panel3 writes L"", 0 and CLR_INVALID only to reach its padding of 7.
// Places on the "Conexión" page depend on each other: btnSave ends at 116 + 49 = 165, level with
// edPsw at 144 + 21, and lblAutoSendPolicy starts at 357, where the check box above it ends (336 +
// 21).
const ControlSpec kLayout[] = {
    {L"PageControl1", nullptr, K::Tabs, fill},
    {L"TabSheet2", L"PageControl1", K::Page, {}, L"Sincronización"},
    {L"Panel2", L"TabSheet2", K::Label, top(26), L"Bitácora de procesados", Bold | Centred},
    {L"Memo1", L"TabSheet2", K::Memo, fill, L"", 0, CLR_INVALID, 0, L"Bitácora de procesados"},
    {L"PageControl2", L"TabSheet2", K::Tabs, bottom(157)},
    {L"ProgressBar1", L"TabSheet2", K::ProgressBar, bottom(17), L"", 0, CLR_INVALID, 0, L"Avance del proceso"},

    {L"TabSheet3", L"PageControl2", K::Page, {}, L"Enviar cartera"},
    {L"Panel3", L"TabSheet3", K::Panel, fill, L"", 0, CLR_INVALID, 7},
    {L"Label2", L"Panel3", K::Label, fill,
     L"Este proceso pone a disposición la cartera generada con Kredanto para que los dispositivos móviles la "
     L"descarguen según su ruta de cobranza. Se requiere que cada uno baje la cartera desde el módulo \"Conexión y "
     L"mantenimiento\" de su app",
     Bold | WordWrap, kGreen},
    {L"btnCartera", L"Panel3", K::Button, bottom(39), L"Enviar la cartera generada"},

    {L"TabSheet4", L"PageControl2", K::Page, {}, L"Descargar movimientos"},
    {L"Panel4", L"TabSheet4", K::Panel, fill, L"", 0, CLR_INVALID, 7},
    {L"Label3", L"Panel4", K::Label, fill,
     L"Este proceso descarga los movimientos reportados en ruta por los dispositivos móviles y los integra con "
     L"Kredanto para su procesamiento. Una vez concluído el proceso usted debe acceder a la opción \"Ver recibos "
     L"importados\" desde el módulo de \"Registro de préstamo y pagos\" en Kredanto",
     Bold | WordWrap, kRed},
    {L"btnRecibirRecibos", L"Panel4", K::Button, bottom(39), L"Descargar recibos de pago y datos actualizados en ruta"},

    {L"TabSheet5", L"PageControl2", K::Page, {}, L"Sincronizar diseños de tickets"},
    {L"Panel5", L"TabSheet5", K::Panel, fill, L"", 0, CLR_INVALID, 7},
    {L"Label4", L"Panel5", K::Label, fill,
     L"Este proceso pone a disposición los diseños de tickets realizados desde Kredanto para que los dispositivos "
     L"móviles los utilicen. Se requiere que estos sincronicen su teléfono desde el módulo de \"Conexión y "
     L"mantenimiento\" de la app",
     Bold | WordWrap, kBlue},
    {L"btnEnviarTickets", L"Panel5", K::Button, bottom(39), L"Enviar diseño de tickets"},

    {L"TabSheet1", L"PageControl1", K::Page, {}, L"Conexión"},
    {L"Label5", L"TabSheet1", K::Label, at(3, 21, 338),
     L"Si ya cuenta con su nombre de servidor y llave de conexión para su empresa, tecleela en los campos donde se "
     L"solicita y guarde los cambios",
     WordWrap},
    {L"Label1", L"TabSheet1", K::Label, at(3, 68), L"Nombre de host", Bold},
    {L"edHost", L"TabSheet1", K::Edit, at(3, 87, 217, 21)},
    {L"lblHostPolicy", L"TabSheet1", K::Label, at(226, 84, 150, 28), kSetByAdministrator, WordWrap},
    {L"Label6", L"TabSheet1", K::Label, at(3, 125), L"Llave de conexión (empresa)", Bold},
    {L"edPsw", L"TabSheet1", K::Edit, at(3, 144, 217, 21), L"", Masked},
    {L"btnSave", L"TabSheet1", K::Button, at(260, 116, 117, 49), L"Guardar"},
    {L"Label7", L"TabSheet1", K::Label, at(14, 198, 256), L"Para solicitar o renovar su llave contacte con nosotros",
     WordWrap},
    {L"Label10", L"TabSheet1", K::Label, at(293, 198), kWebsiteName, Underline | Link, kBlue},
    {L"lblProxy", L"TabSheet1", K::Label, at(3, 232), L"Proxy de la red (sólo si pide usuario y contraseña)", Bold},
    {L"lblProxyUser", L"TabSheet1", K::Label, at(3, 252), L"Usuario"},
    {L"edProxyUser", L"TabSheet1", K::Edit, at(3, 268, 170, 21)},
    {L"lblProxyPsw", L"TabSheet1", K::Label, at(190, 252), L"Contraseña"},
    {L"edProxyPsw", L"TabSheet1", K::Edit, at(190, 268, 170, 21), L"", Masked},
    {L"lblConexion", L"TabSheet1", K::Label, at(3, 302, 370, 30), kNotConnectedYet, WordWrap},
    {L"chkEnvioAutomatico", L"TabSheet1", K::CheckBox, at(3, 336, 370, 21), kAutoSendChoice},
    {L"lblAutoSendPolicy", L"TabSheet1", K::Label, at(20, 357, 200), kSetByAdministrator},

    {L"Panel1", nullptr, K::Panel, bottom(68)},
    {L"Image2", L"Panel1", K::Picture, at(27, 8, 32, 32)},
    {L"Label19", L"Panel1", K::Label, at(0, 46), L"Ruvelta", Bold | Underline, kPurple},
    {L"BitBtn1", L"Panel1", K::Button, right(75), L"&Cerrar", CloseGlyph},
};

std::unique_ptr<Window> makeLabel(const ControlSpec& row, HWND parent)
{
    // Three outcomes: Panel2 (Centred) is centred both ways, Label2 (WordWrap) keeps SS_LEFT and
    // wraps, and Label1 (neither) gets SS_LEFTNOWORDWRAP.
    DWORD style = SS_LEFT;
    if (row.style & Centred)
        style = SS_CENTER | SS_CENTERIMAGE;
    else if (!(row.style & WordWrap))
        style = SS_LEFTNOWORDWRAP;
    if (row.style & Link)
        style |= SS_NOTIFY;
    auto label = std::make_unique<Label>(parent, row.text, style);
    // A row without a colour passes on CLR_INVALID, which no RGB() value equals because their top
    // byte is 0.
    label->colour_ = row.colour;
    label->handCursor_ = (row.style & Link) != 0;
    return label;
}

std::unique_ptr<Window> makeEdit(const ControlSpec& row, HWND parent)
{
    if (row.kind == K::Memo) {
        // ES_AUTOHSCROLL keeps long lines whole instead of wrapping them, hence the horizontal
        // bar. ES_READONLY stops the user's typing, not text set by the program.
        auto memo = std::make_unique<Edit>(
            parent,
            ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL | WS_HSCROLL | WS_VSCROLL);
        memo->setColours(RGB(255, 255, 0), RGB(0, 0, 0));
        SendMessageW(memo->hwnd(), EM_SETLIMITTEXT, 0, 0);  // as much as the control can hold
        return memo;
    }
    auto edit = std::make_unique<Edit>(parent, ES_AUTOHSCROLL | WS_TABSTOP | ((row.style & Masked) ? ES_PASSWORD : 0));
    // Sets the asterisk explicitly, as the character ES_PASSWORD shows by itself depends on the
    // control's version and theme.
    if (row.style & Masked)
        SendMessageW(edit->hwnd(), EM_SETPASSWORDCHAR, L'*', 0);
    return edit;
}

// The kind alone picks the class, and scaleControl() later casts on the strength of that choice.
// The nullptr at the end is reached only by a kind without a case, and createControl() does not
// test for it.
std::unique_ptr<Window> makeWindow(const ControlSpec& row, HWND parent)
{
    switch (row.kind) {
    case K::Panel:
    case K::Page: {
        // Panels and pages share one class; the flag tells them apart.
        auto panel = std::make_unique<Panel>(parent, row.kind == K::Panel);
        panel->padding_ = row.padding;
        return panel;
    }
    case K::Tabs:
        return std::make_unique<TabControl>(parent);
    case K::Label:
        return makeLabel(row, parent);
    case K::Edit:
    case K::Memo:
        return makeEdit(row, parent);
    case K::Button:
        return std::make_unique<Button>(parent, row.text, BS_PUSHBUTTON);
    case K::CheckBox:
        // An automatic check box changes its own tick before it reports the click, so a click
        // handler reads the new state.
        return std::make_unique<Button>(parent, row.text, BS_AUTOCHECKBOX);
    case K::ProgressBar:
        return std::make_unique<ProgressBar>(parent);
    case K::Picture:
        return std::make_unique<Picture>(parent, IDI_RUVELTA);
    }
    return nullptr;
}

}  // namespace

// The span points at an array that lives as long as the program, so callers may keep it.
std::span<const ControlSpec> mainWindowLayout()
{
    return kLayout;
}

// The control is made as a child window of parent, but entering it in a container's list is left
// to the caller. The fonts must outlive the control or be replaced through scaleControl() first,
// because a window does not own the font it is given.
std::unique_ptr<Window> createControl(const ControlSpec& row, HWND parent, const Fonts& fonts, UINT dpi)
{
    std::unique_ptr<Window> control = makeWindow(row, parent);
    // The place is stored as the row has it, not scaled to dpi.
    control->placement_ = row.place;
    scaleControl(row, *control, fonts, dpi);
    return control;
}

// Every size is worked out from the row and not from the control's present state, so repeated
// changes of dpi do not pile up rounding: the 16-unit glyph is 24 pixels at 144 dpi and 16 again
// at 96.
void scaleControl(const ControlSpec& row, Window& control, const Fonts& fonts, UINT dpi)
{
    control.setFont(fonts.get((row.style & Bold) != 0, (row.style & Underline) != 0));
    // The picture is recognised by its real class, but the cast to Button below rests on the row:
    // CloseGlyph may stand only on a row whose kind makes a Button, as BitBtn1 does.
    if (auto* picture = dynamic_cast<Picture*>(&control))
        picture->setSize(scaledToDpi(row.place.width, dpi));
    else if (row.style & CloseGlyph)
        static_cast<Button&>(control).setIcon(IDI_CLOSE_GLYPH, scaledToDpi(16, dpi));
}

}  // namespace ruvelta
