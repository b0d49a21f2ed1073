// The server's form decoding on any body: either fields of UTF-8 text that encode back to the same fields, or the
// malformed-request refusal.

#include "form_decoding.h"
#include "fuzz_property.h"

using namespace ruvelta::server;

namespace {

// Writes every byte as a percent escape, so an "&" or "=" inside a field cannot pass for a
// separator; "a&" becomes %61%26.
std::string escapedEveryByte(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    // Unsigned, so bytes from 0x80 up do not give a negative index into the digits.
    for (const unsigned char c : text)
        escaped += {'%', digits[c >> 4], digits[c & 15]};
    return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FormFields fields;
    try {
        // A refusal is a valid outcome and ends the run; any other exception escapes and counts as
        // a failure.
        fields = parseForm(ruvelta::fuzz::bytesOf(data, size));
    } catch (const MalformedRequest&) {
        return 0;
    }
    std::string encoded;
    for (const FormField& field : fields) {
        ruvelta::fuzz::require(!field.name.empty(), "a field without a name");
        ruvelta::fuzz::require(isValidUtf8(field.name) && isValidUtf8(field.value), "a field that is not UTF-8");
        encoded += (encoded.empty() ? "" : "&") + escapedEveryByte(field.name) + "=" + escapedEveryByte(field.value);
    }
    // Outside the try block on purpose: fields once accepted must be accepted again.
    const FormFields again = parseForm(encoded);
    ruvelta::fuzz::require(again.size() == fields.size(), "the fields do not encode back");
    for (std::size_t i = 0; i < fields.size(); ++i)
        ruvelta::fuzz::require(again[i].name == fields[i].name && again[i].value == fields[i].value,
                               "a field does not encode back");
    return 0;
}
