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
    bool settled = false;  // its connect has ended, one way or the other
    boost::system::error_code error;
};

// Starts connecting to hop at endpoints; the connect runs while the context's handlers do, and only marks the
// connection settled.
std::unique_ptr<SpareConnection> openSpareConnection(boost::asio::io_context& context, const Hop& hop,
                                                     std::vector<boost::asio::ip::tcp::endpoint> endpoints);

// Closes it and waits for its connect's handler, which refers to it.
void closeSpareConnection(boost::asio::io_context& context, SpareConnection& spare);

// Puts a connected socket in non-blocking mode, in which the asynchronous operations work as before while a send
// takes what the socket's buffer has room for at once. Under Wine each switch of the mode is a call into its server,
// so a connection opened ahead is switched while the exchange before it waits for its reply.
void sendWithoutWaiting(boost::asio::ip::tcp::socket& socket);

// True while the server has neither closed the connection nor sent anything on it: a connection opened ahead that a
// server dropped (a short idle limit, a restart, a cap on connections) is found out before the request goes out. The
// socket is left in non-blocking mode.
bool stillFresh(boost::asio::ip::tcp::socket& socket);

// Cancels what is pending on the socket, then closes it. Under Wine a close alone leaves a send that the server does
// not read pending for ever, and the wait for its handler would never end.
void closeQuietly(boost::asio::ip::tcp::socket& socket);

}  // namespace ruvelta
