#include "platform/http_transport.h"

#include "platform/ascii_text.h"
#include "platform/detached_work.h"
#include "platform/proxy.h"
#include "platform/tls_channel.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace ruvelta {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::chrono::milliseconds kWaitSlice{30};
// Far within any server's wait for a request on a new connection, and far beyond the time between two records.
constexpr std::chrono::seconds kSpareLifetime{2};
constexpr std::size_t kHeaderLimit = 64 * 1024;
// Beyond the header block's own limit: a chunk-size line or trailers longer than this are no honest reply.
constexpr std::size_t kBufferedLimit = 2 * kHeaderLimit;
// Far more than any proxy's or server's error page, which is all that the body of a failure can be.
constexpr std::size_t kFailureBodyLimit = 64 * 1024;
constexpr int kStatusProxyLogin = 407;

// A completion context that never runs out of work, and so never stops: no wait has to restart it. One that runs out
// posts itself a wake-up on Windows, which costs two more calls into Wine's server at the end of every wait.
struct CompletionContext {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> neverIdle = asio::make_work_guard(io);
};

// Runs handlers until done is set; for an operation that was just cancelled, and so ends promptly.
void settle(asio::io_context& context, const bool& done)
{
    while (!done)
        context.run_one_for(kWaitSlice);
}

// Runs the asynchronous operations of an exchange in short slices, so the caller's wait callback gets its turn,
// and abandons an operation whose deadline passes.
class SlicedWait {
public:
    SlicedWait(asio::io_context& context, const WaitCallback& whileWaiting)
        : context_(context),
          whileWaiting_(whileWaiting),
          lastCall_(Clock::now())
    {}

    struct Outcome {
        error_code error;
        std::size_t bytes = 0;  // for reads and writes
    };

    // start(handler) begins one operation; cancel() makes a pending one give up. Returns the operation's outcome as
    // soon as its handler has run.
    template <typename Start, typename Cancel>
    Outcome run(Start start, Clock::time_point deadline, Cancel cancel, const char* timeoutMessage)
    {
        bool done = false;
        Outcome outcome;
        start([&done, &outcome](error_code error, auto&&... result) {
            outcome.error = error;
            if constexpr (sizeof...(result) == 1
                          && (std::is_same_v<std::decay_t<decltype(result)>, std::size_t> && ...))
                outcome.bytes = (result, ...);
            done = true;
        });
        until(done, deadline, cancel, timeoutMessage);
        return outcome;
    }

    // Runs handlers one at a time, so the wait never lasts to the end of a slice, until done is set by the handler of
    // an operation already started.
    template <typename Cancel>
    void until(const bool& done, Clock::time_point deadline, Cancel cancel, const char* timeoutMessage)
    {
        try {
            while (!done) {
                const auto now = Clock::now();
                if (now >= deadline)
                    throw TransportError(timeoutMessage);
                context_.run_one_for(std::min<Clock::duration>(kWaitSlice, deadline - now));
                letCallerWait();
            }
        } catch (...) {
            // The context outlives this wait, and the operation's handler refers to what its starter is about to
            // drop: it must have run before the wait ends.
            cancel();
            settle(context_, done);
            throw;
        }
    }

    // Gives the caller its turn, at most once a slice.
    void letCallerWait()
    {
        if (!whileWaiting_ || Clock::now() - lastCall_ < kWaitSlice)
            return;
        lastCall_ = Clock::now();
        whileWaiting_();
    }

private:
    asio::io_context& context_;
    const WaitCallback& whileWaiting_;
    Clock::time_point lastCall_;
};

// Where a connection goes first: the server itself, or the proxy in front of it.
struct Hop {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Hop&) const = default;
};

// A connection to a server, opened while the exchange before it waits for its reply.
struct SpareConnection {
    SpareConnection(asio::io_context& context, Hop hop, std::vector<tcp::endpoint> endpoints)
        : socket(context),
          hop(std::move(hop)),
          endpoints(std::move(endpoints))
    {}

