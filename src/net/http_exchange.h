#pragma once
// One HTTP exchange as the transport performs it: the connection (taken from the one opened ahead, or new), TLS,
// a proxy and its log-in rounds, the request and the reply, all within the exchange's time limits.

#include "net/http_reply_parser.h"
#include "net/http_transport.h"
#include "net/proxy_login.h"
#include "net/sliced_wait.h"
#include "net/spare_connection.h"
#include "net/tls_channel.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ruvelta {

class ProxyAccess;

// One exchange on a connection that carried nothing before (but a proxy's log-in), plain or TLS, directly or through
// a proxy. For https the same socket carries TLS (inside a CONNECT tunnel through a proxy): every byte still moves
// through the reads and writes here, so the time limits hold for the handshake and the session alike. With a spare
// series, the exchange takes the connection opened ahead for it, and opens the next one while it waits for its
// reply.
class HttpExchange {
public:
    using Clock = std::chrono::steady_clock;

    // What the exchanges of one series keep between them: the addresses of the names they looked up, and the
    // connection opened for the next exchange. A single exchange has none of it.
    struct Series {
        HostAddressCache& knownHosts;
        std::unique_ptr<SpareConnection>& spare;
    };

    HttpExchange(boost::asio::io_context& context, const HttpLimits& limits, const WaitCallback& whileWaiting,
                 ProxyAccess* proxies, std::optional<Series> series = std::nullopt);

    HttpReply perform(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink);

private:
    static constexpr const char* kConnectTimeout = "timed out connecting to the server";
    static constexpr const char* kReplyTimeout = "timed out waiting for the reply";

    using Prepare = std::function<void(Clock::time_point deadline)>;

    // The deadline of a step that may take limit, within the bound of the whole exchange: however many rounds a
    // proxy's log-in takes, the exchange as a whole ends within the connect and the reply limits together.
    Clock::time_point within(std::chrono::milliseconds limit) const { return std::min(Clock::now() + limit, end_); }

    // The connection (http_exchange.cpp).
    void open(const Hop& hop, const Prepare& prepare, const std::string& requestBytes);
    void restart();
    bool connect(const Hop& hop, Clock::time_point deadline);
    void connectFresh(const Hop& hop, Clock::time_point deadline);
    bool takeSpare(const Hop& hop, Clock::time_point deadline);
    SpareState awaitConnected(boost::asio::ip::tcp::socket& socket, Clock::time_point deadline);
    void connectSocket(const Hop& hop, Clock::time_point deadline);
    void openNextConnection(const Hop& hop);
    HostAddressCache* knownHosts() const { return series_ ? &series_->knownHosts : nullptr; }

    // Bytes in and out (http_exchange.cpp).
    HttpReply awaitReply(const Hop& hop, const BodySink& bodySink);
    void secure(const HttpUrl& url, Clock::time_point deadline);
    bool sendRequest(const std::string& requestBytes);
    HttpReply receive(const BodySink& bodySink);
    void shakeHands(const std::string& host, Clock::time_point deadline);
    void write(const std::string& bytes, Clock::time_point deadline, const char* timeoutMessage);
    bool readRaw(std::string& into, Clock::time_point deadline, const char* timeoutMessage);
    bool readReply(std::string& into, Clock::time_point deadline, bool secured);
    ReadMore replyReader(Clock::time_point deadline, bool secured);

    // A proxy's log-in rounds (proxy_login_rounds.cpp).
    ProxyLogin::Answer nextLoginTry(ProxyLogin& login, const HttpReply& refusal, int round);
    ProxyLogin::Answer startOverOnNewConnection(ProxyLogin& login, const ProxyLogin::Answer& answer);
    HttpReply throughProxy(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink,
                           const Hop& proxy, ProxyLogin& login);
    void tunnel(const HttpUrl& url, const Hop& proxy, ProxyLogin& login, Clock::time_point deadline);
    HttpReply readTunnelReply(Clock::time_point deadline);

    boost::asio::io_context& context_;
    const HttpLimits& limits_;
    const WaitCallback& whileWaiting_;
    SlicedWait wait_;
    ProxyAccess* proxies_;
    std::optional<Series> series_;
    boost::asio::ip::tcp::socket socket_{context_};
    std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
    std::optional<TlsChannel> tls_;
    std::string received_;  // from the socket, not yet through TLS (or, before a tunnel is up, not yet parsed)
    bool sessionClosed_ = false;
    bool keptAlive_ = false;       // the last reply left the connection open for another request
    const Clock::time_point end_;  // of the whole exchange
};

}  // namespace ruvelta
