#pragma once
// The server's address as the settings keep it: the base to which every job adds its own path.

#include <string>
#include <string_view>

namespace ruvelta {

enum class ServerAddressFault {
    none,
    notABase,      // not an absolute http or https URL that a path can be added to
    notKeptWhole,  // the settings file's host field would keep another text: too long, or not in the code page
};

// An absolute http or https URL that a request can be sent to once a path is added: a host, perhaps a port and a
// path, no trailing slash (the jobs add "/put_..."), no query or fragment, nothing the transport would refuse; and
// one that the settings file's host field keeps as it stands, since a longer one is cut there and a character
// outside the ANSI code page becomes its look-alike ("？" a "?", "＃" a "#") or a "?".
ServerAddressFault serverAddressFault(std::u16string_view address);
bool isServerBaseUrl(std::u16string_view address);
// Whether the settings file's host field keeps the text as it stands.
bool fitsHostField(std::u16string_view address);

// For an installation: the bytes of a settings file whose only record holds the server address (no key). Throws
// Error when the address is not a server base URL.
std::string settingsFileWithServerAddress(std::u16string_view address);

}  // namespace ruvelta
