// Negotiate and NTLM through SSPI with the logged-on user's own credentials: no password is asked for or stored.

#include "platform/proxy_login.h"
#include "platform/transport_error.h"
#include "platform/wide_text_win.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>

namespace ruvelta {

namespace {

// The status is written as eight hex digits, for example 0x8009030C; with the prefix and the NUL
// that takes 11 of the 16 characters.
TransportError refusal(const char* what, SECURITY_STATUS status)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return TransportError(TransportFailure::proxyRefusedLogin,
                          std::string("proxy log-in: ") + what + " (" + code + ")");
}

// Every status after which InitializeSecurityContext has made (or kept) the context, which must then be deleted.
bool madeContext(SECURITY_STATUS status)
{
    return status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_NEEDED
        || status == SEC_I_COMPLETE_AND_CONTINUE;
}

}  // namespace

// Owns the two SSPI handles of one log-in. Each flag is set only once its handle exists, so a
// constructor or step that throws midway frees just what was made. The security context goes
// before the credentials it was built from.
struct SecurityHandshake::Context {
    CredHandle credentials{};
    bool hasCredentials = false;
    CtxtHandle context{};
    bool hasContext = false;
    std::wstring target;

    ~Context()
    {
        if (hasContext)
            DeleteSecurityContext(&context);
        if (hasCredentials)
            FreeCredentialsHandle(&credentials);
    }
};

// Only the status matters here; the package description is allocated by SSPI and has to be given
// back.
bool SecurityHandshake::offers(std::string_view package)
{
    PSecPkgInfoW info = nullptr;
    std::wstring name = toWide(package);
    if (QuerySecurityPackageInfoW(name.data(), &info) != SEC_E_OK)
        return false;
    FreeContextBuffer(info);
    return true;
}

SecurityHandshake::SecurityHandshake(const std::string& package, const std::string& host)
{
    auto context = std::make_unique<Context>();
    std::wstring name = toWide(package);
    TimeStamp expiry{};
    const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, name.data(), SECPKG_CRED_OUTBOUND, nullptr,
                                                             nullptr, nullptr, nullptr, &context->credentials, &expiry);
    if (status != SEC_E_OK)
        throw refusal("no credentials", status);
    context->hasCredentials = true;
    // The service name that a Kerberos ticket is requested for: host "proxy" gives "HTTP/proxy".
    context->target = L"HTTP/" + toWide(host);
    context_ = std::move(context);
}

SecurityHandshake::~SecurityHandshake() = default;

// Runs one leg and returns the raw token to send; ProxyLogin does the Base64. The first call has
// no context yet, so it passes neither context nor input and ignores fromProxy. Later calls pass
// both, continuing the same context, so the legs must come in order on one object.
std::string SecurityHandshake::step(const std::string& fromProxy)
{
    SecBuffer inBuffer{static_cast<unsigned long>(fromProxy.size()), SECBUFFER_TOKEN,
                       const_cast<char*>(fromProxy.data())};
    SecBufferDesc input{SECBUFFER_VERSION, 1, &inBuffer};
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outBuffer};
    ULONG attributes = 0;
    TimeStamp expiry{};
    SECURITY_STATUS status = InitializeSecurityContextW(
        &context_->credentials, context_->hasContext ? &context_->context : nullptr, context_->target.data(),
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0, SECURITY_NATIVE_DREP, context_->hasContext ? &input : nullptr,
        0, &context_->context, &output, &attributes, &expiry);
    // Recorded before anything below can throw, so that the destructor deletes the context.
    if (madeContext(status))
        context_->hasContext = true;
    // Some packages leave the token to be finished before it goes out.
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
        const SECURITY_STATUS completed = CompleteAuthToken(&context_->context, &output);
        // Once completed, the status is reduced to its plain counterpart: SEC_I_COMPLETE_NEEDED
        // becomes SEC_E_OK, and SEC_I_COMPLETE_AND_CONTINUE becomes SEC_I_CONTINUE_NEEDED. A
        // failed completion keeps its own error for the check below.
        status = completed != SEC_E_OK ? completed : status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
    }
    std::string token;
    // ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate this buffer. It is copied and freed before the
    // status check, so a failing leg does not leak it.
    if (outBuffer.pvBuffer) {
        token.assign(static_cast<const char*>(outBuffer.pvBuffer), outBuffer.cbBuffer);
        FreeContextBuffer(outBuffer.pvBuffer);
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
        throw refusal("the handshake failed", status);
    return token;
}

}  // namespace ruvelta
