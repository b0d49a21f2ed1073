#pragma once
// Reading one HTTP reply from bytes as they arrive, with the limits that keep a hostile or broken server from piling
// up memory: a bounded header block, a capped 2xx body, and the body of any other reply kept only up to 64 KiB.

#include "net/http_transport.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace ruvelta {

inline constexpr int kStatusProxyLogin = 407;

// Keeps the headers in arrival order, as sent, and hands each piece of the body on as it comes. The body of a 2xx
// reply counts against the caller's cap; the body of any other is of use only to a log line or a support report, so
// it is read up to 64 KiB and the rest left unread (the reply is then cut short, and its connection is of no further
// use).
class ReplyParser : public boost::beast::http::basic_parser<false> {
public:
    ReplyParser(const BodySink& bodySink, const HttpLimits& limits);

    // For the reply to CONNECT: a 2xx has no body, the tunnel begins right after its header; a refusal is reported
    // as soon as its header has come, whatever follows. So the header is parsed on its own first.
    void forTunnel();

    // Nothing more of this reply is read: it is complete, it ended at its header, or its body was cut short.
    bool finished() const { return is_done() || endedAtHeader_ || cutShort_; }
    // The connection can carry another request once this reply is finished.
    bool leavesConnectionUsable() const { return is_done() && keep_alive(); }

    const HttpReply& reply() const { return reply_; }
    HttpReply takeReply() { return std::move(reply_); }

    // A failure of the body sink, kept to be raised once parsing has stopped.
    void rethrowSinkFailure() const;

private:
    using error_code = boost::system::error_code;
    using string_view = boost::beast::string_view;

    bool success() const { return reply_.status / 100 == 2; }

    void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
    void on_response_impl(int code, string_view, int, error_code&) override { reply_.status = code; }
    void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override;
    void on_header_impl(error_code& error) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code& error) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& error) override;
    void on_finish_impl(error_code&) override {}

    void consume(string_view piece, error_code& error);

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

// Appends at least one byte of the reply to into; false at the end of the stream.
using ReadMore = std::function<bool(std::string& into)>;

// Feeds parser from unparsed, and unparsed from readMore whenever the parser needs more, until the reply is finished;
// what follows the reply stays in unparsed. Throws TransportError for a reply that is malformed, larger than allowed
// or ended early.
void parseReply(ReplyParser& parser, std::string& unparsed, const ReadMore& readMore);

struct ReceivedReply {
    HttpReply reply;
    bool leavesConnectionUsable = false;  // complete, kept alive, and nothing came after it
};

// The final reply read through readMore, interim 100 replies skipped; as parseReply.
ReceivedReply receiveReply(const BodySink& bodySink, const HttpLimits& limits, const ReadMore& readMore);

}  // namespace ruvelta
