#include "exchange/form_client.h"

#include "net/redirect.h"
#include "platform/ascii_text.h"
#include "platform/text_codec.h"

namespace ruvelta {

namespace {

// The number the client the company's server was first written for followed, and the desks' set-ups with it.
constexpr int kMaxRedirects = 14;

// The charset parameter of a Content-Type value, lower case, or "".
std::string charsetOf(std::string_view contentType)
{
    // Starts at the first semicolon, so the media type itself is never taken for a parameter.
    // "text/html; charset="UTF-8"" gives "utf-8".
    std::size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = contentType.find(';', start + 1);
        const std::string_view parameter =
            contentType.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos
            && equalsIgnoringCase(trimmedSpaces(parameter.substr(0, equals)), "charset")) {
            std::string_view value = trimmedSpaces(parameter.substr(equals + 1));
            // The length test keeps a single quote mark from counting as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return toLowerAscii(value);
        }
        start = end;
    }
    return {};
}

}  // namespace

std::u16string decodeBody(const HttpReply& reply)
{
    // Only the header decides; a charset declared inside the body is not looked at.
    const std::string* contentType = reply.header("Content-Type");
    const std::string charset = contentType ? charsetOf(*contentType) : std::string();
    if (charset == "utf-8" || charset == "utf8")
        return fromUtf8(reply.body);
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252")
        return fromWindows1252(reply.body);
    // ISO-8859-1 and US-ASCII are byte for byte, and so is every charset not known here.
    return fromLatin1(reply.body);
}

std::string buildFormRequest(const HttpUrl& url, std::string_view body, std::string_view cookies)
{
    std::string request = "POST " + url.target + " HTTP/1.0\r\n";
    request += "Connection: keep-alive\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The length counts the bytes of the encoded body, so the body must be final before this line
    // is built.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Host: " + hostAndPort(url) + "\r\n";
    request += "Accept: text/html, */*\r\n";
    // Asks for an uncompressed body, since decodeBody converts characters but does not unpack
    // anything.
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

FormClient::FormClient(HttpLimits limits, ProxyAccess::Finder findProxy)
    : limits_(limits),
      proxies_(std::move(findProxy))
{}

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
    RedirectChain chain(parseHttpUrl(url), kMaxRedirects);
    const std::string body = encodeFormBody(fields);
    for (;;) {
        const HttpUrl& target = chain.url();
        const std::string request = buildFormRequest(target, body, cookies_.cookieHeader(target));
        const HttpReply reply = connections_.exchange(target, request, limits_, whileWaiting_);
        for (const auto& [name, value] : reply.headers)
            if (equalsIgnoringCase(name, "Set-Cookie"))
                cookies_.store(target, value);

        if (isRedirect(reply)) {
            // One redirect too many ends the post with an empty reply, as that client ended it.
            if (!chain.follow(reply))
                return {};
            continue;
        }
        if (reply.status / 100 == 2)
            return decodeBody(reply);
        throw TransportError(TransportFailure::status,
                             "the server answered with status " + std::to_string(reply.status));
    }
}

}  // namespace ruvelta
