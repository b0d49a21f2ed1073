/*
 * Runs HTTP exchanges through a new HttpExchange each time, singly or in a series. A single one
 * has its own context and keeps nothing; a series shares one context, the known addresses and the
 * spare connection that one exchange leaves for the next.
 */
#include "net/http_transport.h"

#include "net/http_exchange.h"
#include "platform/ascii_text.h"

namespace ruvelta {

// The pointer leads into headers, so it holds only while they stay unchanged. Of repeated fields,
// only the first is found.
const std::string* HttpReply::header(std::string_view name) const
{
    for (const auto& [field, value] : headers)
        if (equalsIgnoringCase(field, name))
            return &value;
    return nullptr;
}

HttpReply exchangeHttp(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                       const WaitCallback& whileWaiting, const BodySink& bodySink, ProxyAccess* proxies)
{
    CompletionContext context;
    return HttpExchange(context.io, limits, whileWaiting, proxies).perform(url, requestBytes, bodySink);
}

struct HttpConnections::State {
    explicit State(ProxyAccess* proxies) : proxies(proxies) {}
    ProxyAccess* proxies;
    // Declared before spare, so destroyed after it: the spare's socket needs its io_context to the
    // end.
    CompletionContext context;
    HostAddressCache knownHosts;
    std::unique_ptr<SpareConnection> spare;
};

HttpConnections::HttpConnections(ProxyAccess* proxies) : state_(std::make_unique<State>(proxies))
{}

HttpConnections::~HttpConnections()
{
    closeIdleConnection();
}

HttpReply HttpConnections::exchange(const HttpUrl& url, const std::string& requestBytes, const HttpLimits& limits,
                                    const WaitCallback& whileWaiting, const BodySink& bodySink)
{
    // References, so the spare that this exchange opens outlasts it.
    const HttpExchange::Series series{state_->knownHosts, state_->spare};
    return HttpExchange(state_->context.io, limits, whileWaiting, state_->proxies, series)
        .perform(url, requestBytes, bodySink);
}

void HttpConnections::closeIdleConnection()
{
    // Moving empties the slot, so a second call, as from the destructor, does nothing.
    if (const std::unique_ptr<SpareConnection> spare = std::move(state_->spare))
        closeQuietly(spare->socket);
}

HostAddressCache& HttpConnections::knownHosts()
{
    return state_->knownHosts;
}

}  // namespace ruvelta
