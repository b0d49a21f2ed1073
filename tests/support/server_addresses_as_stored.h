#pragma once
// Server addresses that pass as URLs but that the settings file's host field (70 ANSI bytes) would keep otherwise
// than given, and two that it keeps: every way an address comes in is checked against the same table.

#include <string>
#include <vector>

namespace ruvelta::test {

struct AddressAsStored {
    const char* what;
    std::u16string address;
    bool keptWhole;
};

inline const std::vector<AddressAsStored> kAddressesAsStored = {
    {"84 characters, cut at 70 to .../kreda",
     u"https://servidor-central.empresa-ejemplo.com/ruvelta/sucursal-12/kredanto/cartera-26", false},
    {"a full-width question mark, stored as a query", u"https://servidor.empresa.com/api\uFF1Fx", false},
    {"a full-width number sign, stored as a fragment", u"https://servidor.empresa.com/api\uFF03", false},
    {"a character outside the code page, stored as \"?\"", u"https://servidor.empresa.com/ruta\u4E2D", false},
    {"69 characters with an accent the code page has",
     u"https://servidor-central.empresa-ejemplo.com/ruvelta/oficina/a\u00F1o-2026", true},
    {"exactly 70 characters", u"https://servidor.empresa.com/" + std::u16string(41, u'k'), true},
};

}  // namespace ruvelta::test
