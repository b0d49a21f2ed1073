/*
 * Keeps a PEM certificate in the current user's Root store while the object lives: the constructor
 * decodes it to DER and adds it, and the destructor deletes that same entry before closing the
 * store.
 */
#include "support/trusted_authority_win.h"

#include <stdexcept>

namespace ruvelta::test {

TrustedAuthority::TrustedAuthority(const std::string& pem)
{
    DWORD size = 0;
    // Without a buffer this call only reports the decoded size, which the second call then fills.
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        throw std::runtime_error("cannot read the authority's certificate");
    std::string der(size, '\0');
    CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store_
        || !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added_))
        throw std::runtime_error("cannot add the authority to the Root store");
    // Written through to the registry now, where the chain engine reads the store from.
    CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

TrustedAuthority::~TrustedAuthority()
{
    // Deleting also frees the context in added_, even on failure, so it needs no release of its
    // own.
    CertDeleteCertificateFromStore(added_);
    CertCloseStore(store_, 0);
}

}  // namespace ruvelta::test
