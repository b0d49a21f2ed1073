/*
 * Downloads a URL over HTTP into a temporary file and renames that over the target once the reply
 * is complete. downloadUrlToFile creates the PendingFile, fetchInto runs one exchange per redirect
 * and streams the body into it, and replaceTarget comes last, only after fetchInto returned
 * normally. A failure at any step unwinds through PendingFile, which removes the temporary file,
 * and reaches the caller as one Error that names only shownUrl.
 */
#include "platform/url_download.h"

#include "platform/error.h"
#include "platform/http_transport.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvelta {

namespace {

constexpr int kMaxRedirects = 10;

// Also used to rebuild a redirect's URL, so a relative Location stays on the port of its base:
// "h:8443" keeps it, while "h:443" under https becomes "h".
std::string hostAndPort(const HttpUrl& url)
{
    return url.portGiven && url.port != url.defaultPort() ? url.host + ":" + std::to_string(url.port) : url.host;
}

// A plain GET that no cache on the way may answer.
std::string getRequest(const HttpUrl& url)
{
    return "GET " + url.target + " HTTP/1.1\r\nHost: " + hostAndPort(url)
           + "\r\nAccept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
}

// Field names are compared without regard to case and the first match wins. A missing field and an
// empty one both give "", which fetchInto treats alike.
std::string headerValue(const HttpReply& reply, std::string_view name)
{
    for (const auto& [field, value] : reply.headers) {
        if (field.size() == name.size()
            && std::equal(field.begin(), field.end(), name.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a))
                                                      == std::tolower(static_cast<unsigned char>(b)); }))
            return value;
    }
    return {};
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The next URL from a Location header; parsed again, so a redirect meets the same checks as the first URL.
HttpUrl resolveLocation(const HttpUrl& base, const std::string& location)
{
    const std::string scheme = base.scheme();
    const std::size_t schemeEnd = location.find("://");
    if (schemeEnd != std::string::npos && location.find_first_of("/?#") > schemeEnd)
        return parseHttpUrl(fromLatin1(location));
    if (location.starts_with("//"))
        return parseHttpUrl(fromLatin1(scheme + ":" + location));

    std::string path = location;
    if (!location.starts_with("/")) {
        // The query is cut off before the search for the last '/', because it may hold slashes
        // itself. "c" against "/a/b?x=/y" gives "/a/c".
        const std::string basePath = base.target.substr(0, base.target.find_first_of("?#"));
        path = basePath.substr(0, basePath.rfind('/') + 1) + location;
    }
    return parseHttpUrl(fromLatin1(scheme + "://" + hostAndPort(base) + path));
}

// The download's bytes go to a new file beside the target, which replaces the target only once complete; until
// then the file is removed again whatever happens.
class PendingFile {
public:
    explicit PendingFile(const std::u16string& target) : target_(toUtf8(target)), path_(target_ + ".download-XXXXXX")
    {
        // mkstemp overwrites the X's in path_ with the name it chose, so path_ is the real file
        // from here on. The file lies in the target's folder, which keeps the later rename within
        // one file system. mkstemp makes it readable by its owner only, hence the fchmod.
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0)
            throw std::runtime_error("cannot create the download file");
        ::fchmod(fd_, 0644);
    }
    ~PendingFile()
    {
        // An fd_ of 0 or more means replaceTarget has not taken over, so the file is still
        // incomplete and goes.
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes)
    {
        // write may take only part of the bytes, so the rest is offered again. A result of 0
        // counts as a failure, or the loop could spin for ever.
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::runtime_error("cannot write the download file");
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void replaceTarget()
    {
        // The data is forced to disk before the rename, so that a crash cannot leave the target's
        // name on a file whose contents were never stored.
        const bool complete = ::fsync(fd_) == 0;
        // Setting fd_ to -1 keeps the destructor from closing the descriptor twice or unlinking
        // the path; from here on, a failure has to remove the file itself, as below.
        const bool closed = ::close(std::exchange(fd_, -1)) == 0;
        if (!complete || !closed || ::rename(path_.c_str(), target_.c_str()) != 0) {
            ::unlink(path_.c_str());
            throw std::runtime_error("cannot replace the target");
        }
    }

private:
    std::string target_;
    // Must stay declared after target_, from which its initializer builds the name.
    std::string path_;
    int fd_ = -1;
};

// Follows redirects up to a bound; only the body of the final 2xx reply reaches the file.
void fetchInto(const std::u16string& url, PendingFile& file, const HttpLimits& limits, const WaitCallback& whileWaiting)
{
    const BodySink toFile = [&file](std::string_view piece) { file.write(piece); };
    HttpUrl current = parseHttpUrl(url);
    for (int redirects = 0;; ++redirects) {
        const HttpReply reply = exchangeHttp(current, getRequest(current), limits, whileWaiting, toFile);
        if (reply.status >= 200 && reply.status <= 299)
            return;
        const std::string location = headerValue(reply, "Location");
        // The count is checked after the exchange, so ten redirects are followed with up to eleven
        // requests, and an eleventh redirect fails.
        if (!isRedirect(reply.status) || location.empty() || redirects == kMaxRedirects)
            throw std::runtime_error("no download");
        const HttpUrl next = resolveLocation(current, location);
        // Compared at each hop, so a chain may move up from http to https but not back down.
        if (current.secure && !next.secure)
            throw std::runtime_error("refused a redirect from https to http");
        current = next;
    }
}

}  // namespace

void downloadUrlToFile(const std::u16string& url, const std::u16string& target, const std::u16string& shownUrl,
                       const HttpLimits& limits, const WaitCallback& whileWaiting)
{
    // file lives inside the try block, so its destructor has removed the temporary file before the
    // handler runs. An earlier target is untouched by a failed fetch.
    try {
        PendingFile file(target);
        fetchInto(url, file, limits, whileWaiting);
        file.replaceTarget();
    } catch (...) {
        // The cause may quote the URL, and with it the secrets that shownUrl leaves out.
        throw Error(u"Error downloading URL: " + shownUrl);
    }
}

}  // namespace ruvelta
