#pragma once
// One HTTP exchange over a fresh TCP connection, plain or TLS, with time limits and a cap on the reply's size.
// The exchange layer builds the request bytes and the redirect and cookie rules on top of it; the native URL
// download uses it directly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// An absolute http or https URL taken apart.
struct HttpUrl {
    bool secure = false;       // https: TLS, with the server's certificate checked
    std::string host;          // as written in the URL, ASCII
    std::uint16_t port = 80;
    bool portGiven = false;    // the URL named a port
    std::string target;        // path and query, at least "/"

    std::uint16_t defaultPort() const { return secure ? 443 : 80; }
    const char* scheme() const { return secure ? "https" : "http"; }
};

// Parses an absolute http or https URL. Throws TransportError for anything else (no scheme, another scheme, an empty host,
// a space or control character anywhere, a bad port, user information), so nothing odd can reach a request line or
// header. Host names are letters, digits, '-', '.' and '_'. Characters beyond ASCII in the path or query are sent as
// percent-encoded UTF-8; a fragment is dropped.
HttpUrl parseHttpUrl(const std::u16string& url);

// Generous enough for a slow mobile-data line and a busy server, short enough that a dead one is noticed.
struct HttpLimits {
    std::chrono::milliseconds connect{30000};    // name lookup, TCP connection and the TLS handshake
    std::chrono::milliseconds reply{90000};      // sending the request, and from its end to the reply's last byte
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
};

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;                                           // de-chunked bytes
};

// The network failed us: no connection, a failed TLS handshake or a refused certificate, a broken or non-HTTP reply,
// a time limit, a reply too large.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called now and then (at most every few tens of milliseconds) while a request waits, so the window can repaint.
using WaitCallback = std::function<void()>;

// Takes the body of a 2xx reply piece by piece, so a large body never has to be held in memory.
using BodySink = std::function<void(std::string_view)>;

// Where host names were found, kept for a while: a series of exchanges with one server then looks its name up once
// instead of before every exchange, as each lookup costs a thread of its own (under Wine, several milliseconds). The
// address that last took a connection comes first, so a name with an address that refuses is not tried there each
// time. For the use of one thread.
class HostAddressCache {
public:
    explicit HostAddressCache(std::chrono::milliseconds keepFor = std::chrono::minutes(1));

    // host's addresses, as numeric text, the one that last took a connection first; empty when host is unknown or was
    // found longer ago than the cache keeps it.
    std::vector<std::string> find(const std::string& host) const;
    void remember(const std::string& host, std::vector<std::string> addresses);
    void tookConnection(const std::string& host, const std::string& address);
    void forget(const std::string& host);

private:
    struct Found {
        std::vector<std::string> addresses;
        std::chrono::steady_clock::time_point when;
    };

    std::chrono::milliseconds keepFor_;
    std::map<std::string, Found> found_;
};

// Connects to url's host and port (for https, shakes hands and checks the server's certificate before anything else
// is sent), sends the request bytes as they are and reads one reply; interim 100 replies are
// skipped. With a bodySink, the body of a 2xx reply goes to it instead of HttpReply::body (other replies keep theirs).
// Every body counts against limits.maxBodyBytes. Nothing outlives the exchange.
HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting = {}, const BodySink& bodySink = {});

// A series of exchanges, one after the other, each on a connection of its own. While one waits for its reply, the
// connection for the next exchange with the same server is opened: under Wine, opening a connection costs about as
// much as the server's work on a record, and so the two overlap. Host names are looked up through a HostAddressCache,
// and a connection that cannot be made makes it forget the name. For the use of one thread.
class HttpConnections {
public:
    HttpConnections();
    ~HttpConnections();
    HttpConnections(const HttpConnections&) = delete;
    HttpConnections& operator=(const HttpConnections&) = delete;

    // As exchangeHttp. A connection opened ahead is used when it goes to url's host and port and is recent;
    // otherwise it is closed and a new one opened.
    HttpReply exchange(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting = {}, const BodySink& bodySink = {});

    // Closes the connection opened for an exchange that did not come; for the end of a series.
    void closeIdleConnection();

    HostAddressCache& knownHosts();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ruvelta
