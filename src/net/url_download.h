#pragma once
// Fetches one URL into one file.

#include "net/http_transport.h"
#include "net/transport_error.h"
#include "platform/error.h"
#include "platform/file_system.h"

#include <optional>
#include <string>

namespace ruvelta {

// A failed download: "Error downloading URL: " and the URL as it may be shown.
class DownloadError : public Error {
public:
    DownloadError(const std::u16string& shownUrl, std::u16string cause,
                  std::optional<TransportFailure> transportFailure);
    std::u16string cause;                              // what failed, in technical words, without secrets: for support
    std::optional<TransportFailure> transportFailure;  // the network's kind of failure; none when a file failed
};

// Time limits of a download; its body goes to disk, so only a runaway server meets the size cap.
HttpLimits downloadLimits();

// Fetches url with a plain GET that no cache may answer, following redirects (never from https down to http), and
// writes the body of the final 2xx reply into file. A reply that ends before its length or its last chunk, a server
// that cannot be reached within limits.connect or whose reply has not ended within limits.reply, fails the download.
// whileWaiting is called now and then until it ends. The request goes through the proxy that proxies chooses (none:
// directly). Failures throw DownloadError with shownUrl (the URL as it may be shown: without secrets).
void downloadUrl(const std::u16string& url, NewFile& file, const std::u16string& shownUrl,
                 const HttpLimits& limits = downloadLimits(), const WaitCallback& whileWaiting = {},
                 ProxyAccess* proxies = nullptr);

// downloadUrl into target, which is replaced only when the whole reply arrived; a failed download leaves an earlier
// target file as it was.
void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl,
                       const HttpLimits& limits = downloadLimits(), const WaitCallback& whileWaiting = {},
                       ProxyAccess* proxies = nullptr);

}  // namespace ruvelta
