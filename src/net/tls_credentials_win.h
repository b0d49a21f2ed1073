#pragma once
// What the TLS channel asks Schannel for (Windows only), kept as values that a test can read: TLS 1.2 and 1.3 in the
// credential form that can name 1.3, and TLS 1.2 alone in the older form, for a system that does not know the newer
// one (Windows before 10 version 1809, Wine). Both leave the certificate to the channel's own check and offer no
// certificate of the user's.

#include <windows.h>
#define SECURITY_WIN32
// The newer credential form is declared only with the lists of what is turned off, as the system's headers have it.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include <security.h>

namespace ruvelta {

inline constexpr DWORD kTlsClientProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

class TlsCredentialRequest {
public:
    TlsCredentialRequest();
    // current points at parameters: the request stays where it was made.
    TlsCredentialRequest(const TlsCredentialRequest&) = delete;
    TlsCredentialRequest& operator=(const TlsCredentialRequest&) = delete;

    TLS_PARAMETERS parameters{};
    SCH_CREDENTIALS current{};
    SCHANNEL_CRED older{};
};

}  // namespace ruvelta
