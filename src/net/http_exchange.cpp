#include "net/http_exchange.h"

#include "net/proxy.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace ruvelta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

TransportError failure(TransportFailure kind, const std::string& what, const error_code& error)
{
    return TransportError(kind, what + ": " + error.message());
}

}  // namespace

HttpExchange::HttpExchange(asio::io_context& context, const HttpLimits& limits, const WaitCallback& whileWaiting,
                           ProxyAccess* proxies, std::optional<Series> series)
    : context_(context),
      limits_(limits),
      whileWaiting_(whileWaiting),
      wait_(context, whileWaiting),
      proxies_(proxies),
      series_(series),
      end_(Clock::now() + limits.connect + limits.reply)
{}

HttpReply HttpExchange::perform(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink)
{
    const ProxyChoice choice = proxies_ ? proxies_->choiceFor(url, whileWaiting_) : ProxyChoice{};
    if (!choice.server) {
        const Hop server{url.host, url.port};
        open(
            server, [&](Clock::time_point deadline) { secure(url, deadline); }, requestBytes);
        return awaitReply(server, bodySink);
    }
    const Hop proxy{choice.server->host, choice.server->port};
    ProxyLogin& login = proxies_->loginFor(choice);
    if (url.secure) {
        open(
            proxy, [&](Clock::time_point deadline) { tunnel(url, proxy, login, deadline); }, requestBytes);
        return awaitReply(proxy, bodySink);
    }
    return throughProxy(url, requestBytes, bodySink, proxy, login);
}

// Connects to hop, readies the connection (TLS, a tunnel) and sends the request. A connection opened ahead that
// turns out closed, or fails before a single byte of the request went out, is replaced by a new one; once any
// byte went out the request is never sent again, as the server may have stored it.
void HttpExchange::open(const Hop& hop, const Prepare& prepare, const std::string& requestBytes)
{
    const auto deadline = within(limits_.connect);
    bool onSpare = connect(hop, deadline);
    const auto replaceSpare = [&] {
        restart();
        onSpare = false;
        connectFresh(hop, deadline);
    };
    for (;;) {
        try {
            prepare(deadline);
        } catch (const TransportError& failure) {
            if (!onSpare || failure.kind() == TransportFailure::proxyRefusedLogin)
                throw;
            replaceSpare();
            continue;
        }
        if (sendRequest(requestBytes))
            return;
        if (!onSpare)
            throw TransportError(TransportFailure::connection, "the server closed the connection before the request");
        replaceSpare();
    }
}

// Drops the connection in hand, so the next round opens a new one.
void HttpExchange::restart()
{
    closeQuietly(socket_);
    socket_ = tcp::socket(context_);
    tls_.reset();
    received_.clear();
    sessionClosed_ = false;
}

// True when the connection opened ahead was taken.
bool HttpExchange::connect(const Hop& hop, Clock::time_point deadline)
{
    if (takeSpare(hop, deadline))
        return true;
    connectFresh(hop, deadline);
    return false;
}

void HttpExchange::connectFresh(const Hop& hop, Clock::time_point deadline)
{
    try {
        endpoints_ = lookUpHost(
            hop, deadline, [this] { wait_.letCallerWait(); }, knownHosts());
        connectSocket(hop, deadline);
    } catch (const TransportError&) {
        // The server may have moved: the next exchange looks its name up again.
        if (series_)
            series_->knownHosts.forget(hop.host);
        throw;
    }
}

// True when the connection opened ahead goes to hop, is recent, could be made and is still open; any other is
// closed.
bool HttpExchange::takeSpare(const Hop& hop, Clock::time_point deadline)
{
    if (!series_ || !series_->spare)
        return false;
    const std::unique_ptr<SpareConnection> spare = std::move(series_->spare);
    const bool fits = spare->hop == hop && Clock::now() - spare->opened < kSpareLifetime;
    SpareState state = SpareState::closed;  // one that does not fit is dropped like one the server closed
    if (fits)
        state = spare->error ? SpareState::failed : awaitConnected(spare->socket, deadline);
    // The server may have moved: the next exchange looks its name up again.
    if (state == SpareState::failed)
        series_->knownHosts.forget(hop.host);
    if (state != SpareState::open) {
        closeQuietly(spare->socket);
        return false;
    }
    socket_ = std::move(spare->socket);
    endpoints_ = std::move(spare->endpoints);
    return true;
}

// The connect ran while the exchange before waited for its reply, and has nearly always ended; a slow one is waited
// for within the connect limit, in slices, so the caller gets its turn.
SpareState HttpExchange::awaitConnected(tcp::socket& socket, Clock::time_point deadline)
{
    using std::chrono::milliseconds;
    for (milliseconds wait{0};; wait = kWaitSlice) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (const SpareState state = spareState(socket, std::clamp(left, milliseconds{0}, wait));
            state != SpareState::connecting)
            return state;
        if (Clock::now() >= deadline)
            throw TransportError(TransportFailure::timeLimit, kConnectTimeout);
        wait_.letCallerWait();
    }
}

