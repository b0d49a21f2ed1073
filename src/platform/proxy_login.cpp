/*
 * Chooses a log-in scheme from the proxy's challenges and produces the credentials text for each
 * request. answer() settles the scheme at the first refusal and then goes through opening(), which
 * starts that scheme from its beginning; later calls to opening() reuse the remembered scheme
 * without waiting for a challenge. The handshake and the Basic flag record what was last sent, so
 * the next challenge is read either as a further leg or as a refusal.
 */
#include "platform/proxy_login.h"

#include "platform/ascii_text.h"
#include "platform/base64.h"
#include "platform/transport_error.h"

#include <optional>

namespace ruvelta {

namespace {

// Connection-bound schemes first: they log in as the user at the desk, with nothing stored.
constexpr std::string_view kSchemesByPreference[] = {"Negotiate", "NTLM", "Basic"};

struct Challenge {
    std::string scheme;
    std::string token;  // what follows the scheme: a Negotiate or NTLM token, or Basic's parameters
};

// The scheme name ends at the first space and is compared without regard to case. "NTLM abc" gives
// the token "abc"; a bare "NTLM" gives an empty token, which answer() relies on to recognise a
// refusal.
std::optional<Challenge> challengeFor(const std::vector<std::string>& challenges, std::string_view scheme)
{
    for (const std::string& value : challenges) {
        const std::string_view text = trimmedSpaces(value);
        const std::string_view name = text.substr(0, text.find(' '));
        if (equalsIgnoringCase(name, scheme))
            return Challenge{std::string(scheme), std::string(trimmedSpaces(text.substr(name.size())))};
    }
    return std::nullopt;
}

}  // namespace

struct ProxyLogin::Handshake {
    Handshake(const std::string& scheme, const std::string& host) : security(scheme, host) {}
    SecurityHandshake security;
};

ProxyLogin::ProxyLogin(ProxyServer proxy, ProxyCredentials credentials)
    : proxy_(std::move(proxy)), credentials_(std::move(credentials))
{
}

ProxyLogin::~ProxyLogin() = default;

// Drops any earlier handshake, since its state cannot carry over to a new start. Returns an empty
// string while no scheme has been chosen.
std::string ProxyLogin::opening()
{
    basicSent_ = false;
    handshake_.reset();
    if (scheme_ == "Basic" && !credentials_.user.empty()) {
        basicSent_ = true;
        return "Basic " + encodeBase64(credentials_.user + ":" + credentials_.password);
    }
    if (scheme_ == "Negotiate" || scheme_ == "NTLM") {
        handshake_ = std::make_unique<Handshake>(scheme_, proxy_.host);
        return scheme_ + " " + encodeBase64(handshake_->security.step({}));
    }
    return {};
}

ProxyLogin::Answer ProxyLogin::answer(const std::vector<std::string>& challenges)
{
    if (handshake_) {
        // The proxy's next leg of the handshake under way; a bare scheme name means it refused the last one.
        const std::optional<Challenge> next = challengeFor(challenges, scheme_);
        std::optional<std::string> token = next ? decodeBase64(next->token) : std::nullopt;
        // Kept only when the token decodes to something; otherwise it is dropped before the throw,
        // so a later answer() chooses a scheme afresh.
        handshake_ = next && token && !token->empty() ? std::move(handshake_) : nullptr;
        if (!handshake_)
            throw ProxyLoginRefused("the proxy refused the log-in");
        return {scheme_ + " " + encodeBase64(handshake_->security.step(*token)), true};
    }
    // Basic has no second leg: a new challenge after it was sent can only mean refusal.
    if (basicSent_)
        throw ProxyLoginRefused("the proxy refused the user and password");
    for (const std::string_view scheme : kSchemesByPreference) {
        if (!challengeFor(challenges, scheme))
            continue;
        if (scheme == "Basic") {
            if (credentials_.user.empty())
                continue;
            scheme_ = scheme;
            return {opening(), false};
        }
        if (SecurityHandshake::offers(scheme)) {
            scheme_ = scheme;
            return {opening(), true};
        }
    }
    throw ProxyLoginRefused("the proxy asks for a log-in that the program cannot give");
}

}  // namespace ruvelta
