#include "settings/server_address.h"

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/transport_error.h"
#include "platform/url.h"
#include "settings/settings_store.h"

namespace ruvelta {

bool isServerBaseUrl(std::u16string_view address)
{
    if (address.empty() || address.back() == u'/' || address.find_first_of(u"?#") != std::u16string_view::npos)
        return false;
    try {
        parseHttpUrl(std::u16string(address));
        return true;
    } catch (const TransportError&) {
        return false;
    }
}

bool writeServerAddressIfUnset(const std::u16string& filePath, std::u16string_view address)
{
    if (!isServerBaseUrl(address))
        throw Error(u"\"" + std::u16string(address)
                    + u"\" is not an http:// or https:// address without a trailing slash");
    if (fileIsPresent(filePath))
        return false;
    SettingsStore store(u"ieMST", filePath);
    store.open();
    store.append();
    store.setText("host", address);
    store.post();
    store.close();
    return true;
}

}  // namespace ruvelta
