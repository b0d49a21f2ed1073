// What the window keeps for support: the lines only the log's day file gets, and the report a user can send.

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/proxy_choice_text.h"
#include "net/proxy.h"
#include "net/url.h"
#include "platform/error.h"
#include "platform/system_info.h"
#include "platform/wide_text_win.h"
#include "version.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr char16_t kReportWritten[] = u"Se guardó el informe para soporte en:\r\n\r\n";
constexpr char16_t kReportHint[] =
    u"\r\n\r\nAdjúntelo al mensaje que envíe a soporte. No contiene la llave de la empresa "
    u"ni contraseñas.";

}  // namespace

void TieMailSender::noteForSupport(std::u16string_view line)
{
    log_.keepOnDisk(line);
}

void TieMailSender::InformeSoporte()
{
    if (session_.running())
        return;        // the report waits for no job, and no job waits for it
    applyPolicies();   // those in force now
    log_.flushFile();  // the report shows the log up to now
    try {
        const std::u16string path = writeSupportReport(supportFacts(), paths_);
        appendLog(datedPrefix() + u" Informe para soporte: \"" + path + u"\"");
        showPlainBox(hwnd(), wide(kReportWritten + path + kReportHint));
    } catch (const Error& failure) {
        showErrorBox(hwnd(), failure.message());
    }
}

SupportFacts TieMailSender::supportFacts()
{
    SupportFacts facts;
    facts.programVersion = u"" RUVELTA_VERSION_TEXT;
    facts.systemVersion = systemVersion();
    facts.user = currentUserName();
    facts.serverAddress = storedHost();
    const std::u16string storedKey = ieMST_.text("psw");
    facts.keyState = ieMST_.keyUnreadable() ? u"guardada, pero no se puede leer en este equipo"
        : storedKey.empty()                 ? u"no guardada"
                                            : u"guardada";
    facts.proxyUser = connection_->proxyUser();
    for (const PolicyInForce& policy : policies_.inForce())
        facts.policies.push_back(describePolicy(policy));
    for (const PolicyRefusal& refusal : policies_.refused())
        facts.policies.push_back(describeRefusal(refusal));
    // How the last job went out; before any, how the next one would.
    if (const std::optional<ProxyChoice>& last = IdHTTP1_.proxies().lastChoice()) {
        facts.serverRoute = describeChoice(*last);
    } else {
        try {
            // Discovery may take its full limit on a silent network; the window stays alive meanwhile.
            facts.serverRoute = describeChoice(
                IdHTTP1_.proxies().choiceFor(parseHttpUrl(facts.serverAddress), [this] { keepResponsive(); }));
        } catch (const std::exception& failure) {
            facts.serverRoute = u"no se puede saber (" + messageOf(failure) + u")";
        }
    }
    facts.secrets = {storedKey, connection_->key(), connection_->proxyPassword()};
    return facts;
}

}  // namespace ruvelta
