#pragma once
// The current user's Internet settings in the registry, written the way Internet Options stores them: WinHTTP reads
// the binary DefaultConnectionSettings, WinINet the ProxyEnable / ProxyServer / ProxyOverride / AutoConfigURL values;
// both are written. Set back to a direct connection when this ends, for the tests that follow in the prefix.

#include <cstdint>
#include <string>

namespace ruvelta::test {

class InternetOptions {
public:
    enum Flags : std::uint32_t { kDirect = 1, kFixedProxy = 2, kScript = 4, kDetect = 8 };

    InternetOptions() = default;
    ~InternetOptions();
    InternetOptions(const InternetOptions&) = delete;
    InternetOptions& operator=(const InternetOptions&) = delete;

    // Throws std::runtime_error when the registry refuses.
    void set(std::uint32_t flags, const std::string& proxy, const std::string& bypass, const std::string& script);

private:
    std::uint32_t counter_ = 100;
};

}  // namespace ruvelta::test
