#include "net/http_reply_parser.h"

#include "net/transport_error.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace ruvelta {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr std::size_t kHeaderLimit = 64 * 1024;
// Beyond the header block's own limit: a chunk-size line or trailers longer than this are no honest reply.
constexpr std::size_t kBufferedLimit = 2 * kHeaderLimit;
// Far more than any proxy's or server's error page, which is all that the body of a failure can be.
constexpr std::size_t kFailureBodyLimit = 64 * 1024;

TransportError parseFailure(const error_code& error)
{
    if (error == http::error::body_limit)
        return TransportError(TransportFailure::tooLarge, "the reply is larger than allowed");
    return TransportError(TransportFailure::reply, "cannot read the reply: " + error.message());
}

}  // namespace

ReplyParser::ReplyParser(const BodySink& bodySink, const HttpLimits& limits)
    : bodySink_(bodySink),
      maxBodyBytes_(limits.maxBodyBytes)
{
    header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    // Which cap holds is only known once the status has arrived. (Beast compares a length with an empty limit as
    // with 0.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
    eager(true);
}

void ReplyParser::forTunnel()
{
    forTunnel_ = true;
    eager(false);
}

void ReplyParser::rethrowSinkFailure() const
{
    if (sinkFailure_)
        std::rethrow_exception(sinkFailure_);
}

void ReplyParser::on_field_impl(http::field, string_view name, string_view value, error_code&)
{
    reply_.headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
}

void ReplyParser::on_header_impl(error_code& error)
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

std::size_t ReplyParser::on_body_impl(string_view body, error_code& error)
{
    consume(body, error);
    return body.size();
}

std::size_t ReplyParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& error)
{
    consume(body, error);
    return body.size();
}

void ReplyParser::consume(string_view piece, error_code& error)
{
    if (!success()) {
        const std::size_t room = kFailureBodyLimit - reply_.body.size();
        reply_.body.append(piece.data(), std::min(piece.size(), room));
        if (piece.size() > room) {
            cutShort_ = true;
            error = boost::asio::error::operation_aborted;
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
        error = boost::asio::error::operation_aborted;
    }
}

// Every part of the reply that waits in unparsed (the header block, a chunk-size line, the trailers) is bounded:
// the parser takes body bytes as they come, so only those parts can pile up.
void parseReply(ReplyParser& parser, std::string& unparsed, const ReadMore& readMore)
{
    while (!parser.finished()) {
        error_code error;
        if (!unparsed.empty()) {
            const std::size_t used = parser.put(boost::asio::buffer(unparsed), error);
            unparsed.erase(0, used);
            parser.rethrowSinkFailure();
            if (parser.finished())
                return;
            if (error && error != http::error::need_more)
                throw parseFailure(error);
            if (!error && used > 0)
                continue;
            if (unparsed.size() > kBufferedLimit)
                throw TransportError(TransportFailure::tooLarge, "a part of the reply is longer than allowed");
        }
        if (!readMore(unparsed)) {
            if (!parser.got_some())
                throw TransportError(TransportFailure::connection, "the server closed the connection without a reply");
            parser.put_eof(error);
            if (error)
                throw parseFailure(error);
        }
    }
}

ReceivedReply receiveReply(const BodySink& bodySink, const HttpLimits& limits, const ReadMore& readMore)
{
    std::string unparsed;
    std::optional<ReplyParser> parser;
    do {
        parser.emplace(bodySink, limits);
        parseReply(*parser, unparsed, readMore);
    } while (parser->reply().status == 100);
    const bool usable = parser->leavesConnectionUsable() && unparsed.empty();
    return {parser->takeReply(), usable};
}

}  // namespace ruvelta
