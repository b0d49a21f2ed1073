#pragma once
// A certificate authority made afresh for one test, and the server certificates it signs (native tests only).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ruvelta::test {

struct IssuedCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// When a certificate is valid, relative to now.
struct Validity {
    std::chrono::seconds from = -std::chrono::hours(1);
    std::chrono::seconds until = std::chrono::hours(24);
};

class TestAuthority {
public:
    TestAuthority();  // a new key and a self-signed CA certificate
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& certificatePem() const;

    // A server certificate for names: DNS names, or IP addresses written as such.
    IssuedCertificate issue(const std::vector<std::string>& names, Validity validity = {}) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

// While it lives, OpenSSL in this process trusts the authority and nothing else: through SSL_CERT_FILE and
// SSL_CERT_DIR, which replace the system's CA bundle; nothing is installed. Files go into folder.
class OpenSslTrust {
public:
    OpenSslTrust(const TestAuthority& authority, const std::filesystem::path& folder);
    ~OpenSslTrust();
    OpenSslTrust(const OpenSslTrust&) = delete;
    OpenSslTrust& operator=(const OpenSslTrust&) = delete;
};

}  // namespace ruvelta::test
