// Windows' own client, SSPI, with an explicit account: what a Windows program uses to log in to a proxy.
#include "support/proxy/proxy_client.h"

#include "platform/base64.h"
#include "platform/wide_text_win.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <stdexcept>

namespace ruvelta::test {

namespace {

// One object carries one log-in: negotiateMessage() opens the security context and
// authenticateMessage() continues it, both through step(). The order matters, since step() tells
// the first message from the second by haveContext_ alone.
class SspiClient final : public NtlmClient {
public:
    SspiClient(const std::string& package, const std::string& domain, const std::string& user,
               const std::string& password)
        : package_(toWide(package)),
          domain_(toWide(domain)),
          user_(toWide(user)),
          password_(toWide(password))
    {
        SEC_WINNT_AUTH_IDENTITY_W identity{};
        // The identity only points into the member strings. Lengths are in characters, without the
        // terminator, which is what the UNICODE flag below makes SSPI expect.
        identity.User = reinterpret_cast<unsigned short*>(user_.data());
        identity.UserLength = static_cast<unsigned long>(user_.size());
        identity.Domain = reinterpret_cast<unsigned short*>(domain_.data());
        identity.DomainLength = static_cast<unsigned long>(domain_.size());
        identity.Password = reinterpret_cast<unsigned short*>(password_.data());
        identity.PasswordLength = static_cast<unsigned long>(password_.size());
        identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
        TimeStamp expiry;
        const SECURITY_STATUS status =
            AcquireCredentialsHandleW(nullptr, package_.data(), SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr,
                                      nullptr, &credentials_, &expiry);
        // A throw here skips the destructor, which is right because no credentials were acquired.
        if (status != SEC_E_OK)
            throw std::runtime_error("AcquireCredentialsHandle failed: " + std::to_string(status));
    }

    ~SspiClient() override
    {
        // The context exists only once a step has succeeded, and it goes before the credentials it
        // was made from.
        if (haveContext_)
            DeleteSecurityContext(&context_);
        FreeCredentialsHandle(&credentials_);
    }

    std::string negotiateMessage() override { return step({}); }

    std::string authenticateMessage(const std::string& challenge) override
    {
        const auto bytes = decodeBase64(challenge);
        if (!bytes)
            throw std::runtime_error("challenge not in base64: " + challenge);
        return step(*bytes);
    }

private:
    // Takes the raw token by value because SecBuffer wants a writable pointer.
    std::string step(std::string input)
    {
        SecBuffer inputBuffer{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()};
        SecBufferDesc inputDescription{SECBUFFER_VERSION, 1, &inputBuffer};
        std::string output(16384, '\0');
        // cbBuffer holds the room available on the way in and the token's length on the way out.
        SecBuffer outputBuffer{static_cast<unsigned long>(output.size()), SECBUFFER_TOKEN, output.data()};
        SecBufferDesc outputDescription{SECBUFFER_VERSION, 1, &outputBuffer};
        unsigned long attributes = 0;
        std::wstring target = L"HTTP/127.0.0.1";
        // The first call passes neither context nor input, and SSPI fills context_; the next
        // passes that same context_ along with the proxy's challenge.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials_, haveContext_ ? &context_ : nullptr, target.data(), ISC_REQ_CONNECTION, 0,
            SECURITY_NATIVE_DREP, haveContext_ ? &inputDescription : nullptr, 0, &context_, &outputDescription,
            &attributes, nullptr);
        // SEC_I_CONTINUE_NEEDED is the normal result of the first message, as SSPI then waits for
        // the challenge; SEC_E_OK means that its side is finished.
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
            throw std::runtime_error("InitializeSecurityContext failed: " + std::to_string(status));
        haveContext_ = true;
        // Cuts the 16384-byte buffer to the token, so that no padding zeros are encoded into the
        // header.
        output.resize(outputBuffer.cbBuffer);
        return encodeBase64(output);
    }

    std::wstring package_, domain_, user_, password_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveContext_ = false;
};

}  // namespace

std::unique_ptr<NtlmClient> makeNtlmClient(const std::string& package, const std::string& domain,
                                           const std::string& user, const std::string& password)
{
    return std::make_unique<SspiClient>(package, domain, user, password);
}

}  // namespace ruvelta::test
