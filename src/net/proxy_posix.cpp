// Natively the proxy comes from the environment, as curl and most Unix programs read it: https_proxy or HTTPS_PROXY
// for https, http_proxy for http (only in lower case: a web server hands the request's "Proxy:" header to its
// programs as HTTP_PROXY), no_proxy or NO_PROXY for the hosts reached directly.

#include "net/proxy.h"

#include <cstdlib>

namespace ruvelta {

namespace {

std::string_view variable(const char* name, const char* otherSpelling = nullptr)
{
    const char* value = std::getenv(name);
    if ((!value || !*value) && otherSpelling)
        value = std::getenv(otherSpelling);
    return value ? value : "";
}

}  // namespace

struct SystemProxy::State {};

SystemProxy::SystemProxy() = default;
SystemProxy::~SystemProxy() = default;

ProxyChoice SystemProxy::forUrl(const HttpUrl& url, const WaitCallback&)
{
    const std::string_view list = url.secure ? variable("https_proxy", "HTTPS_PROXY") : variable("http_proxy");
    std::optional<ProxyServer> server = proxyForScheme(list, url.secure);
    if (!server || noProxyCovers(url.host, variable("no_proxy", "NO_PROXY")))
        return {};
    return {std::move(server), ProxyChoice::Source::Environment};
}

}  // namespace ruvelta
