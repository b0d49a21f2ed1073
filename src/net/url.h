#pragma once
// URLs as the program uses them: absolute http and https URLs taken apart, the places a redirect points to, and
// percent-encoding.

#include <cstdint>
#include <string>
#include <string_view>

namespace ruvelta {

// An absolute http or https URL taken apart.
struct HttpUrl {
    bool secure = false;  // https: TLS, with the server's certificate checked
    std::string host;     // as written in the URL, ASCII
    std::uint16_t port = 80;
    bool portGiven = false;  // the URL named a port
    std::string target;      // path and query, at least "/"

    std::uint16_t defaultPort() const { return secure ? 443 : 80; }
    const char* scheme() const { return secure ? "https" : "http"; }
};

// Parses an absolute http or https URL. Throws TransportError for anything else (no scheme, another scheme, an empty
// host, a space or control character anywhere, a bad port, user information), so nothing odd can reach a request
// line or header. Host names are letters, digits, '-', '.' and '_'. Characters beyond ASCII in the path or query are
// sent as percent-encoded UTF-8; a fragment is dropped.
HttpUrl parseHttpUrl(const std::u16string& url);

// The host, with ":port" when the URL named a port that is not the scheme's own (or, with keepDefaultPort, any port
// it named): the Host header's form.
std::string hostAndPort(const HttpUrl& url, bool keepDefaultPort = false);

// "scheme://host[:port]/path?query": the form a request line takes when it goes to a proxy.
std::string absoluteForm(const HttpUrl& url);

// A Location header's URL, perhaps relative, taken against the URL of the reply that carried it; parsed again, so a
// redirect meets the same checks as the first URL.
HttpUrl resolveLocation(const HttpUrl& base, std::string_view location);

// Every character for which passes() is false becomes %XX of its UTF-8 bytes (upper-case hex); a surrogate pair
// is one character, a lone surrogate goes as U+FFFD.
std::string percentEncode(std::u16string_view value, bool (*passes)(char16_t));

// A value for a query parameter: every character that could add a parameter, end the query or break the URL goes
// percent-encoded.
std::string encodeQueryValue(std::u16string_view value);

}  // namespace ruvelta
