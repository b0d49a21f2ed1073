#include "exchange/form_client.h"

#include "exchange/ascii_text.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <vector>

namespace ruvelta {

namespace {

constexpr int kMaxRedirects = 14;

// The host, with ":port" when the URL named a port that is not the default one.
std::string hostAndPort(const HttpUrl& url, bool keepDefaultPort)
{
    std::string text = url.host;
    if (url.portGiven && (keepDefaultPort || url.port != url.defaultPort())) {
        text += ':';
        text += std::to_string(url.port);
    }
    return text;
}

const std::string* findHeader(const HttpReply& reply, std::string_view name)
{
    for (const auto& [headerName, value] : reply.headers)
        if (equalsIgnoringCase(headerName, name))
            return &value;
    return nullptr;
}

bool isRedirect(const HttpReply& reply)
{
    const bool redirectStatus = reply.status / 100 == 3 && reply.status != 304;
    return redirectStatus || (reply.status != 201 && findHeader(reply, "Location"));
}

// The charset parameter of a Content-Type value, lower case, or "".
std::string charsetOf(std::string_view contentType)
{
    std::size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = contentType.find(';', start + 1);
        const std::string_view parameter = contentType.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && equalsIgnoringCase(trimmedSpaces(parameter.substr(0, equals)), "charset")) {
            std::string_view value = trimmedSpaces(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return toLowerAscii(value);
        }
        start = end;
    }
    return {};
}

std::u16string decodeBody(const HttpReply& reply)
{
    const std::string* contentType = findHeader(reply, "Content-Type");
    const std::string charset = contentType ? charsetOf(*contentType) : std::string();
    if (charset == "utf-8" || charset == "utf8")
        return fromUtf8(reply.body);
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252")
        return fromWindows1252(reply.body);
    // ISO-8859-1 and US-ASCII are byte for byte, and so is every charset not known here.
    return fromLatin1(reply.body);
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
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter);
}

// A Location, perhaps relative, taken against the URL of the reply that carried it.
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
        target = withoutDotSegments(std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(referencePath))
                 + std::string(referenceQuery);

    return parseHttpUrl(fromUtf8(scheme + "://" + hostAndPort(base, true) + target));
}

}  // namespace

std::string buildFormRequest(const HttpUrl& url, std::string_view body, std::string_view cookies)
{
    std::string request = "POST " + url.target + " HTTP/1.0\r\n";
    request += "Connection: keep-alive\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Host: " + hostAndPort(url, false) + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += "Accept-Encoding: identity\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookies.empty()) {
        request += "Cookie: " + std::string(cookies) + "\r\n";
        request += "Cookie2: $Version=\"1\"\r\n";
    }
    request += "\r\n";
    request += body;
    return request;
}

FormClient::FormClient(HttpLimits limits) : limits_(limits) {}

void FormClient::setWaitCallback(WaitCallback callback)
{
    whileWaiting_ = std::move(callback);
}

void FormClient::closeIdleConnection()
{
    connections_.closeIdleConnection();
}

std::u16string FormClient::Post(const std::u16string& url, const FieldList& fields)
{
    HttpUrl target = parseHttpUrl(url);
    const std::string body = encodeFormBody(fields);
    for (int redirects = 0;; ++redirects) {
        const std::string request = buildFormRequest(target, body, cookies_.cookieHeader(target));
        const HttpReply reply = connections_.exchange(target, request, limits_, whileWaiting_);
        for (const auto& [name, value] : reply.headers)
            if (equalsIgnoringCase(name, "Set-Cookie"))
                cookies_.store(target, value);

        if (isRedirect(reply)) {
            if (redirects == kMaxRedirects)
                return {};
            const std::string* location = findHeader(reply, "Location");
            if (!location)
                throw TransportError("redirect status " + std::to_string(reply.status) + " without a Location");
            const HttpUrl next = resolveLocation(target, *location);
            if (target.secure && !next.secure)
                throw TransportError("refused a redirect from https to http");
            target = next;
            continue;
        }
        if (reply.status / 100 == 2)
            return decodeBody(reply);
        throw TransportError("the server answered with status " + std::to_string(reply.status));
    }
}

}  // namespace ruvelta
