#pragma once
// One HTTP exchange over a fresh TCP connection, with time limits and a cap on the reply's size.
// The exchange layer builds the request bytes and the redirect and cookie rules on top of it; the native URL
// download uses it directly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ruvelta {

// An absolute http URL taken apart. Only "http" is understood.
struct HttpUrl {
    std::string host;          // as written in the URL, ASCII
    std::uint16_t port = 80;
    bool portGiven = false;    // the URL named a port
    std::string target;        // path and query, at least "/"
};

// Parses an absolute http URL. Throws TransportError for anything else (no scheme, another scheme, an empty host,
// a space or control character anywhere, a bad port), so nothing odd can reach a request line or header.
HttpUrl parseHttpUrl(const std::u16string& url);

struct HttpLimits {
    std::chrono::milliseconds connect{20000};
    std::chrono::milliseconds reply{60000};      // from the request's end to the reply's last byte
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
};

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;                                           // de-chunked bytes
};

// The network failed us: no connection, a broken or non-HTTP reply, a time limit, a reply too large.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called now and then (at most every few tens of milliseconds) while a request waits, so the window can repaint.
using WaitCallback = std::function<void()>;

// Connects to url's host and port, sends the request bytes as they are and reads one reply.
HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting = {});

}  // namespace ruvelta
