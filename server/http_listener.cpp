#include "http_listener.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ruvelta::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string_view toStd(beast::string_view text)
{
    return {text.data(), text.size()};
}

bool isHttpParseError(const beast::error_code& ec)
{
    return ec.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

Session::~Session() = default;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection, plain (Stream is beast::tcp_stream) or TLS: one request, one reply, then a graceful close. It
// counts against the listener's cap from its acceptance until its socket is closed.
template <typename Stream>
class StreamSession : public Session, public std::enable_shared_from_this<StreamSession<Stream>> {
    static constexpr bool tls = std::is_same_v<Stream, TlsStream>;
    using std::enable_shared_from_this<StreamSession<Stream>>::shared_from_this;

public:
    template <typename... TlsContext>
    StreamSession(tcp::socket socket, HttpListener& listener, TlsContext&... context)
        : stream_(std::move(socket), context...),
          handler_(listener.handler_),
          log_(listener.log_),
          limits_(listener.limits_),
          listener_(&listener),
          place_(listener.openSessions_.insert(listener.openSessions_.end(), this))
    {
        parser_.body_limit(limits_.maxBodyBytes);
        parser_.header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
    }
    ~StreamSession() override { leaveListener(); }

    // Still sending its request, or only being read out after its reply: closing it loses nothing.
    bool evictable() const override { return phase_ != Phase::answering; }

    void close() override
    {
        leaveListener();
        beast::error_code ignored;
        connection().socket().close(ignored);
    }

    // The TLS handshake counts within the time for the request.
    void start()
    {
        connection().expires_after(limits_.requestTime);
        if constexpr (tls) {
            stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->close();
                self->readHeader();
            });
        } else {
            readHeader();
        }
    }

