#include "net/spare_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace ruvelta {

boost::system::error_code startConnecting(boost::asio::ip::tcp::socket& socket,
                                          const boost::asio::ip::tcp::endpoint& to)
{
    if (::connect(socket.native_handle(), to.data(), to.size()) == 0 || errno == EINPROGRESS)
        return {};
    return {errno, boost::asio::error::get_system_category()};
}

// A connect that failed is told as an error; a connected socket is writable, and readable only once the server
// closed it or sent something.
SpareState spareState(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds wait)
{
    pollfd watched{socket.native_handle(), POLLIN | POLLOUT, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready < 0)
        return errno == EINTR ? SpareState::connecting : SpareState::failed;
    if (ready == 0)
        return SpareState::connecting;
    if (watched.revents & POLLERR)
        return SpareState::failed;
    if (watched.revents & (POLLIN | POLLHUP))
        return SpareState::closed;
    return watched.revents & POLLOUT ? SpareState::open : SpareState::failed;
}

}  // namespace ruvelta
