// Schannel through SSPI, on buffers only. Schannel is told to leave the certificate alone; once the handshake is
// through, the chain is built by the system's chain engine (the user's and the machine's trust stores, so a company
// CA that the user or the domain trusts works) and judged by the SSL policy for the host name, before a single byte
// of the request is sealed.

#include "net/tls_channel.h"

#include "net/http_transport.h"
#include "net/tls_credentials_win.h"
#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"
#include "platform/windows_error.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <vector>

namespace ruvelta {

namespace {

// Compared in open with a record's first byte, which in TLS is its content type.
constexpr unsigned char kAlertRecord = 0x15;
// SECURITY_FLAG_IGNORE_REVOCATION of wininet.h: the SSL policy takes "revocation not known" for no error. A known
// revocation still fails, from the chain's own status below.
constexpr DWORD kRevocationUnknownIsNoError = 0x00000080;
// One byte of type, two of version and two of length; with fewer, open waits instead of calling
// DecryptMessage.
constexpr std::size_t kRecordHeader = 5;

// Two of these flags bind other code here: ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the
// token that step must free, and ISC_REQ_MANUAL_CRED_VALIDATION leaves judging the certificate to
// verifyServer.
constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY
    | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

using CertificateContext = SystemOwned<PCCERT_CONTEXT, CertFreeCertificateContext>;
using CertificateChain = SystemOwned<PCCERT_CHAIN_CONTEXT, CertFreeCertificateChain>;
using ContextBuffer = SystemOwned<void*, FreeContextBuffer>;
using Credentials = SystemOwned<CredHandle, FreeCredentialsHandle>;
using SecurityContext = SystemOwned<CtxtHandle, DeleteSecurityContext>;

TransportError failure(TransportFailure kind, const char* what, unsigned long code)
{
    return TransportError(kind, windowsFailure(std::string("TLS: ") + what, code));
}

// The newer credential form first; the older where the system does not take it.
Credentials acquireCredentials()
{
    TlsCredentialRequest request;
    // A writable array, because the call takes a non-const pointer to the package name.
    wchar_t package[] = UNISP_NAME_W;
    CredHandle handle{};
    SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                       &request.current, nullptr, nullptr, &handle, nullptr);
    if (status != SEC_E_OK)
        status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &request.older, nullptr,
                                           nullptr, &handle, nullptr);
    if (status != SEC_E_OK)
        throw failure(TransportFailure::tls, "cannot set up", static_cast<unsigned long>(status));
    return Credentials(handle);
}

// The chain of the server's certificate, built by the chain engine and judged by the SSL policy for hostName.
// Revocation counts where the system already knows it; asking the network here could hold the window past every
// time limit.
void verifyServer(const CtxtHandle& context, const std::wstring& hostName)
{
    CertificateContext certificate;
    SECURITY_STATUS status = QueryContextAttributesW(const_cast<CtxtHandle*>(&context), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                                     certificate.receive());
    if (status != SEC_E_OK || !certificate.valid())
        throw failure(TransportFailure::certificate, "the server showed no certificate",
                      static_cast<unsigned long>(status));

    // The chain must be good for server authentication; a certificate issued only for other uses
    // is marked in the chain's status.
    LPSTR serverUsage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverUsage;
    CertificateChain chain;
    // The certificate's own store is passed along because it holds the intermediate certificates
    // the server sent, which the engine may need to reach a root. The cache-only flag keeps the
    // revocation check off the network.
    const BOOL built =
        CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate.get()->hCertStore, &chainPara,
                                CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY,
                                nullptr, chain.receive());
    if (!built)
        throw failure(TransportFailure::certificate, "cannot build the certificate chain", GetLastError());

    // The policy parameter takes a non-const pointer, so it gets a copy, which must live until the
    // policy call returns.
    std::wstring name = hostName;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA sslPara{};
    sslPara.cbSize = sizeof sslPara;
    sslPara.dwAuthType = AUTHTYPE_SERVER;
    sslPara.fdwChecks = kRevocationUnknownIsNoError;
    sslPara.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &sslPara;
    CERT_CHAIN_POLICY_STATUS policyStatus{};
    policyStatus.cbSize = sizeof policyStatus;
    const BOOL judged =
        CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara, &policyStatus);
    // The return value tells only whether the check could be made; the verdict on the certificate
    // is in policyStatus.dwError, so both must be tested.
    if (!judged)
        throw failure(TransportFailure::certificate, "cannot check the certificate", GetLastError());
    if (policyStatus.dwError != 0)
        throw failure(TransportFailure::certificate, "the server's certificate is refused", policyStatus.dwError);
    // Wine's SSL policy lets a chain that ends short of a trusted root pass, so the chain's own verdict counts too.
    constexpr DWORD kRevocationNotKnown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // Clears only the bits for unknown or offline revocation. A status with just those two becomes
    // 0 and passes, while an untrusted root or a known revocation leaves its bit set and is
    // refused.
    const DWORD chainErrors = chain.get()->TrustStatus.dwErrorStatus & ~kRevocationNotKnown;
    if (chainErrors != 0)
        throw failure(TransportFailure::certificate, "the server's certificate chain is refused", chainErrors);
}

}  // namespace

