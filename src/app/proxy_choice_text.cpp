/*
 * Puts a proxy choice into a Spanish phrase, naming the proxy and what chose it.
 */
#include "app/proxy_choice_text.h"

#include "platform/text_codec.h"

namespace ruvelta {

std::u16string describeChoice(const ProxyChoice& choice)
{
    // Without a server the source is not looked at. With host "proxy", port 8080 and source Fixed,
    // the result is "a través del proxy proxy:8080 (proxy fijo de Windows)".
    if (!choice.server)
        return u"directamente";
    const char16_t* source = u"";
    switch (choice.source) {
    case ProxyChoice::Source::Fixed:
        source = u"proxy fijo de Windows";
        break;
    case ProxyChoice::Source::Script:
        source = u"script de configuración automática";
        break;
    case ProxyChoice::Source::Detected:
        source = u"detección automática";
        break;
    case ProxyChoice::Source::Machine:
        source = u"configuración de WinHTTP del equipo";
        break;
    case ProxyChoice::Source::Environment:
        source = u"variables de entorno";
        break;
    case ProxyChoice::Source::Direct:
        break;
    }
    return u"a través del proxy " + fromAscii(choice.server->host + ":" + std::to_string(choice.server->port)) + u" ("
        + source + u")";
}

}  // namespace ruvelta