    tcp::socket socket;
    Hop hop;
    std::vector<tcp::endpoint> endpoints;
    Clock::time_point opened = Clock::now();
    bool settled = false;  // its connect has ended, one way or the other
    error_code error;
};

void closeQuietly(tcp::socket& socket)
{
    error_code ignored;
    socket.close(ignored);
}

// True while the server has neither closed the connection nor sent anything on it: a connection opened ahead that a
// server dropped (a short idle limit, a restart, a cap on connections) is found out before the request goes out.
bool stillFresh(tcp::socket& socket)
{
    error_code error;
    socket.non_blocking(true, error);
    char byte = 0;
    if (!error)
        socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    error_code ignored;
    socket.non_blocking(false, ignored);
    return error == asio::error::would_block;
}

void closeSpare(asio::io_context& context, SpareConnection& spare)
{
    closeQuietly(spare.socket);
    settle(context, spare.settled);
}

TransportError failure(const std::string& what, const error_code& error)
{
    return TransportError(what + ": " + error.message());
}

// Keeps the headers in arrival order, as sent, and hands each piece of the body on as it comes. The body of a 2xx
// reply counts against the caller's cap; the body of any other is of use only to a log line or a support report, so
// it is read up to kFailureBodyLimit and the rest left unread (the reply is then cut short, and its connection is of
// no further use).
class ReplyParser : public http::basic_parser<false> {
public:
    ReplyParser(const BodySink& bodySink, const HttpLimits& limits)
        : bodySink_(bodySink),
          maxBodyBytes_(limits.maxBodyBytes)
    {
        header_limit(static_cast<std::uint32_t>(kHeaderLimit));
        // Which cap holds is only known once the status has arrived. (Beast compares a length with an empty limit as
        // with 0.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
        eager(true);
    }

    // For the reply to CONNECT: a 2xx has no body, the tunnel begins right after its header; a refusal is reported
    // as soon as its header has come, whatever follows. So the header is parsed on its own first.
    void forTunnel()
    {
        forTunnel_ = true;
        eager(false);
    }

    // Nothing more of this reply is read: it is complete, it ended at its header, or its body was cut short.
    bool finished() const { return is_done() || endedAtHeader_ || cutShort_; }
    // The connection can carry another request once this reply is finished.
    bool leavesConnectionUsable() const { return is_done() && keep_alive(); }

    const HttpReply& reply() const { return reply_; }
    HttpReply takeReply() { return std::move(reply_); }

    // A failure of the body sink, kept to be raised once parsing has stopped.
    void rethrowSinkFailure() const
    {
        if (sinkFailure_)
            std::rethrow_exception(sinkFailure_);
    }

private:
    bool success() const { return reply_.status / 100 == 2; }

    void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int, error_code&) override {}

    void on_response_impl(int code, boost::beast::string_view, int, error_code&) override { reply_.status = code; }

    void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
                       error_code&) override
    {
        reply_.headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
    }

    void on_header_impl(error_code& error) override
    {
        streamed_ = bodySink_ && success();
        const bool delimited = chunked() || content_length().has_value();
        // A proxy's 407 is read to its end so that a log-in may go on over its connection; one whose body runs to
        // the connection's close leaves nothing to go on with.
        const bool loginWithBody = reply_.status == kStatusProxyLogin && delimited;
        endedAtHeader_ = forTunnel_ ? !loginWithBody : reply_.status == kStatusProxyLogin && !delimited;
        if (success() && content_length().value_or(0) > maxBodyBytes_)
            error = http::error::body_limit;
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

    std::size_t on_body_impl(boost::beast::string_view body, error_code& error) override
    {
        consume(body, error);
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& error) override
    {
        consume(body, error);
        return body.size();
    }

    void on_finish_impl(error_code&) override {}

    void consume(boost::beast::string_view piece, error_code& error)
    {
        if (!success()) {
            const std::size_t room = kFailureBodyLimit - reply_.body.size();
            reply_.body.append(piece.data(), std::min(piece.size(), room));
            if (piece.size() > room) {
                cutShort_ = true;
                error = asio::error::operation_aborted;
            }
            return;
        }
        bodyBytes_ += piece.size();
        if (bodyBytes_ > maxBodyBytes_) {
            error = http::error::body_limit;
            return;
        }
        if (!streamed_) {
            reply_.body.append(piece.data(), piece.size());
            return;
        }
        try {
            bodySink_(std::string_view(piece.data(), piece.size()));
        } catch (...) {
            sinkFailure_ = std::current_exception();
            error = asio::error::operation_aborted;
        }
    }

    const BodySink& bodySink_;
    const std::size_t maxBodyBytes_;
    std::size_t bodyBytes_ = 0;
    bool forTunnel_ = false;
    bool streamed_ = false;
    bool endedAtHeader_ = false;
    bool cutShort_ = false;
    HttpReply reply_;
    std::exception_ptr sinkFailure_;
};

