// Negotiate and NTLM through SSPI with the logged-on user's own credentials: no password is asked for or stored.

#include "net/proxy_login.h"
#include "net/transport_error.h"
#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"
#include "platform/windows_error.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

namespace ruvelta {

namespace {

using ContextBuffer = SystemOwned<void*, FreeContextBuffer>;
using Credentials = SystemOwned<CredHandle, FreeCredentialsHandle>;
using SecurityContext = SystemOwned<CtxtHandle, DeleteSecurityContext>;

TransportError refusal(const char* what, SECURITY_STATUS status)
{
    return TransportError(TransportFailure::proxyRefusedLogin,
                          windowsFailure(std::string("proxy log-in: ") + what, static_cast<unsigned long>(status)));
}

// Every status after which InitializeSecurityContext has made (or kept) the context, which must then be deleted.
bool madeContext(SECURITY_STATUS status)
{
    return status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_NEEDED
        || status == SEC_I_COMPLETE_AND_CONTINUE;
}

}  // namespace

// Members are destroyed in reverse order, so the security context is deleted before the
// credentials it was made with are freed.
struct SecurityHandshake::Context {
    Credentials credentials;
    SecurityContext context;
    std::wstring target;
};

bool SecurityHandshake::offers(std::string_view package)
{
    // The query allocates info, and described takes it over so that it is released on return. Only
    // the status answers the question.
    PSecPkgInfoW info = nullptr;
    std::wstring name = toWide(package);
    const SECURITY_STATUS status = QuerySecurityPackageInfoW(name.data(), &info);
    const ContextBuffer described(info);
    return status == SEC_E_OK;
}

// Null principal and null login data make the package use the logged-on user. The context is
// filled locally and moved into context_ last, so a refusal leaves nothing half built.
SecurityHandshake::SecurityHandshake(const std::string& package, const std::string& host)
{
    auto context = std::make_unique<Context>();
    std::wstring name = toWide(package);
    TimeStamp expiry{};
    CredHandle credentials{};
    const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, name.data(), SECPKG_CRED_OUTBOUND, nullptr,
                                                             nullptr, nullptr, nullptr, &credentials, &expiry);
    if (status != SEC_E_OK)
        throw refusal("no credentials", status);
    context->credentials = Credentials(credentials);
    // The service name the package asks a login for: host "proxy" gives "HTTP/proxy".
    context->target = L"HTTP/" + toWide(host);
    context_ = std::move(context);
}

SecurityHandshake::~SecurityHandshake() = default;

// Feeds the proxy's last token to the package and returns the next one to send, or an empty string
// if the package made none. The first call does not read fromProxy, as there is no context yet to
// continue.
std::string SecurityHandshake::step(const std::string& fromProxy)
{
    SecBuffer inBuffer{static_cast<unsigned long>(fromProxy.size()), SECBUFFER_TOKEN,
                       const_cast<char*>(fromProxy.data())};
    SecBufferDesc input{SECBUFFER_VERSION, 1, &inBuffer};
    // Starts without memory because ISC_REQ_ALLOCATE_MEMORY has the package allocate the token
    // itself.
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outBuffer};
    ULONG attributes = 0;
    TimeStamp expiry{};
    SecurityContext& context = context_->context;
    const bool first = !context.valid();
    // The first call makes the context; each one after it gets it back, and the package changes it in place.
    CtxtHandle made{};
    SECURITY_STATUS status = InitializeSecurityContextW(
        context_->credentials.pointer(), first ? nullptr : context.pointer(), context_->target.data(),
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0, SECURITY_NATIVE_DREP, first ? nullptr : &input, 0,
        first ? &made : context.pointer(), &output, &attributes, &expiry);
    // Takes ownership before any throw below, so the package's buffer is released on a refusal
    // too; the token is copied out before that happens.
    const ContextBuffer allocated(outBuffer.pvBuffer);
    // Must come before the completion step, which reaches the new context through
    // context.pointer().
    if (first && madeContext(status))
        context = SecurityContext(made);
    // Some packages leave the token to be finished before it goes out.
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
        const SECURITY_STATUS completed = CompleteAuthToken(context.pointer(), &output);
        // Folds the completion statuses into the two accepted below: SEC_I_COMPLETE_NEEDED becomes
        // SEC_E_OK, SEC_I_COMPLETE_AND_CONTINUE becomes SEC_I_CONTINUE_NEEDED, and a failed
        // completion replaces either.
        status = completed != SEC_E_OK ? completed : status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
    }
    std::string token;
    if (outBuffer.pvBuffer)
        token.assign(static_cast<const char*>(outBuffer.pvBuffer), outBuffer.cbBuffer);
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
        throw refusal("the handshake failed", status);
    return token;
}

}  // namespace ruvelta
