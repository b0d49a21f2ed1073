#pragma once
// Fetches one URL into one file.

#include <string>

namespace ruvelta {

// Downloads url into target, replacing target only when the whole reply arrived with a success status; a failed
// download leaves an earlier target file as it was. Never answers from a cache.
// Failures throw Error "Error downloading URL: " + shownUrl (the URL as it may be shown: without secrets), or
// "Unable to load urlmon.dll" when the facility is missing.
void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl);

}  // namespace ruvelta
