#include "net/spare_connection.h"

#include <winsock2.h>

namespace ruvelta {

boost::system::error_code startConnecting(boost::asio::ip::tcp::socket& socket,
                                          const boost::asio::ip::tcp::endpoint& to)
{
    if (::connect(socket.native_handle(), to.data(), static_cast<int>(to.size())) == 0)
        return {};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return {};
    return {error, boost::asio::error::get_system_category()};
}

// A connect that failed is told among the exceptions; a connected socket is writable, and readable only once the
// server closed it or sent something.
SpareState spareState(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds wait)
{
    const SOCKET handle = socket.native_handle();
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle, &readable);
    FD_SET(handle, &writable);
    FD_SET(handle, &failed);
    const long micros = static_cast<long>(wait.count()) * 1000;
    timeval timeout{micros / 1000000, micros % 1000000};
    const int ready = ::select(0, &readable, &writable, &failed, &timeout);
    if (ready < 0 || FD_ISSET(handle, &failed))
        return SpareState::failed;
    if (ready == 0)
        return SpareState::connecting;
    return FD_ISSET(handle, &readable) ? SpareState::closed : SpareState::open;
}

}  // namespace ruvelta
