#pragma once
// Which proxy, if any, stands between the program and a server, found as the user's other programs find it: on
// Windows the user's Internet settings (a fixed proxy with its bypass list, an automatic configuration script,
// automatic detection) or else the machine's WinHTTP setting; natively the environment variables https_proxy (or
// HTTPS_PROXY), http_proxy and no_proxy (or NO_PROXY). A loopback address is always reached directly.

#include "net/http_transport.h"
#include "net/proxy_login.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace ruvelta {

// How a request to one URL goes out.
struct ProxyChoice {
    enum class Source { Direct, Fixed, Script, Detected, Machine, Environment };
    std::optional<ProxyServer> server;  // none: directly
    Source source = Source::Direct;     // where the choice came from (Direct: no setting names a proxy)

    bool operator==(const ProxyChoice&) const = default;
};

// The proxy for a scheme from a proxy list as Windows keeps it: "host:port", "http=host:port;https=host:port",
// "PROXY host:port; DIRECT" (an automatic configuration script's answer), with or without "http://"; the first
// usable entry wins. A list without a port takes 80. None for an empty list, "DIRECT" or nothing for the scheme.
std::optional<ProxyServer> proxyForScheme(std::string_view list, bool secure);

// Whether host is reached directly by a Windows bypass list: entries separated by ';', ',' or blanks, with '*'
// wildcards, letter case ignored, an entry "example.com" covering that name alone, ".example.com" that name and its
// subdomains, "<local>" covering every name without a dot, "*" covering all.
bool bypassesProxy(std::string_view host, std::string_view bypassList);

// Whether host is reached directly by a no_proxy list, as curl and most Unix programs read it: entries separated by
// commas (blanks around them allowed), letter case ignored, an entry "example.com" or ".example.com" covering that
// name and every name below it, "*" alone covering all.
bool noProxyCovers(std::string_view host, std::string_view noProxyList);

// localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);

// The system's proxy settings, read afresh at most every few seconds and discovery results (a script's answer, a
// failed automatic detection) kept for a short while, so a series of requests pays for discovery once. Discovery
// runs on a thread of its own, bounded in time, while the caller's whileWaiting keeps the window alive; a discovery
// that fails or runs out of time means a direct connection.
class SystemProxy {
public:
    SystemProxy();
    ~SystemProxy();
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

    ProxyChoice forUrl(const HttpUrl& url, const WaitCallback& whileWaiting = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the program's requests need to get out: the proxy for each URL and the log-in each proxy asks for. One lives
// as long as the window; the window's client and the receipts job share it.
class ProxyAccess {
public:
    // Finds the way to a URL; the system's, unless a test gives another.
    using Finder = std::function<ProxyChoice(const HttpUrl&, const WaitCallback&)>;

    explicit ProxyAccess(Finder finder = {});
    ~ProxyAccess();

    // The user and password for proxies that ask for a Basic log-in; empty: none given.
    void setBasicCredentials(ProxyCredentials credentials);

    ProxyChoice choiceFor(const HttpUrl& url, const WaitCallback& whileWaiting = {});
    // How the last request went out, for the user and support; none before the first.
    const std::optional<ProxyChoice>& lastChoice() const { return lastChoice_; }
    // The log-in state kept for the proxy of a choice, made on first use. The typed user and password go only to a
    // proxy that the desk's settings name: one found by automatic detection could be anybody's on a foreign network.
    ProxyLogin& loginFor(const ProxyChoice& choice);

private:
    std::unique_ptr<SystemProxy> system_;
    Finder finder_;
    ProxyCredentials credentials_;
    std::optional<ProxyChoice> lastChoice_;
    std::map<std::tuple<std::string, std::uint16_t, bool>, std::unique_ptr<ProxyLogin>> logins_;
};

}  // namespace ruvelta
