#include "app/connection_page.h"

#include "app/message_boxes.h"
#include "app/proxy_choice_text.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "settings/proxy_login_file.h"
#include "settings/server_address.h"

namespace ruvelta {

namespace {

constexpr char16_t kHostNotKept[] =
    u"No se guardó nada: la configuración no puede guardar esta dirección del servidor tal como está escrita, "
    u"porque pasa de 70 caracteres o lleva un carácter que este equipo no guarda";

}  // namespace

ConnectionPage::ConnectionPage(const MainWindowControls& controls, HWND window, SettingsStore& store,
                               FormClient& client, const WorkPaths& paths)
    : edHost_(controls.get<ControlId::edHost>()),
      edPsw_(controls.get<ControlId::edPsw>()),
      edProxyUser_(controls.get<ControlId::edProxyUser>()),
      edProxyPsw_(controls.get<ControlId::edProxyPsw>()),
      lblConexion_(controls.get<ControlId::lblConexion>()),
      hostLock_(edHost_, controls.get<ControlId::lblHostPolicy>()),
      autoSendLock_(controls.get<ControlId::chkEnvioAutomatico>(), controls.get<ControlId::lblAutoSendPolicy>()),
      window_(window),
      store_(store),
      client_(client),
      paths_(paths)
{}

void ConnectionPage::showSaved()
{
    edHost_.setText(wide(store_.text("host")));
    edPsw_.setText(wide(store_.text("psw")));
    const StoredProxyLogin proxyLogin = loadUserProxyLogin(paths_);
    edProxyUser_.setText(wide(fromUtf8(proxyLogin.credentials.user)));
    edProxyPsw_.setText(wide(fromUtf8(proxyLogin.credentials.password)));
    proxyLoginUnreadable_ = proxyLogin.unreadable;
    if (!proxyLogin.unreadable)
        client_.proxies().setBasicCredentials(proxyLogin.credentials);
}

bool ConnectionPage::saveServerAndKey()
{
    const std::u16string host = utf16(edHost_.text());
    // The file keeps the user's own server for when the policy goes; one that it would keep otherwise than typed
    // (cut, or with a look-alike character) is not saved, nor is anything else.
    if (!hostLock_.locked() && !fitsHostField(host)) {
        showErrorBox(window_, kHostNotKept);
        return false;
    }
    store_.edit();
    if (!hostLock_.locked())
        store_.setText("host", host);
    store_.setText("psw", key());
    store_.post();
    store_.save();  // at once: a run that is killed later keeps what the user saved
    return true;
}

void ConnectionPage::saveProxyLogin()
{
    const ProxyCredentials proxyLogin{toUtf8(proxyUser()), toUtf8(proxyPassword())};
    // A stored log-in that cannot be read here stays as it is until a password is typed for it (or the user box is
    // emptied, which removes it).
    if (proxyLoginUnreadable_ && proxyLogin.password.empty() && !proxyLogin.user.empty())
        return;
    client_.proxies().setBasicCredentials(proxyLogin);
    saveUserProxyLogin(paths_, proxyLogin);
    proxyLoginUnreadable_ = false;
}

void ConnectionPage::readSavedAgain()
{
    const bool keyAsSaved = key() == store_.text("psw");
    const bool hostWasSaved = hostAsSaved();
    if (!store_.reloadWhenChanged())
        return;
    store_.first();
    if (keyAsSaved)
        edPsw_.setText(wide(store_.text("psw")));
    if (hostWasSaved && !hostLock_.locked())
        edHost_.setText(wide(store_.text("host")));
}

bool ConnectionPage::unsaved() const
{
    return key() != store_.text("psw") || !hostAsSaved();
}

// A server the administrator fixed shows in place of the saved one, which the box does not count as unsaved.
bool ConnectionPage::hostAsSaved() const
{
    return hostLock_.locked() || utf16(edHost_.text()) == store_.text("host");
}

void ConnectionPage::fixServer(const std::optional<std::u16string>& server)
{
    if (server) {
        edHost_.setText(wide(*server));
        hostLock_.set(true);
    } else if (hostLock_.locked()) {
        edHost_.setText(wide(store_.text("host")));
        hostLock_.set(false);
    }
}

void ConnectionPage::fixAutomaticSending(bool fixed)
{
    autoSendLock_.set(fixed);
}

void ConnectionPage::showHowServerWasReached()
{
    if (const std::optional<ProxyChoice>& last = client_.proxies().lastChoice())
        lblConexion_.setText(kReachedPrefix + wide(describeChoice(*last)));
}

std::u16string ConnectionPage::key() const
{
    return utf16(edPsw_.text());
}

std::u16string ConnectionPage::proxyUser() const
{
    return utf16(edProxyUser_.text());
}

std::u16string ConnectionPage::proxyPassword() const
{
    return utf16(edProxyPsw_.text());
}

}  // namespace ruvelta
