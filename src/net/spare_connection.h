#pragma once
// A connection to a server opened while the exchange before it waits for its reply: under Wine, opening a connection
// costs about as much as the server's work on a record, and so the two overlap.

#include "net/host_lookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace ruvelta {

// Far within any server's wait for a request on a new connection, and far beyond the time between two records.
inline constexpr std::chrono::seconds kSpareLifetime{2};

struct SpareConnection {
    SpareConnection(boost::asio::io_context& context, Hop hop, std::vector<boost::asio::ip::tcp::endpoint> endpoints)
        : socket(context),
          hop(std::move(hop)),
          endpoints(std::move(endpoints))
    {}

    boost::asio::ip::tcp::socket socket;
    Hop hop;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    boost::system::error_code error;  // the connect could not even be started
};

// Starts connecting to hop at the first of endpoints (the one that took the last connection), in non-blocking mode,
// and returns at once. Under Wine an asynchronous connect costs five more calls into its server than one in
// non-blocking mode (the binding it needs, the report of its end and the completion), and the connection's state is
// looked at once anyway before the request goes out.
std::unique_ptr<SpareConnection> openSpareConnection(boost::asio::io_context& context, const Hop& hop,
                                                     std::vector<boost::asio::ip::tcp::endpoint> endpoints);

enum class SpareState {
    connecting,  // the connect has not ended yet
    open,        // connected, and the server has neither closed it nor sent anything on it
    closed,      // the server closed it (a short idle limit, a restart, a cap on connections) or sent something
    failed,      // the connect failed
};

// The state of a spare connection, waiting up to wait while it is still connecting (platform files).
SpareState spareState(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds wait);

// Puts a connected socket in non-blocking mode, in which the asynchronous operations work as before while a send
// takes what the socket's buffer has room for at once. Under Wine each switch of the mode is a call into its server,
// so a connection opened ahead is switched while the exchange before it waits for its reply.
void sendWithoutWaiting(boost::asio::ip::tcp::socket& socket);

// Cancels what is pending on the socket, then closes it. Under Wine a close alone leaves a send that the server does
// not read pending for ever, and the wait for its handler would never end.
void closeQuietly(boost::asio::ip::tcp::socket& socket);

// Starts a connect in non-blocking mode without waiting for it (platform files); an error only when it could not
// start.
boost::system::error_code startConnecting(boost::asio::ip::tcp::socket& socket,
                                          const boost::asio::ip::tcp::endpoint& to);

}  // namespace ruvelta
