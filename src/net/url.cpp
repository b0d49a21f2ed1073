#include "net/url.h"

#include "net/transport_error.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <vector>

namespace ruvelta {

namespace {

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Characters that keep their meaning literally inside a query value.
bool passesInQueryValue(char16_t c)
{
    return isAsciiAlnum(c) || std::u16string_view(u"-._~!$'()*,:@/?").find(c) != std::u16string_view::npos;
}

bool isHostCharacter(char16_t c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u'.' || c == u'_';
}

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char16_t expected, char16_t c) {
        return expected == (c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    });
}

std::uint16_t parsePort(std::u16string_view digits)
{
    if (digits.empty() || digits.size() > 5)
        throw TransportError(TransportFailure::address, "URL names an invalid port");
    unsigned value = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            throw TransportError(TransportFailure::address, "URL names an invalid port");
        value = value * 10 + (c - u'0');
    }
    if (value == 0 || value > 65535)
        throw TransportError(TransportFailure::address, "URL names an invalid port");
    return static_cast<std::uint16_t>(value);
}

// Path and query as they go on the request line: characters beyond ASCII as %XX of their UTF-8.
std::string requestTarget(std::u16string_view pathAndQuery)
{
    const std::string target = percentEncode(pathAndQuery, [](char16_t c) { return c < 0x80; });
    return target.starts_with('/') ? target : "/" + target;
}

// The path with its "." and ".." segments worked out; path starts with '/'.
std::string withoutDotSegments(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        if (last && (segment == "." || segment == ".."))
            segments.emplace_back();  // "/a/b/.." names the folder "/a/"
        start = end + 1;
    }
    std::string result;
    for (const std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

bool hasScheme(std::string_view reference)
{
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 || reference.find_first_of("/?#") < colon)
        return false;
    const auto isSchemeCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
            || c == '.';
    };
    return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter);
}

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

HttpUrl parseHttpUrl(const std::u16string& url)
{
    if (std::any_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; }))
        throw TransportError(TransportFailure::address, "URL holds a space or control character");
    HttpUrl parsed;
    if (startsWithIgnoringCase(url, u"https://"))
        parsed.secure = true;
    else if (!startsWithIgnoringCase(url, u"http://"))
        throw TransportError(TransportFailure::address, "URL does not start with http:// or https://");
    parsed.port = parsed.defaultPort();

    const std::u16string_view afterScheme = std::u16string_view(url).substr(parsed.secure ? 8 : 7);
    const std::size_t authorityEnd = std::min(afterScheme.find_first_of(u"/?#"), afterScheme.size());
    const std::u16string_view authority = afterScheme.substr(0, authorityEnd);
    const std::u16string_view rest = afterScheme.substr(authorityEnd);

    const std::size_t colon = authority.find(u':');
    const std::u16string_view host = authority.substr(0, colon);
    if (host.empty())
        throw TransportError(TransportFailure::address, "URL names no host");
    if (!std::all_of(host.begin(), host.end(), isHostCharacter))
        throw TransportError(TransportFailure::address, "URL names an invalid host");
    parsed.host.assign(host.begin(), host.end());
    if (colon != std::u16string_view::npos) {
        parsed.port = parsePort(authority.substr(colon + 1));
        parsed.portGiven = true;
    }
    parsed.target = requestTarget(rest.substr(0, rest.find(u'#')));
    return parsed;
}

std::string hostAndPort(const HttpUrl& url, bool keepDefaultPort)
{
    std::string text = url.host;
    if (url.portGiven && (keepDefaultPort || url.port != url.defaultPort())) {
        text += ':';
        text += std::to_string(url.port);
    }
    return text;
}

std::string absoluteForm(const HttpUrl& url)
{
    return std::string(url.scheme()) + "://" + hostAndPort(url) + url.target;
}

HttpUrl resolveLocation(const HttpUrl& base, std::string_view location)
{
    const std::string scheme = base.scheme();
    if (hasScheme(location))
        return parseHttpUrl(fromUtf8(location));
    if (location.starts_with("//"))
        return parseHttpUrl(fromUtf8(scheme + ":" + std::string(location)));

    const std::string_view reference = location.substr(0, location.find('#'));
    const std::size_t queryStart = std::min(reference.find('?'), reference.size());
    const std::string_view referencePath = reference.substr(0, queryStart);
    const std::string_view referenceQuery = reference.substr(queryStart);
    const std::string_view basePath = std::string_view(base.target).substr(0, base.target.find('?'));

    std::string target;
    if (referencePath.empty())
        target = referenceQuery.empty() ? base.target : std::string(basePath) + std::string(referenceQuery);
    else if (referencePath.starts_with('/'))
        target = withoutDotSegments(referencePath) + std::string(referenceQuery);
    else
        target =
            withoutDotSegments(std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(referencePath))
            + std::string(referenceQuery);

    return parseHttpUrl(fromUtf8(scheme + "://" + hostAndPort(base, true) + target));
}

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

std::string encodeQueryValue(std::u16string_view value)
{
    return percentEncode(value, passesInQueryValue);
}

}  // namespace ruvelta
