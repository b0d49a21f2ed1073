#pragma once
// One HTTP exchange over a fresh TCP connection, plain or TLS, with time limits and a cap on the reply's size.
// The exchange layer builds the request bytes and the redirect and cookie rules on top of it; the native URL
// download uses it directly.

#include "net/host_address_cache.h"
#include "net/transport_error.h"
#include "net/url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

class ProxyAccess;

// Generous enough for a slow mobile-data line and a busy server, short enough that a dead one is noticed. The whole
// exchange (a proxy's log-in rounds, each on a connection of its own, included) ends within connect and reply together.
struct HttpLimits {
    std::chrono::milliseconds connect{30000};     // name lookup, TCP connection and the TLS handshake
    std::chrono::milliseconds reply{90000};       // sending the request, and from its end to the reply's last byte
    std::size_t maxBodyBytes = 16 * 1024 * 1024;  // of a 2xx reply; any other's body is read up to 64 KiB
};

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;                                          // de-chunked bytes

    // The first header of that name, letter case ignored; null when there is none.
    const std::string* header(std::string_view name) const;
};

// Called now and then (at most every few tens of milliseconds) while a request waits, so the window can repaint.
using WaitCallback = std::function<void()>;

// Takes the body of a 2xx reply piece by piece, so a large body never has to be held in memory.
using BodySink = std::function<void(std::string_view)>;

// Connects to url's host and port (for https, shakes hands and checks the server's certificate before anything else
// is sent), sends the request bytes as they are and reads one reply; interim 100 replies are
// skipped. With a bodySink, the body of a 2xx reply goes to it instead of HttpReply::body (other replies keep theirs).
// A 2xx body counts against limits.maxBodyBytes; the body of any other reply is of use only to a log line, and is
// kept up to 64 KiB, the rest left unread. Nothing outlives the exchange.
HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting = {}, const BodySink& bodySink = {},
                       ProxyAccess* proxies = nullptr);

// A series of exchanges, one after the other, each on a connection of its own. While one waits for its reply, the
// connection for the next exchange with the same server is opened: under Wine, opening a connection costs about as
// much as the server's work on a record, and so the two overlap. Host names are looked up through a HostAddressCache,
// and a connection that cannot be made makes it forget the name. For the use of one thread.
class HttpConnections {
public:
    explicit HttpConnections(ProxyAccess* proxies = nullptr);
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