// Fills both credential forms, so that acquireCredentials can try one after the other.
TlsCredentialRequest::TlsCredentialRequest()
{
    // The newer form names what it turns off: everything but TLS 1.2 and 1.3.
    parameters.grbitDisabledProtocols = ~kTlsClientProtocols;
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    current.cTlsParameters = 1;
    // Points into this same object: a copy of the request would still refer to the original's
    // parameters, so the original has to outlive its use.
    current.pTlsParameters = &parameters;
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    // The same flags in the older form, so falling back to it changes neither the manual
    // validation nor the ban on default credentials.
    older.dwFlags = current.dwFlags;
}

// context is declared after credentials and so is deleted before them. sizes stays zero until
// handshake has returned true, and seal relies on it, so nothing may be sealed earlier. hostName
// serves both as the handshake's target name and as the name verifyServer checks.
struct TlsChannel::Session {
    std::wstring hostName;
    Credentials credentials;
    SecurityContext context;
    SecPkgContext_StreamSizes sizes{};

    // One call of the handshake on what received holds; what Schannel did not use stays in received.
    SECURITY_STATUS step(std::string& received, std::string& toSend)
    {
        // Schannel gets a copy, so received stays whole if the message turns out to be incomplete.
        std::vector<char> input(received.begin(), received.end());
        // The second buffer starts empty to give Schannel a place to report bytes it did not use,
        // by changing its type to SECBUFFER_EXTRA.
        std::array<SecBuffer, 2> inputBuffers{
            {{static_cast<ULONG>(input.size()), SECBUFFER_TOKEN, input.data()}, {0, SECBUFFER_EMPTY, nullptr}}};
        SecBufferDesc inputDescription{SECBUFFER_VERSION, 2, inputBuffers.data()};
        SecBuffer outputBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outputDescription{SECBUFFER_VERSION, 1, &outputBuffer};
        ULONG attributes = 0;
        const bool first = !context.valid();
        CtxtHandle made{};
        // The first call passes no context and no input and receives a new handle in made; later
        // calls pass the existing context, which is updated in place.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            credentials.pointer(), first ? nullptr : context.pointer(), hostName.data(), kContextRequest, 0, 0,
            first ? nullptr : &inputDescription, 0, first ? &made : nullptr, &outputDescription, &attributes, nullptr);
        const ContextBuffer token(outputBuffer.pvBuffer);
        // Success and progress codes are not negative, error codes are. A failed first call made
        // no context, so there is none to take over.
        if (first && status >= 0)
            context = SecurityContext(made);
        // Leaves before received is touched: the same bytes must be offered again once more have
        // arrived behind them.
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return status;
        if (token.valid())
            toSend.append(static_cast<const char*>(token.get()), outputBuffer.cbBuffer);
        // The unused bytes are the tail of the input. With 300 bytes received and 80 reported as
        // extra, the first 220 are erased and 80 remain for the next step.
        if (inputBuffers[1].BufferType == SECBUFFER_EXTRA)
            received.erase(0, received.size() - inputBuffers[1].cbBuffer);
        else
            received.clear();
        return status;
    }
};

TlsChannel::TlsChannel(const std::string& hostName) : session_(std::make_unique<Session>())
{
    session_->hostName = toWide(hostName);
    session_->credentials = acquireCredentials();
}

TlsChannel::~TlsChannel() = default;

