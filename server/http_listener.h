#pragma once
// The server's network side: accepts connections, reads one request per connection within limits, answers it
// through the request handler and closes. Runs on the thread that runs the io_context.

#include "request_handler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <ostream>

namespace ruvelta::server {

struct ListenerLimits {
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::chrono::milliseconds requestTime{30000};  // from the connection to the request's last byte
    std::chrono::milliseconds lingerTime{5000};    // reading what the client still sends after an early reply
};

class HttpListener {
public:
    // Binds at once (throws boost::system::system_error when the address is taken); accept() starts serving.
    HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint, RequestHandler& handler,
                 std::ostream& log, ListenerLimits limits = {});

    boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    void accept();

private:
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    RequestHandler& handler_;
    std::ostream& log_;
    ListenerLimits limits_;
};

}  // namespace ruvelta::server
