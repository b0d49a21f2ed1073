/*
 * Finds settings fields by name and fits texts to the widths of the field table. Widths count ANSI
 * bytes, not characters, so both the cut and the test for a whole fit work on converted text.
 */
#include "settings/settings_fields.h"

#include "platform/text_codec.h"

#include <algorithm>

namespace ruvelta {

namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    // Folds A to Z only, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::size_t characterLength(std::u16string_view text, std::size_t at)
{
    // A surrogate without its partner counts as one unit, so the caller's loop still moves on.
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00
        && text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

}  // namespace

std::optional<std::size_t> findSettingsField(std::string_view name)
{
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i)
        if (sameNameIgnoringCase(kSettingsFields[i].name, name))
            return i;
    return std::nullopt;
}

std::string toAnsiWithin(std::u16string_view text, std::size_t width)
{
    std::string whole = toAnsi(text);
    if (whole.size() <= width)
        return whole;
    // Converting character by character tells where each one's bytes end, whatever the code page.
    std::string cut;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(text, at);
        const std::string bytes = toAnsi(text.substr(at, length));
        // With width 70 and 69 bytes kept, a two-byte character would make 71, so the cut ends at
        // 69, even if a narrower character follows.
        if (cut.size() + bytes.size() > width)
            break;
        cut += bytes;
        at += length;
    }
    return cut;
}

bool keepsWhole(const FieldDef& field, std::u16string_view text)
{
    if (field.width == 0)
        return true;
    const std::string bytes = toAnsi(text);
    // Fitting is not enough: a replaced character may fit and yet read back as another one.
    return bytes.size() <= field.width && fromAnsi(bytes) == text;
}

FieldValue textValue(const FieldDef& field, std::u16string_view text)
{
    if (text.empty())
        return std::monostate{};
    if (field.width == 0)
        return std::u16string(text);
    return toAnsiWithin(text, field.width);
}

}  // namespace ruvelta
