/*
 * Judges whether an address can be the server's base URL and builds a settings file around one
 * that can. The URL's form is tested before its fit in the host field, so an address that fails
 * both is reported as notABase.
 */
#include "settings/server_address.h"

#include "platform/error.h"
#include "net/transport_error.h"
#include "net/url.h"
#include "settings/settings_file.h"
#include "settings/settings_fields.h"

namespace ruvelta {

namespace {

bool isBaseUrl(std::u16string_view address)
{
    // The empty test comes first because back() needs at least one character.
    if (address.empty() || address.back() == u'/' || address.find_first_of(u"?#") != std::u16string_view::npos)
        return false;
    try {
        // Called only for its exception; the parsed parts are dropped.
        parseHttpUrl(std::u16string(address));
        return true;
    } catch (const TransportError&) {
        return false;
    }
}

}  // namespace

bool fitsHostField(std::u16string_view address)
{
    return keepsWhole(kSettingsFields[*findSettingsField("host")], address);
}

ServerAddressFault serverAddressFault(std::u16string_view address)
{
    if (!isBaseUrl(address))
        return ServerAddressFault::notABase;
    return fitsHostField(address) ? ServerAddressFault::none : ServerAddressFault::notKeptWhole;
}

bool isServerBaseUrl(std::u16string_view address)
{
    return serverAddressFault(address) == ServerAddressFault::none;
}

std::string settingsFileWithServerAddress(std::u16string_view address)
{
    if (!isServerBaseUrl(address))
        throw Error(u"\"" + std::u16string(address)
                    + u"\" is not an http:// or https:// address without a trailing slash that the settings file "
                      u"keeps as it stands");
    // Each field starts as null, the variant's first alternative, so only host carries a value.
    SettingsRecord record{};
    const std::size_t host = *findSettingsField("host");
    record[host] = textValue(kSettingsFields[host], address);
    return encodeSettingsFile({record});
}

}  // namespace ruvelta
