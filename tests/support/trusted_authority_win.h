#pragma once
// A test certificate authority trusted in the current user's Root store (Windows tests under Wine), as a user or a
// domain would trust a company's own authority.

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace ruvelta::test {

// The authority's certificate (PEM) in the current user's Root store, for as long as this lives.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& pem);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

}  // namespace ruvelta::test
