#pragma once
// The "Conexión" page: the server's address and the company key that the desk saves in the settings, this user's
// proxy log-in, how the server was last reached, and the notes beside the settings an administrator fixed.

#include "app/main_window_controls.h"
#include "app/policy_lock.h"
#include "exchange/form_client.h"
#include "platform/work_paths.h"
#include "settings/settings_store.h"

#include <windows.h>

#include <optional>
#include <string>

namespace ruvelta {

class ConnectionPage {
public:
    // Boxes it shows belong to window.
    ConnectionPage(const MainWindowControls& controls, HWND window, SettingsStore& store, FormClient& client,
                   const WorkPaths& paths);

    // Shows what is saved: the server and the key from the settings, and the proxy log-in, which the client then
    // uses when it can be read here.
    void showSaved();
    // "Guardar", first part: writes the server and the key to the settings file at once. False, and nothing is
    // saved, when the file could not keep the server's address as typed; a box has said so.
    bool saveServerAndKey();
    // "Guardar", second part: the proxy log-in in the boxes becomes the client's and this user's stored one.
    void saveProxyLogin();

    // Another session may have saved the settings anew: a box that shows what was saved shows what is saved now, one
    // with the user's own unsaved text keeps it. Throws Error when the file cannot be read again.
    void readSavedAgain();
    // The key or the server's box holds text the user has not saved.
    bool unsaved() const;

    // What an administrator fixed: the server, which the box then shows locked (the saved one comes back when the
    // policy goes), and whether the sending by itself is fixed.
    void fixServer(const std::optional<std::u16string>& server);
    void fixAutomaticSending(bool fixed);
    bool automaticSendingFixed() const { return autoSendLock_.locked(); }

    void showHowServerWasReached();

    // What the boxes hold now.
    std::u16string key() const;
    std::u16string proxyUser() const;
    std::u16string proxyPassword() const;

private:
    bool hostAsSaved() const;

    Edit& edHost_;
    Edit& edPsw_;
    Edit& edProxyUser_;
    Edit& edProxyPsw_;
    Label& lblConexion_;
    PolicyLock hostLock_;
    PolicyLock autoSendLock_;
    HWND window_;
    SettingsStore& store_;
    FormClient& client_;
    const WorkPaths& paths_;
    bool proxyLoginUnreadable_ = false;  // the stored proxy log-in cannot be read here: "Guardar" keeps it
};

}  // namespace ruvelta
