// Takes the user guide's screenshots from the real main window, in this process, with the program's own paths:
//   guide_screenshots <server base URL> <unreachable base URL> <output folder>
// The outbox must hold the demo portfolio and design files; scripts/guide prepares all of it and converts the
// pictures (BMP, as the screen shows the window) to PNG.

#include "app/application_window.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/resources/resource_ids.h"
#include "app/tray_icon.h"
#include "app/window_base.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "settings/auto_send_choice.h"
#include "settings/settings_store.h"
#include "support/policy_values_win.h"
#include "window_picture.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace ruvelta;
using ruvelta::test::saveWindowPicture;
namespace fs = std::filesystem;

const fs::path kDemoPortfolio = L"cartera_demo.txt";
// The address the guide tells users to expect: a company's server as the installer writes it.
constexpr wchar_t kCompanyServer[] = L"https://servidor.ejemplo.com";

// The settings file as a user leaves it after saving the server's address and the company key.
void saveSettings(const WorkPaths& paths, const std::wstring& host)
{
    std::error_code ignored;
    fs::remove(fs::path(paths.settingsFile), ignored);
    SettingsStore store(u"ieMST", paths.settingsFile);
    store.open();
    store.append();
    store.setText("host", utf16(host));
    store.setText("psw", u"llave-de-ejemplo");
    store.post();
    store.close();
}

// Lets the window paint, as the event loop would between clicks.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        dispatchWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The window as the screen shows it, frame included.
bool capture(HWND window, const fs::path& file)
{
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    settle();
    return saveWindowPicture(window, file);
}

// The tray icon in its four states (idle, sending, waiting for the server or the key, stopped by an error), side by
// side at four times its size, as the program draws each.
bool captureTrayStates(const fs::path& file)
{
    constexpr int kSide = 64;
    constexpr int kGap = 24;
    HWND strip = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_BORDER,
                                 40, 40, 4 * kSide + 5 * kGap, kSide + 2 * kGap, nullptr, nullptr, nullptr, nullptr);
    std::vector<std::unique_ptr<TrayIcon>> icons;
    int left = kGap;
    for (const TrayIcon::Badge badge :
         {TrayIcon::Badge::none, TrayIcon::Badge::sending, TrayIcon::Badge::waiting, TrayIcon::Badge::stopped}) {
        icons.push_back(std::make_unique<TrayIcon>(strip, WM_APP, IDI_RUVELTA, kApplicationTitle));
        icons.back()->show(kApplicationTitle, badge);
        HWND picture = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL, left,
                                       kGap, kSide, kSide, strip, nullptr, nullptr, nullptr);
        SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(icons.back()->icon()), 0);
        left += kSide + kGap;
    }
    const bool saved = capture(strip, file);
    DestroyWindow(strip);
    return saved;
}

class OpenWindow {
public:
    explicit OpenWindow(const WorkPaths& paths) : application_(kApplicationTitle), window_(application_, paths)
    {
        // Each window stands for a run of the program: the quit that the window before it posted as it closed
        // would end this one's first job and close it before its picture is taken.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        window_.show();
        settle();
    }
    void click(const wchar_t* name) { SendMessageW(window_.control(name), BM_CLICK, 0, 0); }
    void selectPage(const wchar_t* tabs, int index)
    {
        SendMessageW(window_.control(tabs), TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
    }
    bool capture(const fs::path& file) { return ::capture(window_.hwnd(), file); }

private:
    ApplicationWindow application_;
    TieMailSender window_;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: guide_screenshots <server base URL> <unreachable base URL> <output folder>\n");
        return 2;
    }
    const std::wstring server = argv[1], unreachable = argv[2];
    const fs::path output = argv[3];
    const WorkPaths paths = WorkPaths::standard();
    const fs::path outbox(paths.outbox);
    const fs::path portfolio = outbox / kDemoPortfolio;
    const fs::path portfolioCopy = fs::temp_directory_path() / kDemoPortfolio;
    fs::copy_file(portfolio, portfolioCopy, fs::copy_options::overwrite_existing);

    bool captured = true;
    {
        // Every job against a server that takes everything: the designs, the portfolio, the receipts.
        saveSettings(paths, server);
        OpenWindow window(paths);
        window.click(L"btnEnviarTickets");
        window.click(L"btnCartera");
        window.selectPage(L"PageControl2", 1);
        window.click(L"btnRecibirRecibos");
        captured = window.capture(output / L"sincronizacion.bmp") && captured;
    }
    {
        // The connection page as an installation with the company's server shows it, the key typed and saved.
        saveSettings(paths, kCompanyServer);
        OpenWindow window(paths);
        window.selectPage(L"PageControl1", 1);
        captured = window.capture(output / L"conexion.bmp") && captured;
    }
    {
        // The same page on a desk whose administrator fixed the server by policy.
        ruvelta::test::PolicyValues policies;
        policies.setText(PolicyScope::machine, L"Servidor", kCompanyServer);
        OpenWindow window(paths);
        window.selectPage(L"PageControl1", 1);
        captured = window.capture(output / L"conexion-directiva.bmp") && captured;
    }
    {
        // The desk's choice to send by itself, turned on.
        saveAutoSendChoice(paths.autoSendChoiceFile, true);
        OpenWindow window(paths);
        window.selectPage(L"PageControl1", 1);
        captured = window.capture(output / L"conexion-envio-automatico.bmp") && captured;
        saveAutoSendChoice(paths.autoSendChoiceFile, false);
    }
    captured = captureTrayStates(output / L"bandeja-estados.bmp") && captured;
    {
        // The portfolio again, with no server to answer.
        saveSettings(paths, unreachable);
        fs::copy_file(portfolioCopy, portfolio, fs::copy_options::overwrite_existing);
        OpenWindow window(paths);
        window.click(L"btnCartera");
        captured = window.capture(output / L"sin-conexion.bmp") && captured;
    }
    return captured ? 0 : 1;
}
