#pragma once
// Where host names were found, kept for a while.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ruvelta {

// Where host names were found, kept for a while: a series of exchanges with one server then looks its name up once
// instead of before every exchange, as each lookup costs a thread of its own (under Wine, several milliseconds). The
// address that last took a connection comes first, so a name with an address that refuses is not tried there each
// time. For the use of one thread.
class HostAddressCache {
public:
    explicit HostAddressCache(std::chrono::milliseconds keepFor = std::chrono::minutes(1));

    // host's addresses, as numeric text, the one that last took a connection first; empty when host is unknown or was
    // found longer ago than the cache keeps it.
    std::vector<std::string> find(const std::string& host) const;
    void remember(const std::string& host, std::vector<std::string> addresses);
    void tookConnection(const std::string& host, const std::string& address);
    void forget(const std::string& host);

private:
    struct Found {
        std::vector<std::string> addresses;
        std::chrono::steady_clock::time_point when;
    };

    std::chrono::milliseconds keepFor_;
    std::map<std::string, Found> found_;
};

template <typename T>
void moveToFront(std::vector<T>& items, const T& item)
{
    const auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end())
        std::rotate(items.begin(), found, found + 1);
}

}  // namespace ruvelta
