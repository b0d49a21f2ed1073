/*
 * Turns the text of proxy settings into a host and port, decides which hosts go around the proxy,
 * and keeps the log-in state for each proxy in use. The list readers share one splitter, which
 * hands them trimmed entries until they return false. ProxyAccess sits above them: it asks its
 * finder for the way to a URL, and a choice that names a server is then passed to loginFor. The
 * log-ins depend on the stored credentials, so changing those discards them all.
 */
#include "net/proxy.h"

#include "platform/ascii_text.h"
#include "platform/text_codec.h"

#include <boost/asio/ip/address.hpp>

namespace ruvelta {

namespace {

// Splits text at any of the separators, skipping empty pieces.
template <typename Visit>
void forEachPiece(std::string_view text, std::string_view separators, Visit visit)
{
    std::size_t start = 0;
    // Each round steps past the separator it found, so the last piece sets start to size + 1 and
    // ends the loop; an empty text makes one round and visits nothing.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        const std::string_view piece = trimmedSpaces(text.substr(start, end - start));
        if (!piece.empty() && !visit(piece))
            return;
        start = end + 1;
    }
}

// "host:port", "http://host:port/", "[::1]:8080"; none when the port is not a number.
std::optional<ProxyServer> parseProxyServer(std::string_view text)
{
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    // The path goes before the search for '@', so an '@' inside a path is not taken for the end of
    // a user name.
    text = text.substr(0, text.find('/'));
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);  // a user in the URL is not sent: the log-in has its own setting
    ProxyServer server;
    std::string_view portText;
    // An IPv6 address has colons of its own, so only a colon right after the closing bracket
    // starts the port: "[::1]:8080" gives host "::1" and port 8080.
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        server.host = std::string(text.substr(1, close - 1));
        if (text.size() > close + 1 && text[close + 1] == ':')
            portText = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        server.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = text.substr(colon + 1);
    }
    // Starting from 0 lets an explicit port 0 be told from a missing one, which takes 80; "host:"
    // counts as missing too.
    unsigned port = portText.empty() ? 80 : 0;
    for (const char c : portText) {
        // Testing the range before each further digit keeps the number from overflowing. "70000"
        // is caught after the loop, "700001" at its sixth digit.
        if (c < '0' || c > '9' || port > 65535)
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (server.host.empty() || port == 0 || port > 65535)
        return std::nullopt;
    server.port = static_cast<std::uint16_t>(port);
    return server;
}

// Host names and bypass entries are ASCII; the match folds letter case as file names do.
bool matchesWildcard(std::string_view host, std::string_view pattern)
{
    return matchesPattern(fromUtf8(host), fromUtf8(pattern));
}

}  // namespace

std::optional<ProxyServer> proxyForScheme(std::string_view list, bool secure)
{
    std::optional<ProxyServer> chosen;
    forEachPiece(list, ";", [&](std::string_view entry) {
        // A script's answer: "PROXY host:port", "DIRECT"; the first entry decides.
        if (equalsIgnoringCase(entry, "DIRECT"))
            return false;
        if (entry.size() > 6 && equalsIgnoringCase(entry.substr(0, 6), "PROXY ")) {
            chosen = parseProxyServer(trimmedSpaces(entry.substr(6)));
            // An entry that cannot be parsed leaves chosen empty, and the search goes on with the
            // next one.
            return !chosen;
        }
        if (entry.find(' ') != std::string_view::npos)
            return true;  // SOCKS, HTTPS and other kinds this transport does not speak
        const std::size_t equals = entry.find('=');
        // An entry without '=' serves both schemes, so order matters: "a:1;https=b:2" gives a:1
        // even for https.
        if (equals != std::string_view::npos) {
            const std::string_view scheme = entry.substr(0, equals);
            if (!equalsIgnoringCase(scheme, secure ? "https" : "http"))
                return true;
            entry.remove_prefix(equals + 1);
        }
        chosen = parseProxyServer(entry);
        return !chosen;
    });
    return chosen;
}

bool bypassesProxy(std::string_view host, std::string_view bypassList)
{
    bool bypassed = false;
    forEachPiece(bypassList, ";, \t", [&](std::string_view entry) {
        // The colon test keeps IPv6 addresses, which may have no dot, from passing as local names.
        // For an entry such as ".example.com", the pattern "*.example.com" covers the subdomains
        // and the second comparison the bare name.
        if (equalsIgnoringCase(entry, "<local>"))
            bypassed = host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
        else if (entry.starts_with('.'))
            bypassed =
                matchesWildcard(host, std::string(1, '*').append(entry)) || equalsIgnoringCase(host, entry.substr(1));
        else
            bypassed = matchesWildcard(host, entry);
        return !bypassed;
    });
    return bypassed;
}

bool noProxyCovers(std::string_view host, std::string_view noProxyList)
{
    // A fully qualified name may end in a dot.
    if (host.ends_with('.'))
        host.remove_suffix(1);
    bool covered = false;
    forEachPiece(noProxyList, ", \t", [&](std::string_view entry) {
        if (entry == "*") {
            covered = true;
            return false;
        }
        if (entry.starts_with('.'))
            entry.remove_prefix(1);
        if (entry.ends_with('.'))
            entry.remove_suffix(1);
        // An entry of "." has nothing left to compare; the next one is tried.
        if (entry.empty())
            return true;
        covered = equalsIgnoringCase(host, entry)
            || (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.'
                && equalsIgnoringCase(host.substr(host.size() - entry.size()), entry));
        return !covered;
    });
    return covered;
}

bool isLoopbackHost(std::string_view host)
{
    if (equalsIgnoringCase(host, "localhost"))
        return true;
    boost::system::error_code notAddress;
    // The overload with an error code reports an ordinary host name as a failure instead of
    // throwing.
    const auto address = boost::asio::ip::make_address(std::string(host), notAddress);
    return !notAddress && address.is_loopback();
}

ProxyAccess::ProxyAccess(Finder finder) : finder_(std::move(finder))
{
    if (!finder_) {
        system_ = std::make_unique<SystemProxy>();
        // The lambda holds this, so it relies on the object staying where it was built; the class
        // can be neither copied nor moved.
        finder_ = [this](const HttpUrl& url, const WaitCallback& whileWaiting) {
            return system_->forUrl(url, whileWaiting);
        };
    }
}

ProxyAccess::~ProxyAccess() = default;

void ProxyAccess::setBasicCredentials(ProxyCredentials credentials)
{
    // This destroys every ProxyLogin, so a reference obtained earlier from loginFor must not be
    // used afterwards.
    credentials_ = std::move(credentials);
    logins_.clear();  // what a proxy refused with the old ones says nothing of the new ones
}

ProxyChoice ProxyAccess::choiceFor(const HttpUrl& url, const WaitCallback& whileWaiting)
{
    lastChoice_ = isLoopbackHost(url.host) ? ProxyChoice{} : finder_(url, whileWaiting);
    return *lastChoice_;
}

ProxyLogin& ProxyAccess::loginFor(const ProxyChoice& choice)
{
    // The choice must hold a server; a direct one has none to dereference.
    const ProxyServer& proxy = *choice.server;
    const bool detected = choice.source == ProxyChoice::Source::Detected;
    // The detected flag is part of the key, so a proxy found both by detection and by a setting
    // gets two log-ins, and the typed password stays out of the detected one.
    std::unique_ptr<ProxyLogin>& login = logins_[{proxy.host, proxy.port, detected}];
    if (!login)
        login = std::make_unique<ProxyLogin>(proxy, detected ? ProxyCredentials{} : credentials_);
    return *login;
}

}  // namespace ruvelta
