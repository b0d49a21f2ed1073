#include "net/url_download.h"

#include "net/redirect.h"
#include "platform/error.h"

#include <string_view>

namespace ruvelta {

namespace {

// More than any server's set-up needs: a longer chain is a loop, and every hop costs a connection.
constexpr int kMaxRedirects = 10;

// A plain GET that no cache on the way may answer. It does not ask to close the connection: a proxy that logs its
// users in per connection (NTLM, Negotiate) would close it after each step of the log-in, which then never ends.
std::string getRequest(const HttpUrl& url)
{
    return "GET " + url.target + " HTTP/1.1\r\nHost: " + hostAndPort(url)
        + "\r\nAccept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n";
}

// Follows redirects up to a bound; only the body of the final 2xx reply reaches the file. A 2xx reply ends the
// download whatever it carries, since its body is in the file already.
void fetchInto(const std::u16string& url, NewFile& file, const HttpLimits& limits, const WaitCallback& whileWaiting,
               ProxyAccess* proxies)
{
    const BodySink toFile = [&file](std::string_view piece) { file.write(piece); };
    RedirectChain chain(parseHttpUrl(url), kMaxRedirects);
    for (;;) {
        const HttpUrl& current = chain.url();
        const HttpReply reply = exchangeHttp(current, getRequest(current), limits, whileWaiting, toFile, proxies);
        if (reply.status >= 200 && reply.status <= 299)
            return;
        if (!isRedirect(reply) || !chain.follow(reply))
            throw TransportError(TransportFailure::status, "no download");
    }
}

}  // namespace

DownloadError::DownloadError(const std::u16string& shownUrl, std::u16string cause,
                             std::optional<TransportFailure> transportFailure)
    : Error(u"Error downloading URL: " + shownUrl),
      cause(std::move(cause)),
      transportFailure(transportFailure)
{}

HttpLimits downloadLimits()
{
    HttpLimits limits;
    limits.maxBodyBytes = std::size_t{256} * 1024 * 1024;
    return limits;
}

// No failure quotes the URL it was given, so the key in its query stays out of the cause.
void downloadUrl(const std::u16string& url, NewFile& file, const std::u16string& shownUrl, const HttpLimits& limits,
                 const WaitCallback& whileWaiting, ProxyAccess* proxies)
{
    try {
        fetchInto(url, file, limits, whileWaiting, proxies);
    } catch (const TransportError& failure) {
        throw DownloadError(shownUrl, messageOf(failure), failure.kind());
    } catch (const std::exception& failure) {
        throw DownloadError(shownUrl, messageOf(failure), std::nullopt);
    }
}

void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl,
                       const HttpLimits& limits, const WaitCallback& whileWaiting, ProxyAccess* proxies)
{
    try {
        NewFile file(folderOf(target), target);
        downloadUrl(url, file, shownUrl, limits, whileWaiting, proxies);
        file.complete(target, true);
    } catch (const DownloadError&) {
        throw;
    } catch (const Error& failure) {
        throw DownloadError(shownUrl, messageOf(failure), std::nullopt);
    }
}

}  // namespace ruvelta
