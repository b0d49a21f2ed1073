#pragma once
// The record layout of the settings store: its twelve fields in order, and the values they hold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ruvelta {

enum class FieldKind { Text, Integer, Boolean, Binary };

struct FieldDef {
    std::string_view name;
    FieldKind kind;
    std::size_t width = 0;  // text: at most this many ANSI bytes; 0 means any length (kept as UTF-16)
    bool secret = false;    // protected whenever it is at rest
};

inline constexpr std::array<FieldDef, 12> kSettingsFields{{
    {"host", FieldKind::Text, 70},
    {"email", FieldKind::Text, 70},
    {"user", FieldKind::Text, 70},
    {"psw", FieldKind::Text, 70, true},
    {"port", FieldKind::Integer},
    {"reqSSL", FieldKind::Boolean},
    {"titulo", FieldKind::Text, 60},
    {"logo", FieldKind::Binary},
    {"pagare1", FieldKind::Text},
    {"pagare2", FieldKind::Text},
    {"linea1", FieldKind::Text, 60},
    {"linea2", FieldKind::Text, 60},
}};

// Null, ANSI bytes (text with a width) or raw bytes (binary), UTF-16 text (text of any length), integer, Boolean.
using FieldValue = std::variant<std::monostate, std::string, std::u16string, std::int32_t, bool>;
using SettingsRecord = std::array<FieldValue, kSettingsFields.size()>;

// Position of a field, its name compared without regard to letter case.
std::optional<std::size_t> findSettingsField(std::string_view name);

// The text in the ANSI code page, cut to at most width bytes by whole characters, so that a double-byte character
// of the code page (or a surrogate pair) is never split.
std::string toAnsiWithin(std::u16string_view text, std::size_t width);

// Whether the field keeps the text as it stands: within its width once in the ANSI code page, and read back the same.
bool keepsWhole(const FieldDef& field, std::u16string_view text);

// The value a text assignment stores in the field: null for an empty text.
FieldValue textValue(const FieldDef& field, std::u16string_view text);

}  // namespace ruvelta
