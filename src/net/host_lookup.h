#pragma once
// Finding the addresses of the first hop of a connection (the server, or the proxy in front of it) without ever
// holding the caller beyond its connect limit.

#include "net/host_address_cache.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ruvelta {

// Where a connection goes first: the server itself, or the proxy in front of it.
struct Hop {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Hop&) const = default;
};

// Addresses for hop without asking the name service: a numeric address, or what knownHosts (when given) still knows.
std::vector<boost::asio::ip::tcp::endpoint> knownAddresses(const Hop& hop, const HostAddressCache* knownHosts);

// The addresses for hop: known ones, or else the system's answer, which knownHosts (when given) then keeps. Calls
// whileWaiting every few tens of milliseconds meanwhile. Throws TransportError when the name is unknown or the
// deadline passes.
std::vector<boost::asio::ip::tcp::endpoint> lookUpHost(const Hop& hop, std::chrono::steady_clock::time_point deadline,
                                                       const std::function<void()>& whileWaiting,
                                                       HostAddressCache* knownHosts);

}  // namespace ruvelta
