/*
 * Keeps each host's addresses with the time they were remembered; age is judged only on reading,
 * so a stale entry stays in the map until it is replaced or forgotten.
 */
#include "net/host_address_cache.h"

namespace ruvelta {

using Clock = std::chrono::steady_clock;

HostAddressCache::HostAddressCache(std::chrono::milliseconds keepFor) : keepFor_(keepFor)
{}

std::vector<std::string> HostAddressCache::find(const std::string& host) const
{
    const auto found = found_.find(host);
    if (found == found_.end() || Clock::now() - found->second.when >= keepFor_)
        return {};
    return found->second.addresses;
}

void HostAddressCache::remember(const std::string& host, std::vector<std::string> addresses)
{
    found_[host] = {std::move(addresses), Clock::now()};
}

void HostAddressCache::tookConnection(const std::string& host, const std::string& address)
{
    const auto found = found_.find(host);
    if (found == found_.end())
        return;
    // Only the order changes: the entry's time is left alone, so steady use doesn't put off the
    // next lookup.
    moveToFront(found->second.addresses, address);
}

void HostAddressCache::forget(const std::string& host)
{
    found_.erase(host);
}

}  // namespace ruvelta
