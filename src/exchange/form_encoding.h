#pragma once
// The application/x-www-form-urlencoded body the server expects.

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

using FieldList = std::vector<std::u16string>;  // entries "name=value"

// Percent-encodes a value: space, control characters, everything beyond ASCII and * # % < > [ ] & = + become
// %XX of their UTF-8 bytes (upper-case hex); everything else passes.
std::string encodeFormValue(std::u16string_view value);

// Entries joined by '&', each name sent as it is and its value encoded.
std::string encodeFormBody(const FieldList& fields);

}  // namespace ruvelta
