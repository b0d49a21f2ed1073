/*
 * Accepts TLS clients on a loopback port and relays their decrypted bytes to a plain server on the
 * same machine, and its answers back. The accept loop gives each socket to a reference-counted
 * relay, which finishes the handshake, connects to the server and then runs two read-then-write
 * loops, one per direction. A relay lives only as long as a pending operation holds it. The
 * handlers run on one thread, so the relay's state needs no lock. The certificate, the listening
 * socket and the first accept must be in place before that thread starts.
 */
#include "support/loopback_tls_front.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <array>
#include <thread>

namespace ruvelta::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// One client: the handshake, then a connection to the server and the bytes passed on both ways. When the server
// has said all it will, the client gets a TLS close, as from any careful server.
class Relay : public std::enable_shared_from_this<Relay> {
public:
    // server_ takes its executor from client_, so client_ has to stay declared before it.
    Relay(tcp::socket client, ssl::context& context, std::uint16_t serverPort)
        : client_(std::move(client), context),
          server_(client_.get_executor()),
          serverPort_(serverPort)
    {}

    void start()
    {
        // shared_from_this needs a relay already owned by a shared_ptr, as accept() makes it.
        // After a failed handshake the handler drops the last reference, which closes the socket
        // before the server has seen a connection.
        client_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code error) {
            if (!error)
                self->connectToServer();
        });
    }

private:
    void connectToServer()
    {
        server_.async_connect({asio::ip::address_v4::loopback(), serverPort_},
                              [self = shared_from_this()](error_code error) {
                                  if (error)
                                      return self->closeBoth();
                                  self->fromClient();
                                  self->fromServer();
                              });
    }

    void fromClient()
    {
        client_.async_read_some(asio::buffer(clientBytes_),
                                [self = shared_from_this()](error_code error, std::size_t count) {
                                    // Tested before the error, because the read that fromServer
                                    // cancels also ends with one; here that means the TLS close
                                    // may start, not that the client left.
                                    if (self->serverDone_)
                                        return self->closeToClient();
                                    if (error) {
                                        error_code ignored;
                                        // Only the sending half is closed: the server sees the end
                                        // of the request, while its reply can still come back
                                        // through fromServer.
                                        self->server_.shutdown(tcp::socket::shutdown_send, ignored);
                                        return;
                                    }
                                    // The next read starts only after all count bytes are written,
                                    // since it reuses the same buffer.
                                    asio::async_write(self->server_, asio::buffer(self->clientBytes_, count),
                                                      [self](error_code writeError, std::size_t) {
                                                          if (!writeError)
                                                              self->fromClient();
                                                      });
                                });
    }

    void fromServer()
    {
        server_.async_read_some(asio::buffer(serverBytes_),
                                [self = shared_from_this()](error_code error, std::size_t count) {
                                    if (error) {
                                        // The pending read from the client gives way to the TLS close (one read at a time on the stream).
                                        self->serverDone_ = true;
                                        error_code ignored;
                                        // The cancel goes to the TCP socket under the TLS stream;
                                        // the aborted read then runs its handler in fromClient,
                                        // which sees serverDone_ and closes.
                                        self->client_.next_layer().cancel(ignored);
                                        return;
                                    }
                                    asio::async_write(self->client_, asio::buffer(self->serverBytes_, count),
                                                      [self](error_code writeError, std::size_t) {
                                                          if (!writeError)
                                                              self->fromServer();
                                                      });
                                });
    }

    void closeToClient()
    {
        // The outcome is ignored because both sockets are closed next, whether or not the client
        // answered the TLS close.
        client_.async_shutdown([self = shared_from_this()](error_code) { self->closeBoth(); });
    }

    void closeBoth()
    {
        error_code ignored;
        client_.next_layer().close(ignored);
        server_.close(ignored);
    }

    ssl::stream<tcp::socket> client_;
    tcp::socket server_;
    std::uint16_t serverPort_;
    bool serverDone_ = false;
    std::array<char, 16384> clientBytes_{};
    std::array<char, 16384> serverBytes_{};
};

}  // namespace

// io is declared first and so destroyed last, after the acceptor that is built on it.
struct LoopbackTlsFront::Impl {
    asio::io_context io;
    ssl::context context{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::uint16_t serverPort = 0;
    std::thread thread;

    void accept()
    {
        acceptor.async_accept([this](error_code error, tcp::socket socket) {
            // A cancelled accept ends the loop; after any other error it goes on, so one failed
            // connection does not stop later ones.
            if (error == asio::error::operation_aborted)
                return;
            if (!error)
                std::make_shared<Relay>(std::move(socket), context, serverPort)->start();
            accept();
        });
    }
};

LoopbackTlsFront::LoopbackTlsFront(std::uint16_t serverPort, const IssuedCertificate& certificate)
    : impl_(std::make_unique<Impl>())
{
    impl_->serverPort = serverPort;
    impl_->context.use_certificate_chain(asio::buffer(certificate.certificatePem));
    impl_->context.use_private_key(asio::buffer(certificate.privateKeyPem), ssl::context::pem);
    // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(loopback.protocol());
    impl_->acceptor.bind(loopback);
    impl_->acceptor.listen();
    impl_->accept();
    // run() returns once no work is left, so the first accept is queued before it. The thread uses
    // the bare Impl pointer, which stays valid because the destructor joins before impl_ is
    // released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

LoopbackTlsFront::~LoopbackTlsFront()
{
    // An accept is normally pending, so without the stop run() would not return and the join would
    // hang.
    impl_->io.stop();
    impl_->thread.join();
}

std::uint16_t LoopbackTlsFront::port() const
{
    return impl_->acceptor.local_endpoint().port();
}

std::u16string LoopbackTlsFront::baseUrl(const std::string& host) const
{
    const std::string url = "https://" + host + ":" + std::to_string(port());
    // Widens byte by byte, which is right for ASCII hosts only.
    return std::u16string(url.begin(), url.end());
}

}  // namespace ruvelta::test
