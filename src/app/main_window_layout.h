#pragma once
// The main window's controls as data: kind, parent, place (in 96-DPI units), text and look of each, in creation
// order (which is also the tab order).

#include "app/controls.h"

#include <memory>
#include <span>

namespace ruvelta {

inline constexpr wchar_t kWebsiteName[] = L"www.ruvelta.mx";
inline constexpr wchar_t kWebsiteUrl[] = L"https://www.ruvelta.mx";
// How the server was last reached, on the "Conexión" page, so that a support call can start from there.
inline constexpr wchar_t kReachedPrefix[] = L"Conexión al servidor: ";
inline constexpr wchar_t kNotConnectedYet[] =
    L"Conexión al servidor: aún no se ha conectado desde que se abrió Ruvelta";

// The desk's choice to send by itself, on the "Conexión" page and in the popup menu.
inline constexpr wchar_t kAutoSendChoice[] = L"Enviar automáticamente lo que Kredanto deje en la bandeja de salida";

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
    const wchar_t* name;
    const wchar_t* parent;  // nullptr: the main window
    ControlKind kind;
    Placement place;
    const wchar_t* text = L"";
    unsigned style = 0;
    COLORREF colour = CLR_INVALID;
    int padding = 0;
    const wchar_t* accessibleName = nullptr;  // for a screen reader; a box without one takes its label's text
};

std::span<const ControlSpec> mainWindowLayout();

// Makes the control a row describes, with its colour, its placement and what scaleControl gives it.
std::unique_ptr<Window> createControl(const ControlSpec& row, HWND parent, const Fonts& fonts, UINT dpi);
// Gives a control its font and its pictures for a display of dpi.
void scaleControl(const ControlSpec& row, Window& control, const Fonts& fonts, UINT dpi);

}  // namespace ruvelta
