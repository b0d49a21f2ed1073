#pragma once
// The main window's controls as data: the name each has, its kind, parent, place (in 96-DPI units), text and look,
// in creation order (which is also the tab order). A control is known by its ControlId, and its class follows from
// its kind, so a misspelt name or a control taken for another class does not compile.

#include "app/controls.h"
#include "app/policy_lock.h"

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace ruvelta {

inline constexpr wchar_t kWebsiteName[] = L"www.ruvelta.mx";
inline constexpr wchar_t kWebsiteUrl[] = L"https://www.ruvelta.mx";
// How the server was last reached, on the "Conexión" page, so that a support call can start from there.
inline constexpr wchar_t kReachedPrefix[] = L"Conexión al servidor: ";
inline constexpr wchar_t kNotConnectedYet[] =
    L"Conexión al servidor: aún no se ha conectado desde que se abrió Ruvelta";

// The desk's choice to send by itself, on the "Conexión" page and in the popup menu.
inline constexpr wchar_t kAutoSendChoice[] = L"Enviar automáticamente lo que Kredanto deje en la bandeja de salida";

// Every control, named as the desk names it, in the layout's order.
enum class ControlId {
    PageControl1,
    TabSheet2,
    Panel2,
    Memo1,
    PageControl2,
    ProgressBar1,
    TabSheet3,
    Panel3,
    Label2,
    btnCartera,
    TabSheet4,
    Panel4,
    Label3,
    btnRecibirRecibos,
    TabSheet5,
    Panel5,
    Label4,
    btnEnviarTickets,
    TabSheet1,
    Label5,
    Label1,
    edHost,
    lblHostPolicy,
    Label6,
    edPsw,
    btnSave,
    Label7,
    Label10,
    lblProxy,
    lblProxyUser,
    edProxyUser,
    lblProxyPsw,
    edProxyPsw,
    lblConexion,
    chkEnvioAutomatico,
    lblAutoSendPolicy,
    Panel1,
    Image2,
    Label19,
    BitBtn1,
};

enum class ControlKind { Panel, Tabs, Page, Label, Edit, Memo, Button, CheckBox, ProgressBar, Picture };

enum ControlStyle : unsigned {
    Bold = 1u << 0,
    Underline = 1u << 1,
    WordWrap = 1u << 2,
    Centred = 1u << 3,  // centred both ways in its box
    Masked = 1u << 4,   // every character shows as '*'
    Link = 1u << 5,     // hand cursor, reports clicks
    CloseGlyph = 1u << 6,
};

struct ControlSpec {
    ControlId id;
    const wchar_t* name;
    std::optional<ControlId> parent;  // none: the main window
    ControlKind kind;
    Placement place;
    const wchar_t* text = L"";
    unsigned style = 0;
    COLORREF colour = CLR_INVALID;
    int padding = 0;
    const wchar_t* accessibleName = nullptr;  // for a screen reader; a box without one takes its label's text
};

namespace layout_parts {

constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kPurple = RGB(128, 0, 128);

constexpr Placement fill{Dock::Fill};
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
constexpr Placement at(int left, int top, int width = 0, int height = 0)
{
    return {Dock::None, left, top, width, height};
}

constexpr std::optional<ControlId> kOnTheWindow;

constexpr auto rows()
{
    using C = ControlId;
    using K = ControlKind;
    return std::to_array<ControlSpec>({
        {C::PageControl1, L"PageControl1", kOnTheWindow, K::Tabs, fill},
        {C::TabSheet2, L"TabSheet2", C::PageControl1, K::Page, {}, L"Sincronización"},
        {C::Panel2, L"Panel2", C::TabSheet2, K::Label, top(26), L"Bitácora de procesados", Bold | Centred},
        {C::Memo1, L"Memo1", C::TabSheet2, K::Memo, fill, L"", 0, CLR_INVALID, 0, L"Bitácora de procesados"},
        {C::PageControl2, L"PageControl2", C::TabSheet2, K::Tabs, bottom(157)},
        {C::ProgressBar1, L"ProgressBar1", C::TabSheet2, K::ProgressBar, bottom(17), L"", 0, CLR_INVALID, 0,
         L"Avance del proceso"},

        {C::TabSheet3, L"TabSheet3", C::PageControl2, K::Page, {}, L"Enviar cartera"},
        {C::Panel3, L"Panel3", C::TabSheet3, K::Panel, fill, L"", 0, CLR_INVALID, 7},
        {C::Label2, L"Label2", C::Panel3, K::Label, fill,
         L"Este proceso pone a disposición la cartera generada con Kredanto para que los dispositivos móviles la "
         L"descarguen según su ruta de cobranza. Se requiere que cada uno baje la cartera desde el módulo \"Conexión y "
         L"mantenimiento\" de su app",
         Bold | WordWrap, kGreen},
        {C::btnCartera, L"btnCartera", C::Panel3, K::Button, bottom(39), L"Enviar la cartera generada"},

        {C::TabSheet4, L"TabSheet4", C::PageControl2, K::Page, {}, L"Descargar movimientos"},
        {C::Panel4, L"Panel4", C::TabSheet4, K::Panel, fill, L"", 0, CLR_INVALID, 7},
        {C::Label3, L"Label3", C::Panel4, K::Label, fill,
         L"Este proceso descarga los movimientos reportados en ruta por los dispositivos móviles y los integra con "
         L"Kredanto para su procesamiento. Una vez concluído el proceso usted debe acceder a la opción \"Ver recibos "
         L"importados\" desde el módulo de \"Registro de préstamo y pagos\" en Kredanto",
         Bold | WordWrap, kRed},
        {C::btnRecibirRecibos, L"btnRecibirRecibos", C::Panel4, K::Button, bottom(39),
         L"Descargar recibos de pago y datos actualizados en ruta"},

        {C::TabSheet5, L"TabSheet5", C::PageControl2, K::Page, {}, L"Sincronizar diseños de tickets"},
        {C::Panel5, L"Panel5", C::TabSheet5, K::Panel, fill, L"", 0, CLR_INVALID, 7},
        {C::Label4, L"Label4", C::Panel5, K::Label, fill,
         L"Este proceso pone a disposición los diseños de tickets realizados desde Kredanto para que los dispositivos "
         L"móviles los utilicen. Se requiere que estos sincronicen su teléfono desde el módulo de \"Conexión y "
         L"mantenimiento\" de la app",
         Bold | WordWrap, kBlue},
        {C::btnEnviarTickets, L"btnEnviarTickets", C::Panel5, K::Button, bottom(39), L"Enviar diseño de tickets"},

        {C::TabSheet1, L"TabSheet1", C::PageControl1, K::Page, {}, L"Conexión"},
        {C::Label5, L"Label5", C::TabSheet1, K::Label, at(3, 21, 338),
         L"Si ya cuenta con su nombre de servidor y llave de conexión para su empresa, tecleela en los campos donde se "
         L"solicita y guarde los cambios",
         WordWrap},
        {C::Label1, L"Label1", C::TabSheet1, K::Label, at(3, 68), L"Nombre de host", Bold},
        {C::edHost, L"edHost", C::TabSheet1, K::Edit, at(3, 87, 217, 21)},
        {C::lblHostPolicy, L"lblHostPolicy", C::TabSheet1, K::Label, at(226, 84, 150, 28), kSetByAdministrator,
         WordWrap},
        {C::Label6, L"Label6", C::TabSheet1, K::Label, at(3, 125), L"Llave de conexión (empresa)", Bold},
        {C::edPsw, L"edPsw", C::TabSheet1, K::Edit, at(3, 144, 217, 21), L"", Masked},
        {C::btnSave, L"btnSave", C::TabSheet1, K::Button, at(260, 116, 117, 49), L"Guardar"},
        {C::Label7, L"Label7", C::TabSheet1, K::Label, at(14, 198, 256),
         L"Para solicitar o renovar su llave contacte con nosotros", WordWrap},
        {C::Label10, L"Label10", C::TabSheet1, K::Label, at(293, 198), kWebsiteName, Underline | Link, kBlue},
        {C::lblProxy, L"lblProxy", C::TabSheet1, K::Label, at(3, 232),
         L"Proxy de la red (sólo si pide usuario y contraseña)", Bold},
        {C::lblProxyUser, L"lblProxyUser", C::TabSheet1, K::Label, at(3, 252), L"Usuario"},
        {C::edProxyUser, L"edProxyUser", C::TabSheet1, K::Edit, at(3, 268, 170, 21)},
        {C::lblProxyPsw, L"lblProxyPsw", C::TabSheet1, K::Label, at(190, 252), L"Contraseña"},
        {C::edProxyPsw, L"edProxyPsw", C::TabSheet1, K::Edit, at(190, 268, 170, 21), L"", Masked},
        {C::lblConexion, L"lblConexion", C::TabSheet1, K::Label, at(3, 302, 370, 30), kNotConnectedYet, WordWrap},
        {C::chkEnvioAutomatico, L"chkEnvioAutomatico", C::TabSheet1, K::CheckBox, at(3, 336, 370, 21), kAutoSendChoice},
        {C::lblAutoSendPolicy, L"lblAutoSendPolicy", C::TabSheet1, K::Label, at(20, 357, 200), kSetByAdministrator},

        {C::Panel1, L"Panel1", kOnTheWindow, K::Panel, bottom(68)},
        {C::Image2, L"Image2", C::Panel1, K::Picture, at(27, 8, 32, 32)},
        {C::Label19, L"Label19", C::Panel1, K::Label, at(0, 46), L"Ruvelta", Bold | Underline, kPurple},
        {C::BitBtn1, L"BitBtn1", C::Panel1, K::Button, right(75), L"&Cerrar", CloseGlyph},
    });
}

}  // namespace layout_parts

inline constexpr auto kMainWindowLayout = layout_parts::rows();

constexpr const ControlSpec& layoutRow(ControlId id)
{
    return kMainWindowLayout[static_cast<std::size_t>(id)];
}

// Panels and pages hold controls of their own.
constexpr bool holdsControls(ControlKind kind)
{
    return kind == ControlKind::Panel || kind == ControlKind::Page;
}

// Each row sits at its id's place, and comes after its parent: a page on a tab strip, anything else on a panel or a
// page. The window relies on this when it makes the controls.
constexpr bool layoutIsSound()
{
    for (std::size_t i = 0; i < kMainWindowLayout.size(); ++i) {
        const ControlSpec& row = kMainWindowLayout[i];
        if (static_cast<std::size_t>(row.id) != i)
            return false;
        if (!row.parent)
            continue;
        const ControlSpec& parent = layoutRow(*row.parent);
        if (static_cast<std::size_t>(parent.id) >= i)
            return false;
        if (row.kind == ControlKind::Page ? parent.kind != ControlKind::Tabs : !holdsControls(parent.kind))
            return false;
    }
    return kMainWindowLayout.size() == static_cast<std::size_t>(ControlId::BitBtn1) + 1;
}
static_assert(layoutIsSound());

// The class of the control a kind makes.
template <ControlKind kind>
constexpr auto classOfKind()
{
    if constexpr (holdsControls(kind))
        return std::type_identity<Panel>{};
    else if constexpr (kind == ControlKind::Tabs)
        return std::type_identity<TabControl>{};
    else if constexpr (kind == ControlKind::Label)
        return std::type_identity<Label>{};
    else if constexpr (kind == ControlKind::Edit || kind == ControlKind::Memo)
        return std::type_identity<Edit>{};
    else if constexpr (kind == ControlKind::Button || kind == ControlKind::CheckBox)
        return std::type_identity<Button>{};
    else if constexpr (kind == ControlKind::ProgressBar)
        return std::type_identity<ProgressBar>{};
    else
        return std::type_identity<Picture>{};
}
template <ControlId id>
using ControlClass = typename decltype(classOfKind<layoutRow(id).kind>())::type;

}  // namespace ruvelta