void HttpExchange::connectSocket(const Hop& hop, Clock::time_point deadline)
{
    const error_code connected = wait_
                                     .run([&](auto handler) { asio::async_connect(socket_, endpoints_, handler); },
                                          deadline, [this] { closeQuietly(socket_); }, kConnectTimeout)
                                     .error;
    if (connected)
        throw failure(TransportFailure::connection, "cannot connect to " + hop.host, connected);
    sendWithoutWaiting(socket_);
    // The address that took the connection is tried first from now on.
    error_code unknown;
    const tcp::endpoint peer = socket_.remote_endpoint(unknown);
    if (unknown)
        return;
    moveToFront(endpoints_, peer);
    if (series_)
        series_->knownHosts.tookConnection(hop.host, peer.address().to_string());
}

// The spare's connect runs while this exchange's reply is awaited. Only a name whose addresses are still known gets
// one: a run of posts looks the name up again once they are old.
void HttpExchange::openNextConnection(const Hop& hop)
{
    if (!series_)
        return;
    std::unique_ptr<SpareConnection>& slot = series_->spare;
    if (slot)
        closeQuietly(slot->socket);
    slot.reset();
    std::vector<tcp::endpoint> known = knownAddresses(hop, knownHosts());
    if (known.empty())
        return;
    slot = openSpareConnection(context_, hop, std::move(known));
}

HttpReply HttpExchange::awaitReply(const Hop& hop, const BodySink& bodySink)
{
    openNextConnection(hop);
    return receive(bodySink);
}

void HttpExchange::secure(const HttpUrl& url, Clock::time_point deadline)
{
    if (url.secure)
        shakeHands(url.host, deadline);
}

// True when the request went out; false when nothing of it did (the connection was already closed).
bool HttpExchange::sendRequest(const std::string& requestBytes)
{
    std::string sealed;
    if (tls_)
        tls_->seal(requestBytes, sealed);
    const std::string& bytes = tls_ ? sealed : requestBytes;
    // A request goes out in one call when the socket's buffer has room for it, as it has for most: a wait for the
    // write's completion would cost another call into Wine's server. Only what is left waits.
    error_code error;
    std::size_t sent = socket_.non_blocking() ? socket_.send(asio::buffer(bytes), 0, error) : 0;
    if (error == asio::error::would_block)
        error = {};
    if (!error && sent < bytes.size()) {
        const auto rest = wait_.run(
            [&](auto handler) {
                asio::async_write(socket_, asio::buffer(bytes.data() + sent, bytes.size() - sent), handler);
            },
            within(limits_.reply), [this] { closeQuietly(socket_); }, "timed out sending the request");
        error = rest.error;
        sent += rest.bytes;
    }
    if (!error)
        return true;
    if (sent == 0)
        return false;
    throw failure(TransportFailure::connection, "cannot send to the server", error);
}

HttpReply HttpExchange::receive(const BodySink& bodySink)
{
    ReceivedReply received = receiveReply(bodySink, limits_, replyReader(within(limits_.reply), tls_.has_value()));
    keptAlive_ = received.leavesConnectionUsable;
    return std::move(received.reply);
}

// Within the connect limit, so a server that stalls mid-handshake is given up like one that never accepts.
void HttpExchange::shakeHands(const std::string& host, Clock::time_point deadline)
{
    tls_.emplace(host);
    std::string toSend;
    while (!tls_->handshake(received_, toSend)) {
        write(std::exchange(toSend, {}), deadline, kConnectTimeout);
        if (!readRaw(received_, deadline, kConnectTimeout))
            throw TransportError(TransportFailure::tls, "the server closed the connection during the TLS handshake");
    }
    write(toSend, deadline, kConnectTimeout);
}

void HttpExchange::write(const std::string& bytes, Clock::time_point deadline, const char* timeoutMessage)
{
    if (bytes.empty())
        return;
    const error_code sent = wait_
                                .run([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); },
                                     deadline, [this] { closeQuietly(socket_); }, timeoutMessage)
                                .error;
    if (sent)
        throw failure(TransportFailure::connection, "cannot send to the server", sent);
}

// Appends what the socket has; false at the end of the stream.
bool HttpExchange::readRaw(std::string& into, Clock::time_point deadline, const char* timeoutMessage)
{
    std::array<char, 16384> chunk{};
    const auto [error, count] = wait_.run([&](auto handler) { socket_.async_read_some(asio::buffer(chunk), handler); },
                                          deadline, [this] { closeQuietly(socket_); }, timeoutMessage);
    into.append(chunk.data(), count);
    if (error == asio::error::eof)
        return false;
    if (error)
        throw failure(TransportFailure::connection, "cannot read the reply", error);
    return true;
}

// Appends at least one byte of the reply; false at its end. Over TLS the end is the server's close of the session:
// a connection that merely stops could be cut short by anyone on the way.
bool HttpExchange::readReply(std::string& into, Clock::time_point deadline, bool secured)
{
    if (!secured)
        return readRaw(into, deadline, kReplyTimeout);
    for (;;) {
        const std::size_t before = into.size();
        if (!sessionClosed_)
            sessionClosed_ = !tls_->open(received_, into);
        if (into.size() > before)
            return true;
        if (sessionClosed_)
            return false;
        if (!readRaw(received_, deadline, kReplyTimeout))
            throw TransportError(TransportFailure::tls,
                                 "the connection ended without the server closing the TLS session");
    }
}

ReadMore HttpExchange::replyReader(Clock::time_point deadline, bool secured)
{
    return [this, deadline, secured](std::string& into) { return readReply(into, deadline, secured); };
}

}  // namespace ruvelta