// The request line in absolute form, for a proxy, and the proxy's log-in after it when there is one.
std::string forProxy(const std::string& requestBytes, const HttpUrl& url, const std::string& authorization)
{
    const std::size_t methodEnd = requestBytes.find(' ');
    const std::size_t targetEnd = requestBytes.find(' ', methodEnd + 1);
    const std::size_t lineEnd = requestBytes.find("\r\n");
    std::string rewritten = requestBytes.substr(0, methodEnd + 1) + absoluteForm(url)
        + requestBytes.substr(targetEnd, lineEnd + 2 - targetEnd);
    if (!authorization.empty())
        rewritten += "Proxy-Authorization: " + authorization + "\r\n";
    return rewritten.append(requestBytes, lineEnd + 2);
}

std::vector<std::string> proxyChallenges(const HttpReply& reply)
{
    std::vector<std::string> challenges;
    for (const auto& [name, value] : reply.headers)
        if (equalsIgnoringCase(name, "Proxy-Authenticate"))
            challenges.push_back(value);
    return challenges;
}

// Rounds of a proxy log-in: Basic takes one, Negotiate and NTLM two; more means the proxy keeps asking.
constexpr int kMaxLoginRounds = 4;

// One exchange on a connection that carried nothing before (but a proxy's log-in), plain or TLS, directly or through
// a proxy. For https the same socket carries TLS (inside a CONNECT tunnel through a proxy): every byte still moves
// through the reads and writes here, so the time limits hold for the handshake and the session alike. With a spare
// series, the exchange takes the connection opened ahead for it, and opens the next one while it waits for its
// reply.
class Exchange {
public:
    // What the exchanges of one series keep between them: the addresses of the names they looked up, and the
    // connection opened for the next exchange. A single exchange has none of it.
    struct Series {
        HostAddressCache& knownHosts;
        std::unique_ptr<SpareConnection>& spare;
    };

    Exchange(asio::io_context& context, const HttpLimits& limits, const WaitCallback& whileWaiting,
             ProxyAccess* proxies, std::optional<Series> series = std::nullopt)
        : context_(context),
          limits_(limits),
          whileWaiting_(whileWaiting),
          wait_(context, whileWaiting),
          proxies_(proxies),
          series_(series),
          end_(Clock::now() + limits.connect + limits.reply)
    {}

    HttpReply perform(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink)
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

private:
    static constexpr const char* kConnectTimeout = "timed out connecting to the server";
    static constexpr const char* kReplyTimeout = "timed out waiting for the reply";

    using Prepare = std::function<void(Clock::time_point deadline)>;

    // The deadline of a step that may take limit, within the bound of the whole exchange: however many rounds a
    // proxy's log-in takes, the exchange as a whole ends within the connect and the reply limits together.
    Clock::time_point within(std::chrono::milliseconds limit) const { return std::min(Clock::now() + limit, end_); }

