#pragma once
// Reading application/x-www-form-urlencoded bodies and query strings, strictly: a bad escape, bytes that are not
// UTF-8 or a piece without a name is refused rather than guessed at.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta::server {

// What the client sent cannot be understood; the message says why (safe to show: it never quotes a value).
class MalformedRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FormField {
    std::string name;
    std::string value;
};
using FormFields = std::vector<FormField>;

bool isValidUtf8(std::string_view bytes);

// Decodes %XX escapes; every other byte, '+' included, stands for itself. The result must be UTF-8.
std::string percentDecode(std::string_view encoded);

// "a=1&b=&c=x%20y" -> {a,1} {b,""} {c,"x y"}. An empty text has no field; an empty piece or one without '=' is
// malformed.
FormFields parseForm(std::string_view encoded);

}  // namespace ruvelta::server
