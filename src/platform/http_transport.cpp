#include "platform/http_transport.h"

#include "platform/text_codec.h"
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
#include <future>
#include <optional>
#include <thread>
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

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHostCharacter(char16_t c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u'.' || c == u'_';
}

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char16_t expected, char16_t c) {
        return expected == (c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    });
}

std::uint16_t parsePort(std::u16string_view digits)
{
    if (digits.empty() || digits.size() > 5)
        throw TransportError("URL names an invalid port");
    unsigned value = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            throw TransportError("URL names an invalid port");
        value = value * 10 + (c - u'0');
    }
    if (value == 0 || value > 65535)
        throw TransportError("URL names an invalid port");
    return static_cast<std::uint16_t>(value);
}

// Path and query as they go on the request line: bytes beyond ASCII as %XX of their UTF-8.
std::string requestTarget(std::u16string_view pathAndQuery)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target = pathAndQuery.empty() || pathAndQuery.front() != u'/' ? "/" : "";
    for (const char byte : toUtf8(pathAndQuery)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            target.push_back(byte);
        } else {
            target.push_back('%');
            target.push_back(kHex[value >> 4]);
            target.push_back(kHex[value & 0x0F]);
        }
    }
    return target;
}

// A completion context that never runs out of work, and so never stops: no wait has to restart it. One that runs out
// posts itself a wake-up on Windows, which costs two more calls into Wine's server at the end of every wait.
struct CompletionContext {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> neverIdle = asio::make_work_guard(io);
};

template <typename T>
void moveToFront(std::vector<T>& items, const T& item)
{
    const auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end())
        std::rotate(items.begin(), found, found + 1);
}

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
        : context_(context), whileWaiting_(whileWaiting), lastCall_(Clock::now())
    {
    }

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
            if constexpr (sizeof...(result) == 1 && (std::is_same_v<std::decay_t<decltype(result)>, std::size_t> && ...))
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

// A connection to a server, opened while the exchange before it waits for its reply.
struct SpareConnection {
    SpareConnection(asio::io_context& context, const HttpUrl& url, std::vector<tcp::endpoint> endpoints)
        : socket(context), host(url.host), port(url.port), endpoints(std::move(endpoints))
    {
    }

    tcp::socket socket;
    std::string host;
    std::uint16_t port;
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

void closeSpare(asio::io_context& context, SpareConnection& spare)
{
    closeQuietly(spare.socket);
    settle(context, spare.settled);
}

TransportError failure(const std::string& what, const error_code& error)
{
    return TransportError(what + ": " + error.message());
}

// Keeps the headers in arrival order, as sent, and hands each piece of the body on as it comes.
class ReplyParser : public http::basic_parser<false> {
public:
    ReplyParser(const BodySink& bodySink, const HttpLimits& limits) : bodySink_(bodySink)
    {
        header_limit(static_cast<std::uint32_t>(kHeaderLimit));
        body_limit(limits.maxBodyBytes);
        eager(true);
    }

    const HttpReply& reply() const { return reply_; }
    HttpReply takeReply() { return std::move(reply_); }

    // A failure of the body sink, kept to be raised once parsing has stopped.
    void rethrowSinkFailure() const
    {
        if (sinkFailure_)
            std::rethrow_exception(sinkFailure_);
    }

private:
    void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int, error_code&) override {}

    void on_response_impl(int code, boost::beast::string_view, int, error_code&) override { reply_.status = code; }

    void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value, error_code&) override
    {
        reply_.headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
    }

    void on_header_impl(error_code&) override { streamed_ = bodySink_ && reply_.status / 100 == 2; }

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
    bool streamed_ = false;
    HttpReply reply_;
    std::exception_ptr sinkFailure_;
};

// One connection and one exchange on it. For https the same socket carries TLS: every byte still moves through
// the reads and writes here, so the time limits hold for the handshake and the session alike. With a spare slot, the
// exchange takes the connection opened ahead for it, and opens the next one while it waits for its reply.
class Exchange {
public:
    Exchange(asio::io_context& context, const HttpLimits& limits, const WaitCallback& whileWaiting,
             HostAddressCache* knownHosts = nullptr, std::unique_ptr<SpareConnection>* spareSlot = nullptr)
        : context_(context), limits_(limits), wait_(context, whileWaiting), knownHosts_(knownHosts),
          spareSlot_(spareSlot)
    {
    }

    HttpReply perform(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink)
    {
        connect(url);
        send(requestBytes);
        openNextConnection(url);
        return receive(bodySink);
    }

private:
    static constexpr const char* kConnectTimeout = "timed out connecting to the server";
    static constexpr const char* kReplyTimeout = "timed out waiting for the reply";

