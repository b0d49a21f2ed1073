#pragma once
// The cookies a server set, kept in memory and matched to later requests by the usual domain and path rules.

#include "net/http_transport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

class CookieStore {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Takes the value of one Set-Cookie header of a reply from url. Malformed cookies and cookies for a domain the
    // url does not belong to are ignored; an expiry in the past removes the cookie.
    void store(const HttpUrl& url, std::string_view setCookie, TimePoint now = std::chrono::system_clock::now());

    // "a=1; b=2": the live cookies that match url, longest path first; "" when none match. Cookies marked Secure
    // go over https only.
    std::string cookieHeader(const HttpUrl& url, TimePoint now = std::chrono::system_clock::now()) const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<TimePoint> expires;
        std::uint64_t created = 0;  // order of first arrival
    };

    std::vector<Cookie> cookies_;
    std::uint64_t arrivals_ = 0;
};

}  // namespace ruvelta