private:
    beast::tcp_stream& connection() { return beast::get_lowest_layer(stream_); }

    void readHeader()
    {
        http::async_read_header(stream_, buffer_, parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec)
    {
        if (ec)
            return onReadFailed(ec);
        const auto& request = parser_.get();
        if (request.version() >= 11 && beast::iequals(request[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(stream_, *interim,
                              [self = shared_from_this(), interim](beast::error_code writeEc, std::size_t) {
                                  if (writeEc)
                                      return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec)
    {
        if (ec)
            return onReadFailed(ec);
        const auto& request = parser_.get();
        const IncomingRequest incoming{toStd(request.method_string()), toStd(request.target()),
                                       toStd(request[http::field::content_type]), request.body()};
        send(handler_.handle(incoming));
    }

    void onReadFailed(beast::error_code ec)
    {
        if (ec == http::error::body_limit)
            return send(plain(413, "the request is larger than the server accepts"));
        if (ec == http::error::header_limit)
            return send(plain(431, "the request's header is larger than the server accepts"));
        if (isHttpParseError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message)
            return send(plain(400, "malformed HTTP request"));
        close();  // the client went away or took too long: nobody to answer
    }

    static Reply plain(unsigned status, const char* message)
    {
        return {status, "text/plain; charset=utf-8", std::string(message) + "\n", {}, {}};
    }

    void send(Reply reply)
    {
        phase_ = Phase::answering;
        logRequest(reply.status);
        undoIfUnsent_ = std::move(reply.undoIfUnsent);
        response_.result(reply.status);
        response_.version(11);
        response_.set(http::field::server, "ruvelta-server");
        response_.set(http::field::content_type, reply.contentType);
        // Receipts must never come from a cache: a cached copy would repeat old ones and hide new ones.
        response_.set(http::field::cache_control, "no-store, no-cache");
        response_.set(http::field::pragma, "no-cache");
        if (!reply.allow.empty())
            response_.set(http::field::allow, reply.allow);
        response_.keep_alive(false);
        response_.body() = std::move(reply.body);
        response_.prepare_payload();
        connection().expires_after(limits_.requestTime);
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onSent(ec); });
    }

    void onSent(beast::error_code ec)
    {
        if (ec && undoIfUnsent_) {
            try {
                undoIfUnsent_();
            } catch (const std::exception& failure) {
                log_ << "could not undo after a lost reply: " << failure.what() << std::endl;
            }
        }
        if (ec)
            return close();
        phase_ = Phase::lingering;
        connection().expires_after(limits_.lingerTime);
        if constexpr (tls) {
            // The TLS close tells the client that the reply is complete; waiting for the client's own close also
            // reads out whatever it still sends.
            stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
        } else {
            // Read whatever the client still sends (the rest of a refused body), so that closing does not reset the
            // connection before the client has read the reply.
            beast::error_code ignored;
            connection().socket().shutdown(tcp::socket::shutdown_send, ignored);
            linger();
        }
    }

    void linger()
    {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            self->linger();
        });
    }

    void leaveListener()
    {
        if (listener_)
            listener_->openSessions_.erase(place_);
        listener_ = nullptr;
    }

    void logRequest(unsigned status)
    {
        // The target's query holds the company key: only the path is logged.
        std::string_view method = "-", path = "-";
        if (parser_.is_header_done()) {
            const std::string_view target = toStd(parser_.get().target());
            path = target.substr(0, target.find('?'));
            method = toStd(parser_.get().method_string());
        }
        log_ << method << ' ' << path << ' ' << status << std::endl;
    }

    Stream stream_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> response_;
    std::function<void()> undoIfUnsent_;
    std::array<char, 16 * 1024> scratch_{};
    RequestHandler& handler_;
    std::ostream& log_;
    const ListenerLimits& limits_;
    enum class Phase { reading, answering, lingering } phase_ = Phase::reading;
    HttpListener* listener_;  // null once the socket is closed
    HttpListener::OpenSessions::iterator place_;
};

std::size_t connectionsWithinOpenFileLimit()
{
    // Standard streams, the acceptor, the event loop's own descriptors, the database and its journal files, and
    // the one connection accepted only to be refused.
    constexpr rlim_t reserved = 32;
    constexpr std::size_t most = 4096;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most;
    if (limit.rlim_cur <= reserved)
        return 1;
    return std::min<std::size_t>(most, limit.rlim_cur - reserved);
}

HttpListener::HttpListener(asio::io_context& io, const tcp::endpoint& endpoint, RequestHandler& handler,
                           std::ostream& log, ListenerLimits limits, asio::ssl::context* tls)
    : acceptor_(io, endpoint),
      retryTimer_(io),
      handler_(handler),
      log_(log),
      limits_(limits),
      tls_(tls)
{}

HttpListener::~HttpListener()
{
    // Sessions may outlive the listener inside the io_context's pending work: none may point back at it.
    while (!openSessions_.empty())
        openSessions_.front()->close();
}

bool HttpListener::makeRoom()
{
    if (openSessions_.size() < limits_.maxConnections) {
        capReported_ = false;
        return true;
    }
    if (!std::exchange(capReported_, true))
        log_ << "connection limit of " << limits_.maxConnections
             << " reached: the oldest connections still sending their requests make room for new ones" << std::endl;
    const auto idle = std::find_if(openSessions_.begin(), openSessions_.end(),
                                   [](const Session* session) { return session->evictable(); });
    if (idle == openSessions_.end())
        return false;
    (*idle)->close();
    return true;
}

void HttpListener::accept()
{
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            // A refused connection is closed at once as the socket goes out of scope: a reply could wait on a
            // client that does not read, and every descriptor counts here.
            if (makeRoom()) {
                if (tls_)
                    std::make_shared<StreamSession<TlsStream>>(std::move(socket), *this, *tls_)->start();
                else
                    std::make_shared<StreamSession<beast::tcp_stream>>(std::move(socket), *this)->start();
            }
            return accept();
        }
        // Out of descriptors or the like: try again shortly rather than spinning.
        log_ << "cannot accept a connection: " << ec.message() << std::endl;
        retryTimer_.expires_after(std::chrono::milliseconds(200));
        retryTimer_.async_wait([this](beast::error_code waitEc) {
            if (!waitEc)
                accept();
        });
    });
}

}  // namespace ruvelta::server
