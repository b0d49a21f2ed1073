#pragma once
// Fetches one URL into one file.

#include "platform/http_transport.h"

#include <string>

namespace ruvelta {

// Time limits of a download; its body goes to disk, so only a runaway server meets the size cap.
HttpLimits downloadLimits();

// Downloads url into target, replacing target only when the whole reply arrived with a success status; a failed
// download leaves an earlier target file as it was. Never answers from a cache. A server that cannot be reached
// within limits.connect, or whose reply has not ended within limits.reply of the request, fails the download.
// whileWaiting is called now and then until the download ends.
// Failures throw Error "Error downloading URL: " + shownUrl (the URL as it may be shown: without secrets), or
// "Unable to load urlmon.dll" when the facility is missing.
void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl,
                       const HttpLimits& limits = downloadLimits(), const WaitCallback& whileWaiting = {});

}  // namespace ruvelta
