#include "exchange/form_encoding.h"

#include "platform/text_codec.h"

namespace ruvelta {

namespace {

bool passesUnchanged(char16_t c)
{
    constexpr std::u16string_view reserved = u"*#%<>[]&=+";
    return c >= 0x21 && c <= 0x7F && reserved.find(c) == std::u16string_view::npos;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendPercentEncoded(std::string& out, std::u16string_view character)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char byte : toUtf8(character)) {
        const auto value = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(kHex[value >> 4]);
        out.push_back(kHex[value & 0x0F]);
    }
}

}  // namespace

std::string percentEncode(std::u16string_view value, bool (*passes)(char16_t))
{
    std::string encoded;
    encoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (passes(value[i])) {
            encoded.push_back(static_cast<char>(value[i]));
            continue;
        }
        // A surrogate pair is one character: its four UTF-8 bytes. A lone surrogate comes out as U+FFFD.
        const bool pair = isHighSurrogate(value[i]) && i + 1 < value.size() && isLowSurrogate(value[i + 1]);
        appendPercentEncoded(encoded, value.substr(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return encoded;
}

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