    // Connects to hop, readies the connection (TLS, a tunnel) and sends the request. A connection opened ahead that
    // turns out closed, or fails before a single byte of the request went out, is replaced by a new one; once any
    // byte went out the request is never sent again, as the server may have stored it.
    void open(const Hop& hop, const Prepare& prepare, const std::string& requestBytes)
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
            } catch (const ProxyLoginRefused&) {
                throw;
            } catch (const TransportError&) {
                if (!onSpare)
                    throw;
                replaceSpare();
                continue;
            }
            if (sendRequest(requestBytes))
                return;
            if (!onSpare)
                throw TransportError("the server closed the connection before the request");
            replaceSpare();
        }
    }

    // Drops the connection in hand, so the next round opens a new one.
    void restart()
    {
        closeQuietly(socket_);
        socket_ = tcp::socket(context_);
        tls_.reset();
        received_.clear();
        sessionClosed_ = false;
    }

    // True when the connection opened ahead was taken.
    bool connect(const Hop& hop, Clock::time_point deadline)
    {
        if (takeSpare(hop, deadline))
            return true;
        connectFresh(hop, deadline);
        return false;
    }

    void connectFresh(const Hop& hop, Clock::time_point deadline)
    {
        try {
            endpoints_ = lookUp(hop, deadline);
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
    bool takeSpare(const Hop& hop, Clock::time_point deadline)
    {
        if (!series_ || !series_->spare)
            return false;
        const std::unique_ptr<SpareConnection> spare = std::move(series_->spare);
        const bool fits = spare->hop == hop && Clock::now() - spare->opened < kSpareLifetime;
        if (fits)
            wait_.until(
                spare->settled, deadline, [&] { closeQuietly(spare->socket); }, kConnectTimeout);
        if (spare->error)
            series_->knownHosts.forget(spare->hop.host);
        if (!fits || spare->error || !stillFresh(spare->socket)) {
            closeSpare(context_, *spare);
            return false;
        }
        socket_ = std::move(spare->socket);
        endpoints_ = std::move(spare->endpoints);
        return true;
    }

    void connectSocket(const Hop& hop, Clock::time_point deadline)
    {
        const error_code connected = wait_
                                         .run([&](auto handler) { asio::async_connect(socket_, endpoints_, handler); },
                                              deadline, [this] { closeQuietly(socket_); }, kConnectTimeout)
                                         .error;
        if (connected)
            throw failure("cannot connect to " + hop.host, connected);
        // The address that took the connection is tried first from now on.
        error_code unknown;
        const tcp::endpoint peer = socket_.remote_endpoint(unknown);
        if (unknown)
            return;
        moveToFront(endpoints_, peer);
        if (series_)
            series_->knownHosts.tookConnection(hop.host, peer.address().to_string());
    }

    // The spare's connect runs while this exchange's reply is awaited; its handler only marks it settled. Only a
    // name whose addresses are still known gets one: a run of posts looks the name up again once they are old.
    void openNextConnection(const Hop& hop)
    {
        if (!series_)
            return;
        std::unique_ptr<SpareConnection>& slot = series_->spare;
        if (slot)
            closeSpare(context_, *slot);
        slot.reset();
        std::vector<tcp::endpoint> known = knownAddresses(hop);
        if (known.empty())
            return;
        auto spare = std::make_unique<SpareConnection>(context_, hop, std::move(known));
        SpareConnection& opening = *spare;
        asio::async_connect(opening.socket, opening.endpoints, [&opening](error_code error, const tcp::endpoint&) {
            opening.error = error;
            opening.settled = true;
        });
        slot = std::move(spare);
    }

    HttpReply awaitReply(const Hop& hop, const BodySink& bodySink)
    {
        openNextConnection(hop);
        return receive(bodySink);
    }

    // One step of a proxy's log-in, after its 407: the next try's answer. A try that must go on the connection in
    // hand does when the proxy kept it open; otherwise the connection is dropped and the next try goes on a new one,
    // a handshake bound to the old connection starting over.
    ProxyLogin::Answer nextLoginTry(ProxyLogin& login, const HttpReply& refusal, int round)
    {
        if (round == kMaxLoginRounds)
            throw ProxyLoginRefused("the proxy keeps asking for a log-in");
        const ProxyLogin::Answer answer = login.answer(proxyChallenges(refusal));
        if (answer.sameConnection && keptAlive_)
            return answer;
        return startOverOnNewConnection(login, answer);
    }

    ProxyLogin::Answer startOverOnNewConnection(ProxyLogin& login, const ProxyLogin::Answer& answer)
    {
        restart();
        return {answer.sameConnection ? login.opening() : answer.authorization, false};
    }

    // Plain http through a proxy: the request line names the whole URL, and a proxy that asks for a log-in gets it.
    // The proxy forwarded nothing when it answered 407, so the request may go again.
    HttpReply throughProxy(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink,
                           const Hop& proxy, ProxyLogin& login)
    {
        const Prepare nothing = [](Clock::time_point) {};
        open(proxy, nothing, forProxy(requestBytes, url, login.opening()));
        for (int round = 0;; ++round) {
            const HttpReply reply = awaitReply(proxy, bodySink);
            if (reply.status != kStatusProxyLogin)
                return reply;
            ProxyLogin::Answer next = nextLoginTry(login, reply, round);
            if (next.sameConnection) {
                if (sendRequest(forProxy(requestBytes, url, next.authorization)))
                    continue;
                next = startOverOnNewConnection(login, next);  // the proxy closed it after all
            }
            open(proxy, nothing, forProxy(requestBytes, url, next.authorization));
        }
    }

    // https through a proxy: a CONNECT tunnel to the server, then TLS with the server inside it.
    void tunnel(const HttpUrl& url, const Hop& proxy, ProxyLogin& login, Clock::time_point deadline)
    {
        const std::string authority = url.host + ":" + std::to_string(url.port);
        std::string authorization = login.opening();
        for (int round = 0;; ++round) {
            std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
            if (!authorization.empty())
                request += "Proxy-Authorization: " + authorization + "\r\n";
            write(request + "\r\n", deadline, kConnectTimeout);
            const HttpReply reply = readTunnelReply(deadline);
            if (reply.status / 100 == 2)
                break;
            if (reply.status != kStatusProxyLogin)
                throw TransportError("the proxy refused the tunnel with status " + std::to_string(reply.status));
            const ProxyLogin::Answer next = nextLoginTry(login, reply, round);
            authorization = next.authorization;
            if (!next.sameConnection)
                connectFresh(proxy, deadline);
        }
        secure(url, deadline);
    }

    // The proxy's answer to CONNECT: it ends at its header (the tunnel begins there, or the refusal is known), but
    // for a 407 with a body, which is read so that the log-in can go on over the same connection.
    HttpReply readTunnelReply(Clock::time_point deadline)
    {
        const BodySink noSink;  // the parser keeps a reference
        ReplyParser parser(noSink, limits_);
        parser.forTunnel();
        parse(parser, received_, deadline, /*secured=*/false);
        keptAlive_ = parser.leavesConnectionUsable();
        return parser.takeReply();
    }

    void secure(const HttpUrl& url, Clock::time_point deadline)
    {
        if (url.secure)
            shakeHands(url.host, deadline);
    }

    // True when the request went out; false when nothing of it did (the connection was already closed).
    bool sendRequest(const std::string& requestBytes)
    {
        std::string sealed;
        if (tls_)
            tls_->seal(requestBytes, sealed);
        const std::string& bytes = tls_ ? sealed : requestBytes;
        const auto [error, sent] =
            wait_.run([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); },
                      within(limits_.reply), [this] { closeQuietly(socket_); }, "timed out sending the request");
        if (!error)
            return true;
        if (sent == 0)
            return false;
        throw failure("cannot send to the server", error);
    }

    HttpReply receive(const BodySink& bodySink)
    {
        const auto deadline = within(limits_.reply);
        std::string unparsed;
        std::optional<ReplyParser> parser;
        do {
            parser.emplace(bodySink, limits_);
            parse(*parser, unparsed, deadline, tls_.has_value());
        } while (parser->reply().status == 100);
        keptAlive_ = parser->leavesConnectionUsable() && unparsed.empty();
        return parser->takeReply();
    }

    // Addresses for hop without asking the name service: a numeric address, or what the cache still knows.
    std::vector<tcp::endpoint> knownAddresses(const Hop& hop) const
    {
        error_code notNumeric;
        const auto address = asio::ip::make_address(hop.host, notNumeric);
        if (!notNumeric)
            return {tcp::endpoint(address, hop.port)};
        std::vector<tcp::endpoint> known;
        if (series_)
            for (const std::string& text : series_->knownHosts.find(hop.host))
                known.emplace_back(asio::ip::make_address(text), hop.port);
        return known;
    }

    // The system's name lookup cannot be interrupted, so it runs on a thread of its own that is left to finish by
    // itself once the limit passes: a silent name server never holds the caller (and the window) beyond the connect
    // limit.
    std::vector<tcp::endpoint> lookUp(const Hop& hop, Clock::time_point deadline)
    {
        if (std::vector<tcp::endpoint> known = knownAddresses(hop); !known.empty())
            return known;

        const auto lookUpName = [host = hop.host, port = std::to_string(hop.port)] {
            asio::io_context context;
            std::vector<tcp::endpoint> endpoints;
            for (const auto& entry : tcp::resolver(context).resolve(host, port, tcp::resolver::numeric_service))
                endpoints.push_back(entry.endpoint());
            return endpoints;
        };
        std::vector<tcp::endpoint> endpoints;
        try {
            std::optional<std::vector<tcp::endpoint>> found =
                awaitDetached(lookUpName, deadline, [this] { wait_.letCallerWait(); });
            if (!found)
                throw TransportError("timed out looking up the server's name");
            endpoints = std::move(*found);
        } catch (const boost::system::system_error& error) {
            throw failure("cannot find server " + hop.host, error.code());
        }
        if (series_) {
            std::vector<std::string> addresses;
            for (const tcp::endpoint& endpoint : endpoints)
                addresses.push_back(endpoint.address().to_string());
            series_->knownHosts.remember(hop.host, std::move(addresses));
        }
        return endpoints;
    }

    // Within the connect limit, so a server that stalls mid-handshake is given up like one that never accepts.
    void shakeHands(const std::string& host, Clock::time_point deadline)
    {
        tls_.emplace(host);
        std::string toSend;
        while (!tls_->handshake(received_, toSend)) {
            write(std::exchange(toSend, {}), deadline, kConnectTimeout);
            if (!readRaw(received_, deadline, kConnectTimeout))
                throw TransportError("the server closed the connection during the TLS handshake");
        }
        write(toSend, deadline, kConnectTimeout);
    }

    void write(const std::string& bytes, Clock::time_point deadline, const char* timeoutMessage)
    {
        if (bytes.empty())
            return;
        const error_code sent =
            wait_
                .run([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); }, deadline,
                     [this] { closeQuietly(socket_); }, timeoutMessage)
                .error;
        if (sent)
            throw failure("cannot send to the server", sent);
    }

    // Appends what the socket has; false at the end of the stream.
    bool readRaw(std::string& into, Clock::time_point deadline, const char* timeoutMessage)
    {
        std::array<char, 16384> chunk{};
        const auto [error, count] =
            wait_.run([&](auto handler) { socket_.async_read_some(asio::buffer(chunk), handler); }, deadline,
                      [this] { closeQuietly(socket_); }, timeoutMessage);
        into.append(chunk.data(), count);
        if (error == asio::error::eof)
            return false;
        if (error)
            throw failure("cannot read the reply", error);
        return true;
    }

    // Appends at least one byte of the reply; false at its end. Over TLS the end is the server's close of the session:
    // a connection that merely stops could be cut short by anyone on the way.
    bool readReply(std::string& into, Clock::time_point deadline, bool secured)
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
                throw TransportError("the connection ended without the server closing the TLS session");
        }
    }

    // Every part of the reply that waits in unparsed (the header block, a chunk-size line, the trailers) is bounded:
    // the parser takes body bytes as they come, so only those parts can pile up.
    void parse(ReplyParser& parser, std::string& unparsed, Clock::time_point deadline, bool secured)
    {
        while (!parser.finished()) {
            error_code error;
            if (!unparsed.empty()) {
                const std::size_t used = parser.put(asio::buffer(unparsed), error);
                unparsed.erase(0, used);
                parser.rethrowSinkFailure();
                if (parser.finished())
                    return;
                if (error && error != http::error::need_more)
                    throw parseFailure(error);
                if (!error && used > 0)
                    continue;
                if (unparsed.size() > kBufferedLimit)
                    throw TransportError("a part of the reply is longer than allowed");
            }
            if (!readReply(unparsed, deadline, secured)) {
                if (!parser.got_some())
                    throw TransportError("the server closed the connection without a reply");
                parser.put_eof(error);
                if (error)
                    throw parseFailure(error);
            }
        }
    }

    static TransportError parseFailure(const error_code& error)
    {
        if (error == http::error::body_limit)
            return TransportError("the reply is larger than allowed");
        return failure("cannot read the reply", error);
    }

    asio::io_context& context_;
    const HttpLimits& limits_;
    const WaitCallback& whileWaiting_;
    SlicedWait wait_;
    ProxyAccess* proxies_;
    std::optional<Series> series_;
    tcp::socket socket_{context_};
    std::vector<tcp::endpoint> endpoints_;
    std::optional<TlsChannel> tls_;
    std::string received_;  // from the socket, not yet through TLS (or, before a tunnel is up, not yet parsed)
    bool sessionClosed_ = false;
    bool keptAlive_ = false;       // the last reply left the connection open for another request
    const Clock::time_point end_;  // of the whole exchange
};

}  // namespace