    void connect(const HttpUrl& url)
    {
        const auto deadline = Clock::now() + limits_.connect;
        try {
            if (!takeSpare(url, deadline)) {
                endpoints_ = lookUp(url, deadline);
                connectSocket(url, deadline);
            }
        } catch (const TransportError&) {
            // The server may have moved: the next exchange looks its name up again.
            if (knownHosts_)
                knownHosts_->forget(url.host);
            throw;
        }
        if (url.secure)
            shakeHands(url.host, deadline);
    }

    // True when the connection opened ahead goes to url's server, is recent and could be made; any other is closed.
    bool takeSpare(const HttpUrl& url, Clock::time_point deadline)
    {
        if (!spareSlot_ || !*spareSlot_)
            return false;
        const std::unique_ptr<SpareConnection> spare = std::move(*spareSlot_);
        const bool fits =
            spare->host == url.host && spare->port == url.port && Clock::now() - spare->opened < kSpareLifetime;
        if (fits)
            wait_.until(spare->settled, deadline, [&] { closeQuietly(spare->socket); }, kConnectTimeout);
        if (spare->error && knownHosts_)
            knownHosts_->forget(url.host);
        if (!fits || spare->error) {
            closeSpare(context_, *spare);
            return false;
        }
        socket_ = std::move(spare->socket);
        endpoints_ = std::move(spare->endpoints);
        return true;
    }

    void connectSocket(const HttpUrl& url, Clock::time_point deadline)
    {
        const error_code connected = wait_.run(
            [&](auto handler) { asio::async_connect(socket_, endpoints_, handler); }, deadline,
            [this] { closeQuietly(socket_); }, kConnectTimeout).error;
        if (connected)
            throw failure("cannot connect to " + url.host, connected);
        // The address that took the connection is tried first from now on.
        error_code unknown;
        const tcp::endpoint peer = socket_.remote_endpoint(unknown);
        if (unknown)
            return;
        moveToFront(endpoints_, peer);
        if (knownHosts_)
            knownHosts_->tookConnection(url.host, peer.address().to_string());
    }

    // The spare's connect runs while this exchange's reply is awaited; its handler only marks it settled.
    void openNextConnection(const HttpUrl& url)
    {
        if (!spareSlot_)
            return;
        if (*spareSlot_)
            closeSpare(context_, **spareSlot_);
        auto spare = std::make_unique<SpareConnection>(context_, url, endpoints_);
        SpareConnection& opening = *spare;
        asio::async_connect(opening.socket, opening.endpoints, [&opening](error_code error, const tcp::endpoint&) {
            opening.error = error;
            opening.settled = true;
        });
        *spareSlot_ = std::move(spare);
    }

    void send(const std::string& requestBytes)
    {
        if (!tls_)
            return write(requestBytes, Clock::now() + limits_.reply, "timed out sending the request");
        std::string sealed;
        tls_->seal(requestBytes, sealed);
        write(sealed, Clock::now() + limits_.reply, "timed out sending the request");
    }

    HttpReply receive(const BodySink& bodySink)
    {
        const auto deadline = Clock::now() + limits_.reply;
        std::string unparsed;
        std::optional<ReplyParser> parser;
        do {
            parser.emplace(bodySink, limits_);
            parse(*parser, unparsed, deadline);
        } while (parser->reply().status == 100);
        return parser->takeReply();
    }

    // Numeric addresses need no lookup. The system's name lookup cannot be interrupted, so it runs on a thread of
    // its own that is left to finish by itself once the limit passes: a silent name server never holds the caller
    // (and the window) beyond the connect limit.
    std::vector<tcp::endpoint> lookUp(const HttpUrl& url, Clock::time_point deadline)
    {
        error_code notNumeric;
        const auto address = asio::ip::make_address(url.host, notNumeric);
        if (!notNumeric)
            return {tcp::endpoint(address, url.port)};
        if (knownHosts_) {
            std::vector<tcp::endpoint> known;
            for (const std::string& text : knownHosts_->find(url.host))
                known.emplace_back(asio::ip::make_address(text), url.port);
            if (!known.empty())
                return known;
        }

        std::packaged_task<std::vector<tcp::endpoint>()> task([host = url.host, port = std::to_string(url.port)] {
            asio::io_context context;
            std::vector<tcp::endpoint> endpoints;
            for (const auto& entry : tcp::resolver(context).resolve(host, port, tcp::resolver::numeric_service))
                endpoints.push_back(entry.endpoint());
            return endpoints;
        });
        std::future<std::vector<tcp::endpoint>> found = task.get_future();
        std::thread(std::move(task)).detach();
        while (found.wait_for(kWaitSlice) != std::future_status::ready) {
            if (Clock::now() >= deadline)
                throw TransportError("timed out looking up the server's name");
            wait_.letCallerWait();
        }
        std::vector<tcp::endpoint> endpoints;
        try {
            endpoints = found.get();
        } catch (const boost::system::system_error& error) {
            throw failure("cannot find server " + url.host, error.code());
        }
        if (knownHosts_) {
            std::vector<std::string> addresses;
            for (const tcp::endpoint& endpoint : endpoints)
                addresses.push_back(endpoint.address().to_string());
            knownHosts_->remember(url.host, std::move(addresses));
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
        const error_code sent = wait_.run(
            [&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); }, deadline,
            [this] { closeQuietly(socket_); }, timeoutMessage).error;
        if (sent)
            throw failure("cannot send to the server", sent);
    }

