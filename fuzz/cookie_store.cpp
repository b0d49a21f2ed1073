// The cookie store on any Set-Cookie lines: time only ever removes cookies, and a line taken twice changes
// nothing more than once.

#include "exchange/cookie_store.h"
#include "fuzz_property.h"

#include <algorithm>
#include <set>

using namespace ruvelta;
using namespace std::chrono_literals;

namespace {

// Splits a Cookie header into its pairs: "a=1; b=2" gives a=1 and b=2, and an empty header gives
// an empty set. The set's sorted order is what std::ranges::includes needs.
std::set<std::string> pairsOf(const std::string& header)
{
    std::set<std::string> pairs;
    std::size_t start = 0;
    while (start < header.size()) {
        const std::size_t end = std::min(header.find("; ", start), header.size());
        pairs.insert(header.substr(start, end - start));
        start = end + 2;
    }
    return pairs;
}

}  // namespace

// Feeds each line once to one store and twice to the other, then compares what the setting host,
// its parent domain and a subdomain would be sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const HttpUrl setBy = parseHttpUrl(u"http://www.example.com/app/put_kdcartera");
    static const HttpUrl askers[] = {setBy, parseHttpUrl(u"http://example.com/"),
                                     parseHttpUrl(u"http://api.www.example.com/app/x")};
    const CookieStore::TimePoint now = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1);
    // Fixed times keep a failing input repeatable; this one lies 30 years of 365 days ahead.
    const CookieStore::TimePoint later = now + std::chrono::hours(24 * 365 * 30);

    CookieStore once, twice;
    std::string_view lines = fuzz::bytesOf(data, size);
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        // The last line may lack a newline, and the min then keeps the removal within the text.
        lines.remove_prefix(std::min(end + 1, lines.size()));
        once.store(setBy, line, now);
        twice.store(setBy, line, now);
        twice.store(setBy, line, now);
    }
    for (const HttpUrl& url : askers) {
        const std::string header = once.cookieHeader(url, now);
        fuzz::require(header == twice.cookieHeader(url, now), "a repeated cookie line changed the store");
        const std::set<std::string> live = pairsOf(header);
        // Cookies may expire in between, so the later pairs need only be a subset.
        fuzz::require(std::ranges::includes(live, pairsOf(once.cookieHeader(url, later))),
                      "a cookie appeared as time passed");
    }
    return 0;
}
