/*
 * Builds a small certificate authority in memory with OpenSSL and issues server certificates from
 * it as PEM text. The authority and each server certificate take the same path: a new P-256 key, a
 * certificate filled in by newCertificate(), extensions, and the signature last, because it covers
 * all that came before. The authority's key and certificate stay in Keys so that issue() can sign
 * with them. OpenSslTrust then points OpenSSL at the authority's PEM through the process
 * environment.
 */
#include "support/test_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ruvelta::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test authority: cannot ") + what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "make a key");
    return key;
}

bool isIpAddress(const std::string& name)
{
    // Parsing yields null for anything but an IPv4 or IPv6 address, and the free function accepts
    // null.
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str());
    ASN1_OCTET_STRING_free(address);
    return address != nullptr;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    // The context lets values such as "hash" and "keyid:always" be worked out from the two
    // certificates, so the subject's public key must be set before this is called.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    // X509_add_ext appends a copy (-1 means at the end), so the extension made here is still ours
    // to free.
    check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "add an extension");
    X509_EXTENSION_free(extension);
}

// A certificate for subjectKey with the given common name, issued by issuer (itself when issuer is null); sign()
// signs it once its extensions are in.
Certificate newCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, Validity validity)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "make a certificate");
    X509* c = certificate.get();
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "draw a serial number");
    // Clearing the top bit keeps the serial positive within 16 bytes: a first byte of 0xFF becomes
    // 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)) != nullptr,
          "set the serial number");
    BN_free(number);
    check(X509_set_version(c, X509_VERSION_3) == 1, "set the version");
    // Both offsets are seconds from now; the default validity gives -3600 and 86400, so a
    // certificate is already valid when issued.
    X509_gmtime_adj(X509_getm_notBefore(c), static_cast<long>(validity.from.count()));
    X509_gmtime_adj(X509_getm_notAfter(c), static_cast<long>(validity.until.count()));
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // The subject's name is complete by now, which a self-signed certificate needs, as it is
    // copied here as the issuer's.
    check(X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1, "name the issuer");
    check(X509_set_pubkey(c, subjectKey) == 1, "set the key");
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key)
{
    // X509_sign returns the signature's size, or 0 on failure, hence the test for more than 0
    // rather than for 1.
    check(X509_sign(certificate, key, EVP_sha256()) > 0, "sign");
}

std::string pemOf(X509* certificate)
{
    BIO* memory = BIO_new(BIO_s_mem());
    check(memory != nullptr && PEM_write_bio_X509(memory, certificate) == 1, "write a certificate");
    char* data = nullptr;
    // data points into the BIO's own memory and has no terminator, so it is copied by size before
    // the BIO is freed.
    const long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

std::string pemOf(EVP_PKEY* key)
{
    BIO* memory = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted.
    check(memory != nullptr && PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write a key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

}  // namespace

struct TestAuthority::Keys {
    Key key;
    Certificate certificate;
    std::string certificatePem;
};

TestAuthority::TestAuthority() : keys_(std::make_unique<Keys>())
{
    keys_->key = newKey();
    keys_->certificate = newCertificate(keys_->key.get(), "Test CA", nullptr, {});
    X509* c = keys_->certificate.get();
    addExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Gives the authority the key identifier that issue() refers to in its certificates' authority
    // key identifier.
    addExtension(c, c, NID_subject_key_identifier, "hash");
    sign(c, keys_->key.get());
    keys_->certificatePem = pemOf(c);
}

TestAuthority::~TestAuthority() = default;

const std::string& TestAuthority::certificatePem() const
{
    return keys_->certificatePem;
}

// Each call makes a new key, so two certificates for the same names still differ. The first name
// becomes the common name, or "server" when there are none.
IssuedCertificate TestAuthority::issue(const std::vector<std::string>& names, Validity validity) const
{
    Key key = newKey();
    Certificate certificate =
        newCertificate(key.get(), names.empty() ? "server" : names.front(), keys_->certificate.get(), validity);
    X509* c = certificate.get();
    X509* issuer = keys_->certificate.get();
    std::string alternativeNames;
    for (const std::string& name : names)
        alternativeNames +=
            (alternativeNames.empty() ? "" : ",") + std::string(isIpAddress(name) ? "IP:" : "DNS:") + name;
    addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(c, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
    // Without names the extension is left out, since an empty value would not parse.
    if (!alternativeNames.empty())
        addExtension(c, issuer, NID_subject_alt_name, alternativeNames);
    sign(c, keys_->key.get());
    return {pemOf(c), pemOf(key.get())};
}

OpenSslTrust::OpenSslTrust(const TestAuthority& authority, const std::filesystem::path& folder)
{
    const auto bundle = folder / "trusted-ca.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // environment names it.
    std::ofstream(bundle, std::ios::binary) << authority.certificatePem();
    // An empty folder stands in for the default certificate directory, which OpenSSL would
    // otherwise search besides the file.
    std::filesystem::create_directories(folder / "no-more-cas");
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (folder / "no-more-cas").c_str(), 1);
}

OpenSslTrust::~OpenSslTrust()
{
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

}  // namespace ruvelta::test
