/*
 * Decides whether a reply moves its request on, and moves a chain's URL while counting down the
 * moves left. When follow returns false or throws, both URL and count are as before.
 */
#include "net/redirect.h"

namespace ruvelta {

bool isRedirect(const HttpReply& reply)
{
    // Integer division groups the statuses, as in 302 / 100 == 3. A 304 is taken out here but
    // still counts as a redirect below if it carries a Location.
    const bool redirectStatus = reply.status / 100 == 3 && reply.status != 304;
    return redirectStatus || (reply.status != 201 && reply.header("Location"));
}

bool RedirectChain::follow(const HttpReply& reply)
{
    if (redirectsLeft_ == 0)
        return false;
    const std::string* location = reply.header("Location");
    if (!location)
        throw TransportError(TransportFailure::status,
                             "redirect status " + std::to_string(reply.status) + " without a Location");
    HttpUrl next = resolveLocation(url_, *location);
    if (url_.secure && !next.secure)
        throw TransportError(TransportFailure::status, "refused a redirect from https to http");
    url_ = std::move(next);
    --redirectsLeft_;
    return true;
}

}  // namespace ruvelta
