#include "exchange/form_encoding.h"

#include "net/url.h"
#include "platform/text_codec.h"

namespace ruvelta {

namespace {

bool passesUnchanged(char16_t c)
{
    // These have a meaning in a form body or an escape; a raw '&' would end the value early.
    constexpr std::u16string_view reserved = u"*#%<>[]&=+";
    return c >= 0x21 && c <= 0x7F && reserved.find(c) == std::u16string_view::npos;
}

}  // namespace

std::string encodeFormValue(std::u16string_view value)
{
    return percentEncode(value, passesUnchanged);
}

std::string encodeFormBody(const FieldList& fields)
{
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            body.push_back('&');
        const std::u16string_view entry = fields[i];
        const std::size_t equals = entry.find(u'=');
        // Names are fixed ASCII words; an entry without '=' goes as it stands.
        body += toUtf8(entry.substr(0, equals));
        if (equals != std::u16string_view::npos) {
            body.push_back('=');
            body += encodeFormValue(entry.substr(equals + 1));
        }
    }
    return body;
}

}  // namespace ruvelta
