/*
 * Makes company keys, checks their form and computes their digests. The functions share no state;
 * a generated key already meets the rules of isAcceptableCompanyKey.
 */
#include "company_keys.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace ruvelta::server {

namespace {

std::string toHex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0xA7 gives 'a', then '7'.
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

}  // namespace

std::string generateCompanyKey()
{
    std::array<unsigned char, 16> random{};
    // Without this check a failure could pass off the zero-filled array as a key.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw std::runtime_error("the system's random source failed");
    return toHex(random.data(), random.size());
}

bool isAcceptableCompanyKey(std::string_view key)
{
    if (key.size() < 8 || key.size() > 128)
        return false;
    for (const char c : key) {
        // Explicit ranges keep the locale out and refuse bytes beyond ASCII.
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    }
    return true;
}

std::string companyKeyDigest(std::string_view key)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // Only the 32 bytes that SHA-256 wrote are used, not the whole array, which gives 64 digits.
    return toHex(digest.data(), length);
}

}  // namespace ruvelta::server
