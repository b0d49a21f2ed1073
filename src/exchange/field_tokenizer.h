#pragma once
// Cuts a record's text into its comma-terminated fields.

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// Spaces become underscores, quotes toggle a quoted state and vanish, a comma inside quotes becomes an underscore,
// and a field counts only once a comma outside quotes ends it. Works on UTF-16 code units.
std::vector<std::u16string> SeparaCampos(std::u16string_view sLinea);

}  // namespace ruvelta
