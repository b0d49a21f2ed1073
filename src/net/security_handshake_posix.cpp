#include "net/proxy_login.h"
#include "net/transport_error.h"

namespace ruvelta {

// Natively there is no logged-on Windows user to log in as.
struct SecurityHandshake::Context {};

bool SecurityHandshake::offers(std::string_view)
{
    return false;
}

SecurityHandshake::SecurityHandshake(const std::string& package, const std::string&)
{
    throw TransportError(TransportFailure::proxyRefusedLogin, "no " + package + " log-in on this system");
}

SecurityHandshake::~SecurityHandshake() = default;

std::string SecurityHandshake::step(const std::string&)
{
    throw TransportError(TransportFailure::proxyRefusedLogin, "no log-in on this system");
}

}  // namespace ruvelta
