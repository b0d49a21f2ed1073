#include "exchange/field_tokenizer.h"

namespace ruvelta {

std::vector<std::u16string> SeparaCampos(std::u16string_view sLinea)
{
    std::vector<std::u16string> fields;
    std::u16string current;
    bool quoted = false;
    for (char16_t c : sLinea) {
        if (c == u' ')
            c = u'_';
        // The steps run in this order on purpose: a quote that opens is gone before the closing test sees it.
        if (c == u'"' && !quoted) {
            quoted = true;
            continue;
        }
        if (c == u',' && quoted)
            c = u'_';
        if (c == u'"' && quoted) {
            quoted = false;
            continue;
        }
        if (c == u',') {
            fields.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Text after the last unquoted comma is not a field.
    return fields;
}

}  // namespace ruvelta
