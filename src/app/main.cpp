// Program start: one running copy per logon session, the application window, the main window and the event loop.

#include "app/application_window.h"
#include "app/crash_report.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/single_instance.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <optional>

namespace {

// The main window could not be made (for instance an unreadable settings file): the start ends here.
void showStartFailure(const std::u16string& message)
{
    MessageBoxW(nullptr, ruvelta::wide(ruvelta::errorBoxText(message)).c_str(), L"Application Error",
                MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace ruvelta;

    // Libraries loaded while the program runs (by the system, for TLS, proxies, the key's protection) come from the
    // system folder only: nothing put beside the program or in the current folder can stand in for them.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    // The shell and the objects that screen readers ask the window for use COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ApplicationWindow application(kApplicationTitle);
    if (!setUpInstanceGuard(application.hwnd())) {
        broadcastActivation();
        return 0;
    }

    std::unique_ptr<TieMailSender> ieMailSender;
    try {
        ieMailSender = std::make_unique<TieMailSender>(application, WorkPaths::standard());
    } catch (const Error& e) {
        showStartFailure(e.message());
    } catch (const std::exception& e) {
        showStartFailure(fromUtf8(e.what()));
    }
    if (!ieMailSender) {
        releaseInstanceGuard();
        return 1;
    }

    std::optional<CrashReport> crashReport(std::in_place, ieMailSender->activityLogFile(), ieMailSender->runRecord());
    ieMailSender->show();
    runMessageLoop([&](MSG& message) { return ieMailSender->handleDialogKey(message); });
    crashReport.reset();
    ieMailSender.reset();  // the window is gone; its store was closed with it
    releaseInstanceGuard();
    return 0;
}
