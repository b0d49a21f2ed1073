/*
 * Turns URL-encoded text into name and value pairs. parseForm splits at '&' and '=' before
 * percentDecode undoes the escapes, so an escaped "%26" stays inside its value. The first fault
 * throws, so a caller never gets a partial list.
 */
#include "form_decoding.h"

#include <algorithm>
#include <cstdint>

namespace ruvelta::server {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Length of the UTF-8 sequence that starts at bytes[i], or 0 when it is not a well-formed one (overlong forms,
// surrogates and code points beyond U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i)
{
    // The cast matters where char is signed: 0xC3 would be negative there and pass for ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Four leads narrow this range: E0 80 would begin an overlong form, ED A0 a surrogate, F0 80
    // another overlong form, and F4 90 a value above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the following bytes are read, as a sequence may be cut off by the end of
    // the text.
    if (i + length > bytes.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string percentDecode(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // Two characters must follow the '%': in "a%4" i is 1 and 1 + 2 reaches the size 3, so it
        // is refused.
        if (i + 2 >= encoded.size())
            throw MalformedRequest("incomplete percent escape");
        const int upper = hexValue(encoded[i + 1]);
        const int lower = hexValue(encoded[i + 2]);
        if (upper < 0 || lower < 0)
            throw MalformedRequest("invalid percent escape");
        decoded += static_cast<char>(upper * 16 + lower);
        i += 2;
    }
    // Checked only once everything is decoded, because one character can span several escapes:
    // "%C3%A9" is a single letter.
    if (!isValidUtf8(decoded))
        throw MalformedRequest("text that is not UTF-8");
    return decoded;
}

FormFields parseForm(std::string_view encoded)
{
    FormFields fields;
    if (encoded.empty())
        return fields;
    std::size_t start = 0;
    while (true) {
        // Without a further '&', find returns npos and min turns it into the end of the text.
        const std::size_t end = std::min(encoded.find('&', start), encoded.size());
        const std::string_view piece = encoded.substr(start, end - start);
        // Only the first '=' separates: "a=b=c" gives the name a and the value "b=c".
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0)
            throw MalformedRequest("form field without a name and '='");
        fields.push_back({percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
        // Tested before start moves on, so "a=1&" goes round once more with an empty piece and is
        // refused.
        if (end == encoded.size())
            break;
        start = end + 1;
    }
    return fields;
}

}  // namespace ruvelta::server
