#pragma once
// The window's HTTP client: posts a field list as a form and returns the reply text. It keeps the cookies the
// server sets for as long as it lives, and where it found the server's name for a minute.

#include "exchange/cookie_store.h"
#include "exchange/form_encoding.h"
#include "net/http_transport.h"
#include "net/proxy.h"

#include <string>
#include <string_view>

namespace ruvelta {

// The body of a reply as text, by the charset its Content-Type names (byte for byte when it names none or one not
// known here).
std::u16string decodeBody(const HttpReply& reply);

class FormClient {
public:
    // Requests go through the system's proxy, unless a test gives another way to find one.
    explicit FormClient(HttpLimits limits = {}, ProxyAccess::Finder findProxy = {});

    // Posts fields to url on a new connection. Follows redirects (same POST, same body; 14 at most, a 15th ends
    // with an empty reply), never from https down to http. Returns the 2xx body decoded by its charset. Throws TransportError for every other
    // outcome.
    std::u16string Post(const std::u16string& url, const FieldList& fields);

    // Each post opens the connection for the next one while it waits for its reply; at the end of a series of
    // posts, this closes the one left unused.
    void closeIdleConnection();

    void setWaitCallback(WaitCallback callback);

    // The proxy and its log-in, shared with the receipts download.
    ProxyAccess& proxies() { return proxies_; }

private:
    HttpLimits limits_;
    CookieStore cookies_;
    ProxyAccess proxies_;
    HttpConnections connections_{&proxies_};
    WaitCallback whileWaiting_;
};

// The bytes of one form post to url: request line, the fixed header lines in their order, the Cookie lines when
// cookies is not empty ("a=1; b=2"), a blank line and the body.
std::string buildFormRequest(const HttpUrl& url, std::string_view body, std::string_view cookies);

}  // namespace ruvelta
