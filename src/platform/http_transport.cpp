#include "platform/http_transport.h"

#include "platform/text_codec.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <exception>
#include <future>
#include <thread>
#include <vector>
#include <optional>

namespace ruvelta {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::chrono::milliseconds kWaitSlice{30};
constexpr std::size_t kHeaderLimit = 64 * 1024;

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHostCharacter(char16_t c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u'.' || c == u'_';
}

bool startsWithHttpScheme(std::u16string_view url)
{
    constexpr std::u16string_view scheme = u"http://";
    if (url.size() < scheme.size())
        return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char16_t expected, char16_t c) {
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

// Runs the asynchronous operations of one exchange in short slices, so the caller's wait callback gets its turn,
// and abandons an operation whose deadline passes.
class SlicedWait {
public:
    SlicedWait(asio::io_context& context, const WaitCallback& whileWaiting)
        : context_(context), whileWaiting_(whileWaiting), lastCall_(Clock::now())
    {
    }

    // start(handler) begins one operation; cancel() makes a pending one give up. Returns the operation's outcome as
    // soon as its handler has run: one handler at a time, so the wait never lasts to the end of a slice.
    template <typename Start, typename Cancel>
    error_code run(Start start, Clock::time_point deadline, Cancel cancel, const char* timeoutMessage)
    {
        bool done = false;
        error_code outcome;
        start([&done, &outcome](error_code error, auto&&...) {
            outcome = error;
            done = true;
        });
        context_.restart();
        while (!done) {
            const auto now = Clock::now();
            if (now >= deadline) {
                // The abandoned handler is destroyed with the context, never run.
                cancel();
                throw TransportError(timeoutMessage);
            }
            context_.run_one_for(std::min<Clock::duration>(kWaitSlice, deadline - now));
            letCallerWait();
        }
        return outcome;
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

TransportError failure(const std::string& what, const error_code& error)
{
    return TransportError(what + ": " + error.message());
}

class Exchange {
public:
    Exchange(const HttpLimits& limits, const WaitCallback& whileWaiting)
        : limits_(limits), wait_(context_, whileWaiting)
    {
    }

    void connect(const HttpUrl& url)
    {
        const auto deadline = Clock::now() + limits_.connect;
        const std::vector<tcp::endpoint> endpoints = lookUp(url, deadline);
        const error_code connected = wait_.run(
            [&](auto handler) { asio::async_connect(socket_, endpoints, handler); }, deadline,
            [this] { closeSocket(); }, "timed out connecting to the server");
        if (connected)
            throw failure("cannot connect to " + url.host, connected);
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
        try {
            return found.get();
        } catch (const boost::system::system_error& error) {
            throw failure("cannot find server " + url.host, error.code());
        }
    }

    void send(const std::string& requestBytes)
    {
        const error_code sent = wait_.run(
            [&](auto handler) { asio::async_write(socket_, asio::buffer(requestBytes), handler); },
            Clock::now() + limits_.reply, [this] { closeSocket(); }, "timed out sending the request");
        if (sent)
            throw failure("cannot send the request", sent);
    }

    HttpReply receive(const BodySink& bodySink)
    {
        replyDeadline_ = Clock::now() + limits_.reply;
        std::optional<ReplyParser> parser;
        do {
            parser.emplace(bodySink);
            parser->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
            parser->body_limit(limits_.maxBodyBytes);
            read([&](auto handler) { http::async_read_header(socket_, buffer_, *parser, handler); }, *parser);
        } while (parser->reply().status == 100);
        read([&](auto handler) { http::async_read(socket_, buffer_, *parser, handler); }, *parser);
        return parser->takeReply();
    }

private:
    // Keeps the headers in arrival order, as sent, and hands each piece of the body on as it comes.
    class ReplyParser : public http::basic_parser<false> {
    public:
        explicit ReplyParser(const BodySink& bodySink) : bodySink_(bodySink) {}

        const HttpReply& reply() const { return reply_; }
        HttpReply takeReply() { return std::move(reply_); }

        // A failure of the body sink, kept to be raised once the read has stopped.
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

    template <typename Start>
    void read(Start start, const ReplyParser& parser)
    {
        const error_code error = wait_.run(start, replyDeadline_, [this] { closeSocket(); }, "timed out waiting for the reply");
        parser.rethrowSinkFailure();
        if (error == http::error::body_limit)
            throw TransportError("the reply is larger than allowed");
        if (error)
            throw failure("cannot read the reply", error);
    }

    void closeSocket()
    {
        error_code ignored;
        socket_.close(ignored);
    }

    const HttpLimits& limits_;
    asio::io_context context_;
    tcp::socket socket_{context_};
    SlicedWait wait_;
    boost::beast::flat_buffer buffer_;
    Clock::time_point replyDeadline_;
};

}  // namespace

HttpUrl parseHttpUrl(const std::u16string& url)
{
    if (std::any_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; }))
        throw TransportError("URL holds a space or control character");
    if (!startsWithHttpScheme(url))
        throw TransportError("URL does not start with http://");

    const std::u16string_view afterScheme = std::u16string_view(url).substr(7);
    const std::size_t authorityEnd = std::min(afterScheme.find_first_of(u"/?#"), afterScheme.size());
    const std::u16string_view authority = afterScheme.substr(0, authorityEnd);
    const std::u16string_view rest = afterScheme.substr(authorityEnd);

    HttpUrl parsed;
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

HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting, const BodySink& bodySink)
{
    Exchange exchange(limits, whileWaiting);
    exchange.connect(url);
    exchange.send(requestBytes);
    return exchange.receive(bodySink);
}

}  // namespace ruvelta
