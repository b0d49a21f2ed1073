// OpenSSL behind two memory buffers: one that the transport fills with what arrived, one that it empties onto the
// socket. Trust comes from OpenSSL's default locations, the system's CA bundle (SSL_CERT_FILE and SSL_CERT_DIR
// replace them, as for every OpenSSL program).

#include "net/tls_channel.h"

#include "net/http_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>

namespace ruvelta {

namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Takes the oldest queued error, then empties the queue: an entry left behind would be reported
// for a later failure and could mislead SSL_get_error, which looks at the same queue.
std::string lastOpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no further detail";
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

// The parser returns null for text that is not an address. The free accepts null, and afterwards
// the pointer is only compared, never followed.
bool isIpAddress(const std::string& host)
{
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    ASN1_OCTET_STRING_free(address);
    return address != nullptr;
}

}  // namespace

// ssl is declared after context and so is freed first; freeing it also frees both memory buffers,
// which is why they are plain pointers.
struct TlsChannel::Session {
    std::unique_ptr<SSL_CTX, ContextFree> context;
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* fromServer = nullptr;  // owned by ssl
    BIO* toServer = nullptr;    // owned by ssl

    // Moves everything into fromServer and empties received. An incomplete record therefore waits
    // inside OpenSSL's buffers until a later call brings the rest.
    void take(std::string& received) const
    {
        if (!received.empty()
            && BIO_write(fromServer, received.data(), static_cast<int>(received.size()))
                != static_cast<int>(received.size()))
            throw TransportError(TransportFailure::tls, "TLS: cannot buffer the server's bytes");
        received.clear();
    }

    // Reads until the memory buffer has nothing left, when BIO_read returns no positive count. For
    // 40000 waiting bytes the reads give 16384, 16384 and 7232.
    void drain(std::string& toSend) const
    {
        std::array<char, 16384> chunk{};
        int count = 0;
        while ((count = BIO_read(toServer, chunk.data(), static_cast<int>(chunk.size()))) > 0)
            toSend.append(chunk.data(), static_cast<std::size_t>(count));
    }
};

TlsChannel::TlsChannel(const std::string& hostName) : session_(std::make_unique<Session>())
{
    Session& s = *session_;
    s.context.reset(SSL_CTX_new(TLS_client_method()));
    if (!s.context || SSL_CTX_set_min_proto_version(s.context.get(), TLS1_2_VERSION) != 1
        || SSL_CTX_set_default_verify_paths(s.context.get()) != 1)
        throw TransportError(TransportFailure::tls, "TLS: cannot set up: " + lastOpenSslError());
    // With SSL_VERIFY_PEER and no callback, a chain or host name that does not verify makes the
    // handshake itself fail, so a result of 1 in handshake also means a verified server.
    SSL_CTX_set_verify(s.context.get(), SSL_VERIFY_PEER, nullptr);

    s.ssl.reset(SSL_new(s.context.get()));
    if (!s.ssl)
        throw TransportError(TransportFailure::tls, "TLS: cannot set up: " + lastOpenSslError());
    // An address is checked against the certificate's address entries; only a name goes out as SNI.
    if (SSL_set1_host(s.ssl.get(), hostName.c_str()) != 1
        || (!isIpAddress(hostName) && SSL_set_tlsext_host_name(s.ssl.get(), hostName.c_str()) != 1))
        throw TransportError(TransportFailure::tls, "TLS: cannot name the host: " + lastOpenSslError());
    s.fromServer = BIO_new(BIO_s_mem());
    s.toServer = BIO_new(BIO_s_mem());
    // Until SSL_set_bio nobody owns the buffers, so the one that was made is freed by hand;
    // BIO_free accepts the null one.
    if (!s.fromServer || !s.toServer) {
        BIO_free(s.fromServer);
        BIO_free(s.toServer);
        throw TransportError(TransportFailure::tls, "TLS: cannot set up buffers");
    }
    // An empty buffer means "wait for more", never the end of the stream.
    BIO_set_mem_eof_return(s.fromServer, -1);
    // Hands both buffers over to ssl; from here on they must not be freed separately.
    SSL_set_bio(s.ssl.get(), s.fromServer, s.toServer);
    SSL_set_connect_state(s.ssl.get());
}

TlsChannel::~TlsChannel() = default;

bool TlsChannel::handshake(std::string& received, std::string& toSend)
{
    Session& s = *session_;
    s.take(received);
    const int result = SSL_do_handshake(s.ssl.get());
    // Drained before the result is looked at, because the call that finishes the handshake also
    // writes the client's last message, which the server still needs.
    s.drain(toSend);
    if (result == 1)
        return true;
    // The usual way a step ends: OpenSSL has used up what arrived. The first call, with nothing
    // received, leaves the client's opening message in toSend and ends here.
    if (SSL_get_error(s.ssl.get(), result) == SSL_ERROR_WANT_READ)
        return false;
    // Separates a refused certificate from other failures. The verdict stays X509_V_OK when the
    // handshake broke for another reason, and the general error below is thrown.
    const long verdict = SSL_get_verify_result(s.ssl.get());
    if (verdict != X509_V_OK)
        throw TransportError(
            TransportFailure::certificate,
            std::string("TLS: the server's certificate is refused: ") + X509_verify_cert_error_string(verdict));
    throw TransportError(TransportFailure::tls, "TLS: handshake failed: " + lastOpenSslError());
}

// Empty input skips SSL_write, whose behaviour for zero bytes is undefined. The drain still runs,
// so anything SSL_read queued for the server during open goes out here.
void TlsChannel::seal(std::string_view plain, std::string& toSend)
{
    Session& s = *session_;
    if (!plain.empty() && SSL_write(s.ssl.get(), plain.data(), static_cast<int>(plain.size())) <= 0)
        throw TransportError(TransportFailure::tls, "TLS: cannot seal the request: " + lastOpenSslError());
    s.drain(toSend);
}

bool TlsChannel::open(std::string& received, std::string& plain)
{
    Session& s = *session_;
    s.take(received);
    std::array<char, 16384> chunk{};
    // What arrived may hold several records, so reading goes on until OpenSSL asks for more bytes.
    for (;;) {
        const int count = SSL_read(s.ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (count > 0) {
            plain.append(chunk.data(), static_cast<std::size_t>(count));
            continue;
        }
        switch (SSL_get_error(s.ssl.get(), count)) {
        case SSL_ERROR_WANT_READ:
            return true;
        // The server's closing message. Data read earlier in this call is already in plain, so
        // plain counts even when the result is false.
        case SSL_ERROR_ZERO_RETURN:
            return false;
        default:
            throw TransportError(TransportFailure::tls, "TLS: cannot read the session: " + lastOpenSslError());
        }
    }
}

}  // namespace ruvelta
