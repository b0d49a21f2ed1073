#include "net/proxy_login.h"

#include "net/transport_error.h"
#include "platform/ascii_text.h"
#include "platform/base64.h"

#include <optional>

namespace ruvelta {

namespace {

// Connection-bound schemes first: they log in as the user at the desk, with nothing stored.
constexpr std::string_view kSchemesByPreference[] = {"Negotiate", "NTLM", "Basic"};

// The proxy's challenge for scheme, if it made one: what follows the scheme's name (a Negotiate or NTLM token,
// Basic's parameters). One header may carry several challenges, separated by commas.
std::optional<std::string> challengeFor(const std::vector<std::string>& headers, std::string_view scheme)
{
    for (const std::string& header : headers) {
        const std::string_view value = header;
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t end = std::min(value.find(',', start), value.size());
            const std::string_view piece = trimmedSpaces(value.substr(start, end - start));
            const std::string_view name = piece.substr(0, piece.find(' '));
            if (equalsIgnoringCase(name, scheme))
                return std::string(trimmedSpaces(piece.substr(name.size())));
            start = end + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

ProxyLogin::ProxyLogin(ProxyServer proxy, ProxyCredentials credentials)
    : proxy_(std::move(proxy)),
      credentials_(std::move(credentials))
{}

ProxyLogin::~ProxyLogin() = default;

std::string ProxyLogin::opening()
{
    basicSent_ = false;
    handshake_.reset();
    if (scheme_ == "Basic" && !credentials_.user.empty()) {
        basicSent_ = true;
        return "Basic " + encodeBase64(credentials_.user + ":" + credentials_.password);
    }
    if (scheme_ == "Negotiate" || scheme_ == "NTLM") {
        handshake_ = std::make_unique<SecurityHandshake>(scheme_, proxy_.host);
        return scheme_ + " " + encodeBase64(handshake_->step({}));
    }
    return {};
}

ProxyLogin::Answer ProxyLogin::answer(const std::vector<std::string>& challenges)
{
    if (handshake_) {
        // The proxy's next leg of the handshake under way; a bare scheme name means it refused the last one.
        const std::optional<std::string> next = challengeFor(challenges, scheme_);
        const std::optional<std::string> token = next ? decodeBase64(*next) : std::nullopt;
        try {
            if (token && !token->empty())
                return {scheme_ + " " + encodeBase64(handshake_->step(*token)), true};
        } catch (const TransportError& failure) {
            if (failure.kind() != TransportFailure::proxyRefusedLogin)
                throw;
        }
        handshake_.reset();
        // A desk outside the office's domain is refused as its Windows user: the typed user may still get in.
        if (!credentials_.user.empty() && challengeFor(challenges, "Basic")) {
            scheme_ = "Basic";
            return {opening(), false};
        }
        throw TransportError(TransportFailure::proxyRefusedLogin, "the proxy refused the log-in");
    }
    if (basicSent_)
        throw TransportError(TransportFailure::proxyRefusedLogin, "the proxy refused the user and password");
    for (const std::string_view scheme : kSchemesByPreference) {
        if (!challengeFor(challenges, scheme))
            continue;
        if (scheme == "Basic") {
            if (credentials_.user.empty())
                continue;
            scheme_ = scheme;
            return {opening(), false};
        }
        if (!SecurityHandshake::offers(scheme))
            continue;
        scheme_ = scheme;
        try {
            return {opening(), true};
        } catch (const TransportError& failure) {
            if (failure.kind() != TransportFailure::proxyRefusedLogin)
                throw;
            scheme_.clear();  // no credentials for it here (a desk outside the domain): the next scheme may do
        }
    }
    throw TransportError(TransportFailure::proxyRefusedLogin,
                         "the proxy asks for a log-in that the program cannot give");
}

}  // namespace ruvelta
