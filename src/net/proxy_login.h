#pragma once
// Answering a proxy that asks for a log-in (407): Negotiate and NTLM with the logged-on user's own Windows
// credentials, where the system offers them, and Basic with a user and password given once. The scheme a proxy took
// is remembered, so later requests carry their answer from the start.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

struct ProxyServer {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const ProxyServer&) const = default;
};

struct ProxyCredentials {
    std::string user;      // UTF-8; empty: none given
    std::string password;  // UTF-8
};

class SecurityHandshake;

class ProxyLogin {
public:
    ProxyLogin(ProxyServer proxy, ProxyCredentials credentials);
    ~ProxyLogin();
    ProxyLogin(const ProxyLogin&) = delete;
    ProxyLogin& operator=(const ProxyLogin&) = delete;

    // The Proxy-Authorization value for the first request on a new connection; empty while the proxy has not asked.
    std::string opening();

    struct Answer {
        std::string authorization;  // the Proxy-Authorization value for the next try
        bool sameConnection;        // the next try must go on the connection that carried the 407
    };
    // After a 407 carrying these Proxy-Authenticate values. Throws a TransportError of the proxy-refused kind when no
    // offered scheme can be answered, or when the proxy refused the answer already given (a refused Windows log-in
    // falls back on Basic once, when the proxy offers it and a user was given).
    Answer answer(const std::vector<std::string>& challenges);

private:
    ProxyServer proxy_;
    ProxyCredentials credentials_;
    std::string scheme_;  // the scheme the proxy took: "Basic", "Negotiate", "NTLM"; empty while unknown
    std::unique_ptr<SecurityHandshake> handshake_;  // a Negotiate or NTLM exchange under way
    bool basicSent_ = false;                        // the last try carried Basic credentials
};

// A Negotiate or NTLM handshake as the logged-on user: through SSPI on Windows; natively there is none.
class SecurityHandshake {
public:
    // Whether the system can log in with package ("Negotiate", "NTLM").
    static bool offers(std::string_view package);

    // Throws a TransportError of the proxy-refused kind when the system cannot start one.
    SecurityHandshake(const std::string& package, const std::string& host);
    ~SecurityHandshake();
    SecurityHandshake(const SecurityHandshake&) = delete;
    SecurityHandshake& operator=(const SecurityHandshake&) = delete;

    // The next token for the proxy, given the proxy's last one (none for the first). Throws a TransportError of the
    // proxy-refused kind.
    std::string step(const std::string& fromProxy);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace ruvelta
