/*
 * Checks which cookies a store hands back for a URL at a given time. The first two tests are
 * tables: each row puts one Set-Cookie line into a fresh store and compares the Cookie header for
 * a second URL or a later hour. The last two keep one store across several calls, because
 * replacement, order and deletion depend on what was stored before. An empty header means no
 * cookie applies, whether it was refused, out of scope or expired.
 */
#include "exchange/cookie_store.h"

#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

using namespace std::chrono_literals;

HttpUrl url(const char16_t* text)
{
    return parseHttpUrl(text);
}

struct MatchCase {
    const char* setCookie;
    const char16_t* setBy;
    const char16_t* askedBy;
    std::string header;
};

TEST(CookieStore, MatchesCookiesToUrlsByDomainAndPath)
{
    // Without Domain the cookie stays with its exact host, though port and letter case don't
    // count. Without a usable Path it takes the directory of the setting URL: /app/v1/put gives
    // /app/v1, which covers /app/v1/other but not /app/put. A Path matches whole segments, so /app
    // covers /app/v1/put and not /application.
    const MatchCase cases[] = {
        {"a=1", u"http://example.com/put", u"http://example.com/other", "a=1"},
        {"a=1", u"http://example.com/put", u"http://EXAMPLE.com:8080/x", "a=1"},
        {"a=1", u"http://example.com/put", u"http://www.example.com/put", ""},
        {"a=1; Domain=example.com", u"http://example.com/put", u"http://www.example.com/put", "a=1"},
        {"a=1; Domain=.Example.COM", u"http://www.example.com/put", u"http://api.example.com/put", "a=1"},
        {"a=1; Domain=other.com", u"http://example.com/put", u"http://other.com/put", ""},
        {"a=1; Domain=ample.com", u"http://example.com/put", u"http://example.com/put", ""},
        {"a=1; Domain=0.0.1", u"http://127.0.0.1/put", u"http://127.0.0.1/put", ""},
        {"a=1; Path=/app", u"http://h/app/put", u"http://h/app", "a=1"},
        {"a=1; Path=/app", u"http://h/app/put", u"http://h/app/v1/put?x=1", "a=1"},
        {"a=1; Path=/app", u"http://h/app/put", u"http://h/application", ""},
        {"a=1; Path=/app", u"http://h/app/put", u"http://h/", ""},
        {"a=1", u"http://h/app/v1/put", u"http://h/app/v1/other", "a=1"},
        {"a=1", u"http://h/app/v1/put", u"http://h/app/put", ""},
        {"a=1; Path=relative", u"http://h/app/v1/put", u"http://h/app/v1/x", "a=1"},
        {"a=1; Secure", u"http://h/put", u"http://h/put", ""},
        {"a=1; Secure", u"https://h/put", u"https://h/put", "a=1"},
        {"a=1; Secure", u"https://h/put", u"http://h/put", ""},
        {"a=1", u"http://h/put", u"https://h/put", "a=1"},
        {" a = 1 ; path=/ ", u"http://h/put", u"http://h/x", "a=1"},
        {"a=x=y", u"http://h/put", u"http://h/put", "a=x=y"},
        {"a=", u"http://h/put", u"http://h/put", "a="},
        {"novalue", u"http://h/put", u"http://h/put", ""},
        {"=1", u"http://h/put", u"http://h/put", ""},
    };
    const auto now = std::chrono::system_clock::now();
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.setCookie);
        CookieStore store;
        store.store(url(c.setBy), c.setCookie, now);
        EXPECT_EQ(store.cookieHeader(url(c.askedBy), now), c.header);
    }
}

struct ExpiryCase {
    const char* setCookie;
    bool liveNow;
    bool liveInAnHour;
};

TEST(CookieStore, HonoursExpiry)
{
    // 2030-06-15 12:00:00 UTC
    const auto now = std::chrono::sys_days(std::chrono::year(2030) / 6 / 15) + 12h;
    // Max-Age outranks Expires, so a 1970 date with Max-Age=60 still lives for a minute. An
    // unreadable value is ignored, which leaves a cookie without expiry.
    const ExpiryCase cases[] = {
        {"a=1", true, true},
        {"a=1; Max-Age=60", true, false},
        {"a=1; Max-Age=7200", true, true},
        {"a=1; Max-Age=0", false, false},
        {"a=1; Max-Age=-5", false, false},
        {"a=1; Max-Age=soon", true, true},
        {"a=1; Expires=Sat, 15 Jun 2030 12:30:00 GMT", true, false},
        {"a=1; Expires=Sat, 15-Jun-30 14:00:00 GMT", true, true},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false, false},
        {"a=1; Expires=not a date", true, true},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", true, false},
        // Dates beyond either end of the clock: the usual "never" and "long ago".
        {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", true, true},
        {"a=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT", false, false},
    };
    for (const ExpiryCase& c : cases) {
        SCOPED_TRACE(c.setCookie);
        CookieStore store;
        store.store(url(u"http://h/"), c.setCookie, now);
        EXPECT_EQ(store.cookieHeader(url(u"http://h/"), now), c.liveNow ? "a=1" : "");
        // One hour on is 13:00, past the 12:30 date and the 60 seconds but short of 14:00 and of
        // 7200 seconds.
        EXPECT_EQ(store.cookieHeader(url(u"http://h/"), now + 1h), c.liveInAnHour ? "a=1" : "");
    }
}

TEST(CookieStore, ReplacesCookiesAndOrdersThemByPathThenAge)
{
    CookieStore store;
    const HttpUrl page = url(u"http://h/app/put");
    store.store(page, "first=1; Path=/");
    store.store(page, "deep=1; Path=/app");
    store.store(page, "second=1; Path=/");
    store.store(page, "first=2; Path=/");
    // The longer path /app comes first, and equal paths go by age. A replaced cookie keeps its
    // original place, so first=2 still precedes second=1.
    EXPECT_EQ(store.cookieHeader(page), "deep=1; first=2; second=1");

    // Path=/ is needed to hit the stored cookie: the default path for /app/put would be /app,
    // which names a different one.
    store.store(page, "first=; Path=/; Max-Age=0");
    EXPECT_EQ(store.cookieHeader(page), "deep=1; second=1");
}

TEST(CookieStore, NeverExpiringCookieReplacesAnOlderOneAndALongPastDateDeletesIt)
{
    CookieStore store;
    const HttpUrl page = url(u"http://h/put");
    store.store(page, "session=old");
    // If this date wrapped round in conversion it would look past, and the cookie would be deleted
    // instead of replaced.
    store.store(page, "session=new; Expires=Fri, 31 Dec 9999 23:59:59 GMT");
    EXPECT_EQ(store.cookieHeader(page), "session=new");

    store.store(page, "session=; Expires=Mon, 01 Jan 1601 00:00:00 GMT");
    EXPECT_EQ(store.cookieHeader(page), "");
}

}  // namespace
}  // namespace ruvelta