// The first call only produces the client's opening message. received should be empty then,
// because step clears it without passing it to Schannel.
bool TlsChannel::handshake(std::string& received, std::string& toSend)
{
    Session& s = *session_;
    if (!s.context.valid()) {
        const SECURITY_STATUS status = s.step(received, toSend);
        if (status != SEC_I_CONTINUE_NEEDED)
            throw failure(TransportFailure::tls, "cannot start the handshake", static_cast<unsigned long>(status));
        return false;
    }
    // One step may use only part of what arrived, so the loop goes on while bytes remain. It ends
    // with false when they run out or when the next message is incomplete.
    while (!received.empty()) {
        const SECURITY_STATUS status = s.step(received, toSend);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (status == SEC_I_CONTINUE_NEEDED)
            continue;
        if (status != SEC_E_OK)
            throw failure(TransportFailure::tls, "handshake failed", static_cast<unsigned long>(status));
        // Schannel was told not to judge the certificate, so SEC_E_OK alone proves nothing about
        // the server. This check must stay ahead of the return of true, on which callers start
        // sending.
        verifyServer(s.context.get(), s.hostName);
        // The header, trailer and message limits are known only once the handshake is complete;
        // seal builds its records from them.
        const SECURITY_STATUS sized = QueryContextAttributesW(s.context.pointer(), SECPKG_ATTR_STREAM_SIZES, &s.sizes);
        if (sized != SEC_E_OK)
            throw failure(TransportFailure::tls, "cannot size the records", static_cast<unsigned long>(sized));
        return true;
    }
    return false;
}

// Cuts plain into records of at most cbMaximumMessage bytes: with a limit of 16384, 40000 bytes
// become records carrying 16384, 16384 and 7232. Empty input adds nothing.
void TlsChannel::seal(std::string_view plain, std::string& toSend)
{
    Session& s = *session_;
    while (!plain.empty()) {
        const std::size_t take = std::min<std::size_t>(plain.size(), s.sizes.cbMaximumMessage);
        // Header, data and trailer lie side by side in one block, because EncryptMessage works in
        // place and the result is sent as one run of bytes.
        std::vector<char> record(s.sizes.cbHeader + take + s.sizes.cbTrailer);
        std::copy_n(plain.data(), take, record.data() + s.sizes.cbHeader);
        std::array<SecBuffer, 4> buffers{
            {{s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
             {static_cast<ULONG>(take), SECBUFFER_DATA, record.data() + s.sizes.cbHeader},
             {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + s.sizes.cbHeader + take},
             {0, SECBUFFER_EMPTY, nullptr}}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers.data()};
        const SECURITY_STATUS status = EncryptMessage(s.context.pointer(), 0, &description, 0);
        if (status != SEC_E_OK)
            throw failure(TransportFailure::tls, "cannot seal the request", static_cast<unsigned long>(status));
        // Uses the sizes EncryptMessage wrote back, not those reserved, since the trailer may come
        // out shorter than cbTrailer.
        toSend.append(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        plain.remove_prefix(take);
    }
}

// Decrypts one record a pass until the bytes run out, the next record is incomplete or the server
// closes. Records decrypted before a close are already in plain, so plain counts even when the
// result is false.
bool TlsChannel::open(std::string& received, std::string& plain)
{
    Session& s = *session_;
    while (received.size() >= kRecordHeader) {
        // Noted now because this record is erased from received before the test at the end of the
        // pass.
        const bool alertRecord = static_cast<unsigned char>(received.front()) == kAlertRecord;
        // DecryptMessage overwrites its input, so it works on a copy; for an incomplete record
        // received must keep the original bytes.
        std::vector<char> record(received.begin(), received.end());
        // One buffer goes in holding everything; the three empty ones leave room for
        // DecryptMessage to mark out header, data, trailer and any bytes beyond the record. Their
        // order is not relied on: the loop below goes by type.
        std::array<SecBuffer, 4> buffers{{{static_cast<ULONG>(record.size()), SECBUFFER_DATA, record.data()},
                                          {0, SECBUFFER_EMPTY, nullptr},
                                          {0, SECBUFFER_EMPTY, nullptr},
                                          {0, SECBUFFER_EMPTY, nullptr}}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers.data()};
        const SECURITY_STATUS status = DecryptMessage(s.context.pointer(), &description, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return true;
        if (status == SEC_I_CONTEXT_EXPIRED)
            return false;
        if (status != SEC_E_OK)
            throw failure(TransportFailure::tls, "cannot read the session", static_cast<unsigned long>(status));

        std::size_t carried = 0;
        std::size_t extra = 0;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA) {
                plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
                carried = buffer.cbBuffer;
            } else if (buffer.BufferType == SECBUFFER_EXTRA) {
                extra = buffer.cbBuffer;
            }
        }
        // Drops the record just read and keeps what follows. With 1000 bytes received and 400
        // extra, the first 600 go; with no extra, everything goes.
        received.erase(0, received.size() - extra);
        // Wine's Schannel reports the server's close as an alert record that decrypts to nothing.
        if (alertRecord && carried == 0)
            return false;
    }
    // Reached with fewer than five bytes left, possibly none: the session is still open and needs
    // more from the server.
    return true;
}

}  // namespace ruvelta
