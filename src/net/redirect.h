#pragma once
// How a request follows the redirects a server answers with: the form post and the download follow them alike.

#include "net/http_transport.h"
#include "net/url.h"

namespace ruvelta {

// A reply sends its request on when its status is 3xx other than 304, or when it carries a Location and is not 201
// (whose Location names what was made; the reply itself is the answer): the rule of the client the company's server
// was first written for.
bool isRedirect(const HttpReply& reply);

// The URL a request has reached, moved on by each redirect up to a limit.
class RedirectChain {
public:
    RedirectChain(HttpUrl first, int maxRedirects) : url_(std::move(first)), redirectsLeft_(maxRedirects) {}

    const HttpUrl& url() const { return url_; }

    // Moves on to the Location of a redirect reply, taken against the URL reached and parsed again, so that a redirect
    // meets the same checks as the first URL. False, without moving, once the limit of redirects has been followed:
    // each caller ends such a chain its own way. Throws TransportError when the reply names no Location, or when it
    // leads from https down to http, where the key in a query and the cookies would go in the clear.
    bool follow(const HttpReply& reply);

private:
    HttpUrl url_;
    int redirectsLeft_;
};

}  // namespace ruvelta
