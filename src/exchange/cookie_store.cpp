/*
 * Keeps the cookies of server replies in cookies_ and picks those that belong to a request. store
 * parses one Set-Cookie value, starting from a cookie bound to the exact host and the request's
 * folder, lets the attributes change that, and then adds, replaces or removes the entry.
 * cookieHeader only reads: it skips expired cookies but leaves them in the list until store meets
 * the same name, domain and path again. Hosts and domains are lowered before they are compared,
 * since the matching helpers compare byte for byte.
 */
#include "exchange/cookie_store.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <array>

namespace ruvelta {

namespace {

using TimePoint = CookieStore::TimePoint;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t leadingDigits(std::string_view token)
{
    std::size_t count = 0;
    while (count < token.size() && isDigit(token[count]))
        ++count;
    return count;
}

// A number of minDigits to maxDigits digits at the start of token, not followed by another digit.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits)
{
    const std::size_t count = leadingDigits(token);
    // A longer run of digits is refused, not cut short: "1994" is no day 19. The upper limit also
    // keeps the sum below well within an int.
    if (count < minDigits || count > maxDigits)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value * 10 + (token[i] - '0');
    return value;
}

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "h:m:s", one or two digits each.
std::optional<TimeOfDay> parseTimeOfDay(std::string_view token)
{
    // "08:49:37" gives 8, 49 and 37. "8:49" fails for want of a second colon, while text after the
    // seconds is ignored. Ranges are left to parseCookieDate.
    std::array<int, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto number = leadingNumber(token, 1, 2);
        if (!number)
            return std::nullopt;
        parts[i] = *number;
        token.remove_prefix(leadingDigits(token));
        if (i + 1 < parts.size()) {
            if (!token.starts_with(':'))
                return std::nullopt;
            token.remove_prefix(1);
        }
    }
    return TimeOfDay{parts[0], parts[1], parts[2]};
}

// The first three letters decide, in either case, so "November" gives 11 just as "nov" does.
std::optional<unsigned> monthOf(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return std::nullopt;
    const auto found = std::find(names.begin(), names.end(), toLowerAscii(token.substr(0, 3)));
    if (found == names.end())
        return std::nullopt;
    return static_cast<unsigned>(found - names.begin() + 1);
}

bool isDateDelimiter(char c)
{
    const auto value = static_cast<unsigned char>(c);
    // The colon, 0x3A, is left out so that a time of day stays one token. The hyphen, 0x2D, is in,
    // so "06-Nov-94" falls into three.
    return value == 0x09 || (value >= 0x20 && value <= 0x2F) || (value >= 0x3B && value <= 0x40)
        || (value >= 0x5B && value <= 0x60) || (value >= 0x7B && value <= 0x7E);
}

// The clock counts in fine units over a few centuries only: a date beyond its ends (year 9999 is the usual "never",
// 1601 the usual "long ago") becomes the end on its side instead of wrapping around.
TimePoint clampedToClock(std::chrono::sys_seconds date)
{
    using std::chrono::seconds;
    // The comparison is made in whole seconds, with the ends rounded inward, because converting an
    // extreme date to the clock's finer unit first would overflow.
    if (date >= std::chrono::floor<seconds>(TimePoint::max()))
        return TimePoint::max();
    if (date <= std::chrono::ceil<seconds>(TimePoint::min()))
        return TimePoint::min();
    return TimePoint(date);
}

// The lenient cookie date format: tokens for the time of day, day, month and year in any order.
std::optional<TimePoint> parseCookieDate(std::string_view text)
{
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<unsigned> month;
    std::optional<int> year;
    std::size_t position = 0;
    // Each token fills the first empty slot it fits, and unusable ones are skipped. In "Sun, 06
    // Nov 1994 08:49:37 GMT" the words "Sun" and "GMT" fit nothing, and the rest give day 6, month
    // 11, year 1994 and the time.
    while (position < text.size()) {
        while (position < text.size() && isDateDelimiter(text[position]))
            ++position;
        std::size_t end = position;
        while (end < text.size() && !isDateDelimiter(text[end]))
            ++end;
        const std::string_view token = text.substr(position, end - position);
        position = end;
        if (token.empty())
            continue;
        // The time has to be tried before the day, since leadingNumber would read "08:49:37" as
        // day 8. The day comes before the year because two digits fit both: in "06-Nov-94" the
        // first number is the day.
        if (!time && (time = parseTimeOfDay(token)))
            continue;
        if (!day && (day = leadingNumber(token, 1, 2)))
            continue;
        if (!month && (month = monthOf(token)))
            continue;
        if (!year)
            year = leadingNumber(token, 2, 4);
    }
    if (!time || !day || !month || !year)
        return std::nullopt;
    // Two-digit years run from 1970 to 2069: 94 becomes 1994 and 25 becomes 2025. A three-digit
    // year stays as it is and fails the 1601 limit below.
    if (*year >= 70 && *year <= 99)
        *year += 1900;
    else if (*year < 70)
        *year += 2000;
    if (*day < 1 || *day > 31 || *year < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches days that the range test lets through but the month does not have, such as 30
    // February.
    if (!date.ok())
        return std::nullopt;
    return clampedToClock(std::chrono::sys_days(date) + std::chrono::hours(time->hour)
                          + std::chrono::minutes(time->minute) + std::chrono::seconds(time->second));
}

// An unreadable value gives nullopt, which leaves a date from Expires in force.
std::optional<TimePoint> parseMaxAge(std::string_view value, TimePoint now)
{
    const bool negative = !value.empty() && value[0] == '-';
    const std::string_view digits = negative ? value.substr(1) : value;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    // Zero or a negative age means "expired now". The earliest time point lies before any present
    // time, so store removes the cookie.
    if (negative || digits.find_first_not_of('0') == std::string_view::npos)
        return TimePoint::min();
    // Anything beyond about a century is as good as never.
    constexpr long long kCentury = 100LL * 365 * 24 * 3600;
    // Ten digits at most keep std::stoll from overflowing, and the cap keeps the sum with a
    // present-day time inside the clock's range. "3600" gives one hour from now.
    const long long seconds = digits.size() > 10 ? kCentury : std::min(std::stoll(std::string(digits)), kCentury);
    return now + std::chrono::seconds(seconds);
}

bool isIpAddress(std::string_view host)
{
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool domainMatches(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.'
        && !isIpAddress(host);
}

std::string_view pathOf(const HttpUrl& url)
{
    // The result points into url.target, so the url has to outlive it.
    return std::string_view(url.target).substr(0, url.target.find('?'));
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (!requestPath.starts_with(cookiePath))
        return false;
    // "/a" covers "/a" and "/a/b" but not "/ab". The size test comes first so that the index in
    // the last test stays within the path.
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/')
        || requestPath[cookiePath.size()] == '/';
}

// The folder of the request's path: what a cookie without a Path applies to.
std::string defaultPath(const HttpUrl& url)
{
    const std::string_view path = pathOf(url);
    const std::size_t lastSlash = path.rfind('/');
    // "/shop/cart?x=1" gives "/shop". For "/cart" the text before the last slash would be empty,
    // hence the plain "/".
    if (path.empty() || path[0] != '/' || lastSlash == 0)
        return "/";
    return std::string(path.substr(0, lastSlash));
}

}  // namespace

void CookieStore::store(const HttpUrl& url, std::string_view setCookie, TimePoint now)
{
    const std::size_t firstSemicolon = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, firstSemicolon);
    // Only the first '=' separates, so "a=b=c" has the value "b=c".
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = trimmedSpaces(pair.substr(0, equals));
    cookie.value = trimmedSpaces(pair.substr(equals + 1));
    if (cookie.name.empty())
        return;

    const std::string host = toLowerAscii(url.host);
    cookie.domain = host;
    cookie.path = defaultPath(url);
    // Held apart until all attributes are read, so that Max-Age wins over Expires whichever comes
    // first.
    std::optional<TimePoint> maxAge;
    std::string_view attributes = firstSemicolon == std::string_view::npos ? "" : setCookie.substr(firstSemicolon + 1);
    while (!attributes.empty()) {
        const std::size_t end = std::min(attributes.find(';'), attributes.size());
        const std::string_view attribute = attributes.substr(0, end);
        // The last attribute has no semicolon behind it; the limit keeps the step from going past
        // the end.
        attributes.remove_prefix(std::min(end + 1, attributes.size()));
        const std::size_t attributeEquals = attribute.find('=');
        const std::string_view name = trimmedSpaces(attribute.substr(0, attributeEquals));
        const std::string_view value =
            attributeEquals == std::string_view::npos ? "" : trimmedSpaces(attribute.substr(attributeEquals + 1));
        if (equalsIgnoringCase(name, "Expires")) {
            if (const auto date = parseCookieDate(value))
                cookie.expires = date;
        } else if (equalsIgnoringCase(name, "Max-Age")) {
            if (const auto expiry = parseMaxAge(value, now))
                maxAge = expiry;
        } else if (equalsIgnoringCase(name, "Domain") && !value.empty()) {
            // The leading dot carries no meaning: ".shop.test" and "shop.test" store the same
            // domain. An empty Domain is ignored and leaves the cookie bound to its host.
            cookie.domain = toLowerAscii(value.starts_with('.') ? value.substr(1) : value);
            cookie.hostOnly = false;
        } else if (equalsIgnoringCase(name, "Path")) {
            // A path that does not start with '/' falls back to the request's folder, even when an
            // earlier Path attribute was usable.
            cookie.path = value.starts_with('/') ? std::string(value) : defaultPath(url);
        } else if (equalsIgnoringCase(name, "Secure")) {
            cookie.secure = true;
        }
    }
    if (maxAge)
        cookie.expires = maxAge;
    // A host may set cookies for itself or for a domain above it, not for a sibling or a stranger.
    if (!cookie.hostOnly && !domainMatches(host, cookie.domain))
        return;

    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& held) {
        return held.name == cookie.name && held.domain == cookie.domain && held.path == cookie.path;
    });
    // A replaced cookie keeps its arrival number and with it its place in the header. The number
    // has to be read before the erase, which invalidates the iterator.
    cookie.created = same != cookies_.end() ? same->created : arrivals_++;
    if (same != cookies_.end())
        cookies_.erase(same);
    // The old entry is already gone, so leaving out an expired cookie is what deletes it.
    if (!cookie.expires || *cookie.expires > now)
        cookies_.push_back(std::move(cookie));
}

std::string CookieStore::cookieHeader(const HttpUrl& url, TimePoint now) const
{
    const std::string host = toLowerAscii(url.host);
    const std::string_view path = pathOf(url);
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies_) {
        // A cookie without a Domain goes back only to the very host that set it, not to its
        // subdomains.
        const bool hostMatches = cookie.hostOnly ? host == cookie.domain : domainMatches(host, cookie.domain);
        const bool live = !cookie.expires || *cookie.expires > now;
        if (hostMatches && live && (url.secure || !cookie.secure) && pathMatches(path, cookie.path))
            matching.push_back(&cookie);
    }
    std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        // Among paths of equal length the earlier arrival goes first. Arrival numbers are unique
        // in the list, so the order is fully determined.
        return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->created < b->created;
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty())
            header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}

}  // namespace ruvelta
