#pragma once
// The server's network side: accepts connections, reads one request per connection within limits, answers it
// through the request handler and closes. Runs on the thread that runs the io_context.
// Connections are capped below the open-file limit, so a crowd of idle clients can never leave the server
// unable to accept: at the cap, a new connection takes the place of the oldest one that has not finished sending
// its request, or is closed at once when every open connection is being answered.

#include "request_handler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <ostream>

namespace ruvelta::server {

// As many connections as the process's open-file limit leaves room for, beside the database and the server's own
// descriptors, and at most a few thousand.
std::size_t connectionsWithinOpenFileLimit();

struct ListenerLimits {
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::chrono::milliseconds requestTime{30000};  // from the connection to the request's last byte
    std::chrono::milliseconds lingerTime{5000};    // reading what the client still sends after an early reply
    std::size_t maxConnections = connectionsWithinOpenFileLimit();
};

// One open connection, as the listener sees it.
class Session {
public:
    virtual ~Session();
    virtual bool evictable() const = 0;
    virtual void close() = 0;
};

class HttpListener {
public:
    // Binds at once (throws boost::system::system_error when the address is taken); accept() starts serving.
    // With tls, every connection speaks https with that context's certificate.
    HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint, RequestHandler& handler,
                 std::ostream& log, ListenerLimits limits = {}, boost::asio::ssl::context* tls = nullptr);

    boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    void accept();

private:
    template <typename Stream>
    friend class StreamSession;
    using OpenSessions = std::list<Session*>;  // oldest first

    // False when the connection must be refused.
    bool makeRoom();

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    RequestHandler& handler_;
    std::ostream& log_;
    ListenerLimits limits_;
    OpenSessions openSessions_;
    bool capReported_ = false;  // the log says once per busy spell that the cap was reached
    boost::asio::ssl::context* tls_;
};

}  // namespace ruvelta::server