    // Appends what the socket has; false at the end of the stream.
    bool readRaw(std::string& into, Clock::time_point deadline, const char* timeoutMessage)
    {
        std::array<char, 16384> chunk{};
        const auto [error, count] = wait_.run(
            [&](auto handler) { socket_.async_read_some(asio::buffer(chunk), handler); }, deadline,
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
    bool readReply(std::string& into, Clock::time_point deadline)
    {
        if (!tls_)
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

    void parse(ReplyParser& parser, std::string& unparsed, Clock::time_point deadline)
    {
        while (!parser.is_done()) {
            error_code error;
            if (!unparsed.empty()) {
                const std::size_t used = parser.put(asio::buffer(unparsed), error);
                unparsed.erase(0, used);
                parser.rethrowSinkFailure();
                if (error && error != http::error::need_more)
                    throw parseFailure(error);
                if (parser.is_done() || (!error && used > 0))
                    continue;
            }
            if (!readReply(unparsed, deadline)) {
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
    SlicedWait wait_;
    HostAddressCache* knownHosts_;
    std::unique_ptr<SpareConnection>* spareSlot_;
    tcp::socket socket_{context_};
    std::vector<tcp::endpoint> endpoints_;
    std::optional<TlsChannel> tls_;
    std::string received_;  // from the socket, not yet through TLS
    bool sessionClosed_ = false;
};

}  // namespace

HttpUrl parseHttpUrl(const std::u16string& url)
{
    if (std::any_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; }))
        throw TransportError("URL holds a space or control character");
    HttpUrl parsed;
    if (startsWithIgnoringCase(url, u"https://"))
        parsed.secure = true;
    else if (!startsWithIgnoringCase(url, u"http://"))
        throw TransportError("URL does not start with http:// or https://");
    parsed.port = parsed.defaultPort();

    const std::u16string_view afterScheme = std::u16string_view(url).substr(parsed.secure ? 8 : 7);
    const std::size_t authorityEnd = std::min(afterScheme.find_first_of(u"/?#"), afterScheme.size());
    const std::u16string_view authority = afterScheme.substr(0, authorityEnd);
    const std::u16string_view rest = afterScheme.substr(authorityEnd);

    const std::size_t colon = authority.find(u':');
    const std::u16string_view host = authority.substr(0, colon);
    if (host.empty())
        throw TransportError("URL names no host");
    if (!std::all_of(host.begin(), host.end(), isHostCharacter))
        throw TransportError("URL names an invalid host");
    parsed.host.assign(host.begin(), host.end());
    if (colon != std::u16string_view::npos) {
        parsed.port = parsePort(authority.substr(colon + 1));
        parsed.portGiven = true;
    }
    parsed.target = requestTarget(rest.substr(0, rest.find(u'#')));
    return parsed;
}

HostAddressCache::HostAddressCache(std::chrono::milliseconds keepFor) : keepFor_(keepFor) {}

std::vector<std::string> HostAddressCache::find(const std::string& host) const
{
    const auto found = found_.find(host);
    if (found == found_.end() || Clock::now() - found->second.when >= keepFor_)
        return {};
    return found->second.addresses;
}

void HostAddressCache::remember(const std::string& host, std::vector<std::string> addresses)
{
    found_[host] = {std::move(addresses), Clock::now()};
}

void HostAddressCache::tookConnection(const std::string& host, const std::string& address)
{
    const auto found = found_.find(host);
    if (found == found_.end())
        return;
    moveToFront(found->second.addresses, address);
}

void HostAddressCache::forget(const std::string& host)
{
    found_.erase(host);
}

HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting, const BodySink& bodySink)
{
    CompletionContext context;
    return Exchange(context.io, limits, whileWaiting).perform(url, requestBytes, bodySink);
}

struct HttpConnections::State {
    CompletionContext context;
    HostAddressCache knownHosts;
    std::unique_ptr<SpareConnection> spare;
};

HttpConnections::HttpConnections() : state_(std::make_unique<State>()) {}

HttpConnections::~HttpConnections()
{
    closeIdleConnection();
}

HttpReply HttpConnections::exchange(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                                    const WaitCallback& whileWaiting, const BodySink& bodySink)
{
    return Exchange(state_->context.io, limits, whileWaiting, &state_->knownHosts, &state_->spare)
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
