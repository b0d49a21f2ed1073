/*
 * Starts a connect ahead of its use, and switches or closes sockets with errors dropped. Errors of
 * opening and connecting are not thrown but left in the returned connection's error, and the first
 * one stops the later steps.
 */
#include "net/spare_connection.h"

namespace ruvelta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::unique_ptr<SpareConnection> openSpareConnection(asio::io_context& context, const Hop& hop,
                                                     std::vector<tcp::endpoint> endpoints)
{
    auto spare = std::make_unique<SpareConnection>(context, hop, std::move(endpoints));
    // Needs at least one endpoint, since front() on an empty vector is undefined.
    const tcp::endpoint& to = spare->endpoints.front();
    spare->socket.open(to.protocol(), spare->error);
    if (!spare->error)
        spare->socket.non_blocking(true, spare->error);
    if (!spare->error)
        spare->error = startConnecting(spare->socket, to);
    return spare;
}

void sendWithoutWaiting(tcp::socket& socket)
{
    error_code ignored;
    socket.non_blocking(true, ignored);
}

void closeQuietly(tcp::socket& socket)
{
    error_code ignored;
    socket.cancel(ignored);
    socket.close(ignored);
}

}  // namespace ruvelta
