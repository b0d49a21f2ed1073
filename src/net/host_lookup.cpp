#include "net/host_lookup.h"

#include "net/detached_work.h"
#include "net/transport_error.h"

#include <boost/asio/io_context.hpp>

#include <optional>

namespace ruvelta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::vector<tcp::endpoint> knownAddresses(const Hop& hop, const HostAddressCache* knownHosts)
{
    boost::system::error_code notNumeric;
    const auto address = asio::ip::make_address(hop.host, notNumeric);
    if (!notNumeric)
        return {tcp::endpoint(address, hop.port)};
    std::vector<tcp::endpoint> known;
    if (knownHosts)
        for (const std::string& text : knownHosts->find(hop.host))
            known.emplace_back(asio::ip::make_address(text), hop.port);
    return known;
}

// The system's name lookup cannot be interrupted, so it runs on a thread of its own that is left to finish by itself
// once the limit passes: a silent name server never holds the caller (and the window) beyond the connect limit.
std::vector<tcp::endpoint> lookUpHost(const Hop& hop, std::chrono::steady_clock::time_point deadline,
                                      const std::function<void()>& whileWaiting, HostAddressCache* knownHosts)
{
    if (std::vector<tcp::endpoint> known = knownAddresses(hop, knownHosts); !known.empty())
        return known;

    const auto lookUpName = [host = hop.host, port = std::to_string(hop.port)] {
        asio::io_context context;
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : tcp::resolver(context).resolve(host, port, tcp::resolver::numeric_service))
            endpoints.push_back(entry.endpoint());
        return endpoints;
    };
    std::vector<tcp::endpoint> endpoints;
    try {
        std::optional<std::vector<tcp::endpoint>> found = awaitDetached(lookUpName, deadline, whileWaiting);
        if (!found)
            throw TransportError(TransportFailure::timeLimit, "timed out looking up the server's name");
        endpoints = std::move(*found);
    } catch (const boost::system::system_error& error) {
        throw TransportError(TransportFailure::nameLookup,
                             "cannot find server " + hop.host + ": " + error.code().message());
    }
    if (knownHosts) {
        std::vector<std::string> addresses;
        for (const tcp::endpoint& endpoint : endpoints)
            addresses.push_back(endpoint.address().to_string());
        knownHosts->remember(hop.host, std::move(addresses));
    }
    return endpoints;
}

}  // namespace ruvelta