const std::string* HttpReply::header(std::string_view name) const
{
    // The pointer leads into headers and holds only until that vector changes or the reply goes.
    for (const auto& [field, value] : headers)
        if (equalsIgnoringCase(field, name))
            return &value;
    return nullptr;
}

HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting, const BodySink& bodySink, ProxyAccess* proxies)
{
    CompletionContext context;
    return Exchange(context.io, limits, whileWaiting, proxies).perform(url, requestBytes, bodySink);
}

struct HttpConnections::State {
    explicit State(ProxyAccess* proxies) : proxies(proxies) {}
    ProxyAccess* proxies;
    CompletionContext context;
    HostAddressCache knownHosts;
    // Declared after context, so it is destroyed first, while the context still exists.
    std::unique_ptr<SpareConnection> spare;
};

HttpConnections::HttpConnections(ProxyAccess* proxies) : state_(std::make_unique<State>(proxies))
{}

HttpConnections::~HttpConnections()
{
    closeIdleConnection();
}

HttpReply HttpConnections::exchange(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                                    const WaitCallback& whileWaiting, const BodySink& bodySink)
{
    const Exchange::Series series{state_->knownHosts, state_->spare};
    return Exchange(state_->context.io, limits, whileWaiting, state_->proxies, series)
        .perform(url, requestBytes, bodySink);
}

void HttpConnections::closeIdleConnection()
{
    if (const std::unique_ptr<SpareConnection> spare = std::move(state_->spare))
        closeSpare(state_->context.io, *spare);
}

HostAddressCache& HttpConnections::knownHosts()
{
    return state_->knownHosts;
}

}  // namespace ruvelta
