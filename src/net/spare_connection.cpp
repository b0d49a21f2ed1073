#include "net/spare_connection.h"

#include "net/sliced_wait.h"

#include <boost/asio/connect.hpp>

namespace ruvelta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::unique_ptr<SpareConnection> openSpareConnection(asio::io_context& context, const Hop& hop,
                                                     std::vector<tcp::endpoint> endpoints)
{
    auto spare = std::make_unique<SpareConnection>(context, hop, std::move(endpoints));
    SpareConnection& opening = *spare;
    asio::async_connect(opening.socket, opening.endpoints, [&opening](error_code error, const tcp::endpoint&) {
        if (!error)
            sendWithoutWaiting(opening.socket);
        opening.error = error;
        opening.settled = true;
    });
    return spare;
}

void closeSpareConnection(asio::io_context& context, SpareConnection& spare)
{
    closeQuietly(spare.socket);
    settle(context, spare.settled);
}

void sendWithoutWaiting(tcp::socket& socket)
{
    error_code ignored;
    socket.non_blocking(true, ignored);
}

bool stillFresh(tcp::socket& socket)
{
    error_code error;
    if (!socket.non_blocking())
        socket.non_blocking(true, error);
    char byte = 0;
    if (!error)
        socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    return error == asio::error::would_block;
}

void closeQuietly(tcp::socket& socket)
{
    error_code ignored;
    socket.cancel(ignored);
    socket.close(ignored);
}

}  // namespace ruvelta
