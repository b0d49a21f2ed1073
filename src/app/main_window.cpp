#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/single_instance.h"
#include "diagnostics/logs_folder.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/wide_text_win.h"
#include "version.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace ruvelta {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 500;
constexpr wchar_t kFirstRunMessage[] = L"Debe registrar su llave de conexion.\r\nSi aún no la tiene solicitela a: ";
constexpr wchar_t kStopQuestion[] = L"¿Desea cerrar el servicio Ruvelta?";
constexpr char16_t kProgramVersion[] = u"" RUVELTA_VERSION_TEXT;
constexpr wchar_t kRightsNotice[] = L"© 2026 Pavesca. Todos los derechos reservados.";
constexpr wchar_t kKeyUnreadable[] =
    L"No se pudo leer la llave de conexión guardada en este equipo; escríbala de nuevo y pulse Guardar.";

// How long what Kredanto leaves must hold still before it is sent by itself.
constexpr auto kAutoSendSettle = std::chrono::seconds(5);

constexpr wchar_t kFailureTitle[] = L"Ruvelta: el proceso terminó con errores";
constexpr wchar_t kFailureText[] = L"Haga clic aquí para ver la bitácora de procesados.";

}  // namespace

const TieMailSender::ClickBinding TieMailSender::kClickBindings[] = {
    {ControlId::btnCartera, &TieMailSender::btnCarteraClick},
    {ControlId::btnRecibirRecibos, &TieMailSender::btnRecibirRecibosClick},
    {ControlId::btnEnviarTickets, &TieMailSender::btnEnviarTicketsClick},
    {ControlId::btnSave, &TieMailSender::btnSaveClick},
    {ControlId::BitBtn1, &TieMailSender::BitBtn1Click},
    {ControlId::Label10, &TieMailSender::Label10Click},
    {ControlId::chkEnvioAutomatico, &TieMailSender::chkEnvioAutomaticoClick},
};

// PopupMenu1. The ids stay clear of IDOK and IDCANCEL, which dialog keys send to the window.
const TieMailSender::MenuItem TieMailSender::kMenuItems[] = {
    {201, L"&Abrir Servidor", &TieMailSender::Configurar1Click},   // Configurar1
    {202, L"&Detener Servidor", &TieMailSender::DetenerServicio},  // Cerrardetenerservidor1
    {203, L"&Acerca de...", &TieMailSender::AcercaDe},             // EditarDM1
    {204, L"&Informe para soporte...", &TieMailSender::InformeSoporte},
    {kAutoSendMenuItem, L"&Envío automático de la bandeja de salida", &TieMailSender::EnvioAutomaticoClick},
};

TieMailSender::TieMailSender(ApplicationWindow& application, WorkPaths paths, RetryWaits retryWaits)
    : application_(application),
      paths_(std::move(paths)),
      log_(paths_.logs, currentUserName()),
      runRecord_(paths_.logs, currentUserName(), currentSessionNumber(), currentProcessNumber(),
                 processStartTime(currentProcessNumber())),
      ieMST_(u"ieMST", paths_.settingsFile),
      jobs_(*this, IdHTTP1_, paths_, downloadLimits(), std::move(retryWaits)),
      automatic_(*this, paths_, kAutoSendSettle)
{
    ieMST_.open();
    createWindow();
    createControls();
    bindHandlers();
    createMenu();
    tray_.emplace(hwnd(), kTrayMessage);
    tray_->icon().add();
    allowFromLowerRights(hwnd(), TrayIcon::taskbarCreatedMessage());
    IdHTTP1_.setWaitCallback([this] { keepResponsive(); });
    setErrorBoxRecorder([this](const std::u16string& text) { log_.recordErrorBox(text); });
    application_.setMainWindow(hwnd());
    try {
        FormCreate();
    } catch (...) {
        showError(hwnd(), std::current_exception());
    }
    applyPolicies();
    removeExpiredLogFiles(paths_.logs,
                          logDaysKept(policies_.logDays(), policies_.setIn(kLogDaysPolicy) == PolicyScope::machine));
    if (const std::optional<RunRecord::UnexpectedEnd> previous = runRecord_.start())
        appendLog(datedPrefix() + unexpectedEndLine(*previous));
    automatic_.start();
}

// The window is destroyed here rather than by Window's destructor: destroying it still sends WM_DESTROY to
// onMessage (the tray icon, the store, the quit) and messages to every control, and by the time the base
// destructor runs, this part of the object and the controls it owns are already gone.
TieMailSender::~TieMailSender()
{
    destroy();
    closeStoreAtEnd();
    setErrorBoxRecorder({});
}

void TieMailSender::createWindow()
{
    WindowArgs args;
    args.parent = application_.hwnd();  // owned: the task-bar button is the application window's
    args.text = kMainWindowCaption;
    args.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    args.exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;
    create(args);
    // Its display's scale is known once it exists.
    dpi_ = GetDpiForWindow(hwnd());
    setDpi(dpi_);
    const int width = scaledToDpi(kWidth, dpi_);
    const int height = scaledToDpi(kHeight, dpi_);
    SetWindowPos(hwnd(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TieMailSender::createControls()
{
    controls_.create(*this, dpi_);
    arrange();
    connection_.emplace(controls_, hwnd(), ieMST_, IdHTTP1_, paths_);
    log_.showIn(controls_.get<ControlId::Memo1>());
}

void TieMailSender::bindHandlers()
{
    for (const ClickBinding& binding : kClickBindings)
        controls_.onClick(binding.control) = [this, method = binding.handler] { (this->*method)(); };
}

void TieMailSender::createMenu()
{
    for (const MenuItem& item : kMenuItems)
        PopupMenu1_.add(item.id, item.caption);
}

HWND TieMailSender::control(std::wstring_view name) const
{
    const Window* found = controls_.find(name);
    return found ? found->hwnd() : nullptr;
}

void TieMailSender::show()
{
    application_.showButton();
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
}

void TieMailSender::FormCreate()
{
    SetWindowPos(hwnd(), nullptr, 0, 0, scaledToDpi(kWidth, dpi_), scaledToDpi(kHeight, dpi_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    jobs_.aborta = false;
    jobs_.forgetRefusalAtNextJob();  // a start is the person's new look at a refusal, as it always was
    // One level at a time: the sub-folders can only be made once the root exists.
    for (const std::u16string* folder : {&paths_.root, &paths_.outbox, &paths_.sent, &paths_.error, &paths_.inbox})
        if (!folderExists(*folder))
            createFolder(*folder);
    if (ieMST_.recordCount() == 0) {
        ieMST_.append();
        ieMST_.setText("host", kDefaultServerBaseUrl);
        ieMST_.post();
        showPlainBox(hwnd(), kFirstRunMessage + wide(kSupportEmail));
    }
    ieMST_.first();
    connection_->showSaved();
    if (ieMST_.keyUnreadable())
        showPlainBox(hwnd(), kKeyUnreadable);
}

void TieMailSender::btnSaveClick()
{
    if (session_.running())
        return;  // the job in hand keeps the host it started with
    if (!connection_->saveServerAndKey())
        return;
    automatic_.lookNow();  // a sending that waited for the key goes now
    connection_->saveProxyLogin();
}

void TieMailSender::btnCarteraClick()
{
    runJob(SyncJobs::Job::portfolio);
}

void TieMailSender::btnRecibirRecibosClick()
{
    runJob(SyncJobs::Job::receipts);
}

void TieMailSender::btnEnviarTicketsClick()
{
    runJob(SyncJobs::Job::designs);
}

void TieMailSender::BitBtn1Click()
{
    SendMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TieMailSender::Label10Click()
{
    if (session_.running())
        return;  // starting the browser may wait on it, and nothing waits inside a job
    ShellExecuteW(hwnd(), nullptr, kWebsiteUrl, nullptr, nullptr, SW_SHOWNORMAL);  // a failure stays silent
}

void TieMailSender::Configurar1Click()
{
    if (IsIconic(application_.hwnd()))
        ShowWindow(application_.hwnd(), SW_RESTORE);
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
}

// Closing the store writes its file; when that fails the error reaches the error box and the window stays. The
// store is closed all the same, so a second confirmed stop ends the program without writing.
void TieMailSender::DetenerServicio()
{
    if (askYesNo(hwnd(), kStopQuestion, L"Confirm") != IDYES)
        return;
    if (ieMST_.isOpen())
        ieMST_.close();
    SendMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TieMailSender::AcercaDe()
{
    showPlainBox(hwnd(),
                 std::wstring(kRightsNotice) + L"\r\n" + kWebsiteName + L"  --  " + wide(kSupportEmail)
                     + L"\r\n\r\nVersión " + wide(kProgramVersion) + L"\r\nRegistro de actividad: "
                     + wide(paths_.logs));
}

void TieMailSender::appendLog(std::u16string_view line)
{
    log_.add(line);
    showSoon();
}

std::u16string TieMailSender::datedPrefix()
{
    return ActivityLog::datedPrefix();
}

void TieMailSender::setProgress(int position)
{
    pendingProgress_ = position;
    showSoon();
}

void TieMailSender::showSoon()
{
    if (session_.running())
        session_.keepResponsive();
    else
        showPending();
}

// No input reaches the key box while a job runs, so the text read at its start is the text of the box.
std::u16string TieMailSender::companyKey()
{
    return session_.running() ? session_.key() : connection_->key();
}

std::u16string TieMailSender::storedHost()
{
    return policies_.server().value_or(ieMST_.text("host"));
}

void TieMailSender::applyPolicies()
{
    policies_ = Policies::read();
    for (const PolicyRefusal& refusal : policies_.refused()) {
        const std::u16string said = describeRefusal(refusal);
        if (refusalsSaid_.insert(said).second)
            appendLog(datedPrefix() + u" !! " + said);
    }
    connection_->fixServer(policies_.server());
    automatic_.applyPolicy(policies_.automaticSending(), policies_.automaticSendingWait().value_or(kAutoSendSettle));
    connection_->fixAutomaticSending(policies_.automaticSending().has_value());
    EnableMenuItem(PopupMenu1_.handle(), kAutoSendMenuItem,
                   MF_BYCOMMAND | (policies_.automaticSending() ? MF_GRAYED : MF_ENABLED));
}

LRESULT TieMailSender::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kTrayMessage)
        return onTrayNotify(lParam);
    if (message == TrayIcon::taskbarCreatedMessage())
        return onTaskbarCreated();
    switch (message) {
    case WM_COMMAND:
        if (lParam == 0)
            return onMenuCommand(LOWORD(wParam));
        break;
    case WM_CLOSE:
        return onClose();
    case WM_QUERYENDSESSION:
        return onQueryEndSession();
    case WM_ENDSESSION:
        return onEndSession(wParam != FALSE, lParam);
    case WM_CONTEXTMENU:
        // The title bar keeps its system menu; the window's own menu belongs to its client area.
        if (lParam != -1 && SendMessageW(hwnd(), WM_NCHITTEST, 0, lParam) != HTCLIENT)
            break;
        return onContextMenu(lParam);
    case WM_DESTROY:
        return onDestroy();
    case WM_ACTIVATE:
        return onActivate(LOWORD(wParam) != WA_INACTIVE);
    case WM_TIMER:
        if (automatic_.onTimer(wParam))
            return 0;
        break;
    case AutomaticSending::kOutboxChanged:
        automatic_.onOutboxChanged();
        return 0;
    case WM_POWERBROADCAST:
        // What arrived while the computer slept has not been seen, and no timer ran meanwhile.
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
            automatic_.lookNow();
        return TRUE;
    case WM_DPICHANGED:
        return onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    case WM_SETTINGCHANGE:
        // Group Policy says so when it has applied new policies; a job keeps those it started with.
        if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"Policy" && !session_.running())
            applyPolicies();
        break;
    }
    return Container::onMessage(message, wParam, lParam);
}

LRESULT TieMailSender::onMenuCommand(UINT id)
{
    if (session_.running())
        return 0;
    for (const MenuItem& item : kMenuItems)
        if (item.id == id)
            (this->*item.handler)();
    return 0;
}

LRESULT TieMailSender::onContextMenu(LPARAM lParam)
{
    if (session_.running())
        return 0;  // a menu's own message loop would let a click start a job inside this one
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {  // from the keyboard: at the window's top left corner
        at = {0, 0};
        ClientToScreen(hwnd(), &at);
    }
    openMenu(hwnd(), at);
    return 0;
}

// The tray's notifications are sent, so they arrive during a job too: then they are ignored.
LRESULT TieMailSender::onTrayNotify(LPARAM lParam)
{
    if (session_.running())
        return 0;
    switch (LOWORD(lParam)) {
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        Configurar1Click();
        break;
    case WM_RBUTTONUP: {
        // The menu closes properly when clicked away only if its owner has the foreground; taking it must not
        // bring the main window over other programs.
        application_.setHandsFocusOver(false);
        SetForegroundWindow(application_.hwnd());
        dispatchWaitingMessages();
        POINT at;
        GetCursorPos(&at);
        openMenu(application_.hwnd(), at);
        PostMessageW(application_.hwnd(), WM_NULL, 0, 0);
        application_.setHandsFocusOver(true);
        break;
    }
    case NIN_BALLOONUSERCLICK:
        showLog();
        break;
    }
    return 0;
}

// The new taskbar may belong to a display of another scale.
LRESULT TieMailSender::onTaskbarCreated()
{
    tray_->icon().reloadIcon();
    tray_->icon().add();
    return 0;
}

// The window moved to a display of another scale: fonts, pictures and places for the new DPI, in the rectangle
// that Windows suggests.
LRESULT TieMailSender::onDpiChanged(UINT dpi, const RECT& suggested)
{
    dpi_ = dpi;
    controls_.scale(dpi_);
    SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    arrangeAll();
    tray_->icon().reloadIcon();
    return 0;
}

void TieMailSender::arrangeAll()
{
    setDpi(dpi_);
    arrange();
    controls_.arrange(dpi_);
}

// The close box, "Cerrar", the stop command or another program: during a job the window closes when the job ends.
LRESULT TieMailSender::onClose()
{
    if (session_.deferClose())
        return 0;
    // Brought by a box's own loop: destroying the window now would take the box with it, unanswered.
    if (boxIsUp()) {
        if (!std::exchange(closeAfterBoxes_, true))
            afterBoxes([window = hwnd()] { PostMessageW(window, WM_CLOSE, 0, 0); });
        return 0;
    }
    closeAfterBoxes_ = false;
    destroy();
    return 0;
}

LRESULT TieMailSender::onDestroy()
{
    automatic_.end();
    tray_->icon().remove();
    closeStoreAtEnd();
    runRecord_.endWell();
    PostQuitMessage(0);
    return 0;
}

void TieMailSender::openMenu(HWND owner, POINT at)
{
    menuOpen_ = true;
    const UINT chosen = PopupMenu1_.track(owner, at);
    menuOpen_ = false;
    onMenuCommand(chosen);
}

void TieMailSender::showLog()
{
    if (session_.running())
        return;
    controls_.get<ControlId::PageControl1>().select(0);
    Configurar1Click();
    const HWND log = controls_[ControlId::Memo1].hwnd();
    SetFocus(log);
    SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

// The main window, or a box it shows, has the keyboard.
bool TieMailSender::inFront() const
{
    HWND front = GetForegroundWindow();
    return front && (front == hwnd() || GetWindow(front, GW_OWNER) == hwnd());
}

void TieMailSender::notifyIfFailedUnseen(JobOutcome outcome)
{
    if (notifiesFailure(outcome, inFront()))
        tray_->icon().notify(kFailureTitle, kFailureText);
}

void TieMailSender::runJob(SyncJobs::Job job)
{
    const HWND focus = GetFocus();
    if (automatic_.on() && automatic_.waitingForServer())
        jobs_.tryAgainNow();  // the user does not wait for the next try
    readSettings();           // before the key box's text is taken for the job
    if (!session_.run(job, connection_->key()))
        return;
    // The control that started the job keeps the keyboard for the next press, now or when the user comes back.
    if (focus && IsChild(hwnd(), focus)) {
        focusWhenInactive_ = focus;
        if (GetActiveWindow() == hwnd())
            SetFocus(focus);
    }
}

void TieMailSender::jobEnded(JobOutcome outcome, const std::exception_ptr& failure, bool startedByItself)
{
    connection_->showHowServerWasReached();
    // A failure that stops the sending by itself is told by its notice, which says so.
    if (!automatic_.jobEnded(outcome, startedByItself, jobs_.linesSentByLastJob() > 0))
        notifyIfFailedUnseen(outcome);
    if (failure)
        showError(hwnd(), failure);
}

void TieMailSender::showPending()
{
    log_.show();
    if (pendingProgress_) {
        controls_.get<ControlId::ProgressBar1>().setPosition(*pendingProgress_);
        progressShown_ = *pendingProgress_;
        pendingProgress_.reset();
    }
    showTrayState();
}

std::exception_ptr TieMailSender::closeStore()
{
    if (!ieMST_.isOpen())
        return nullptr;
    try {
        ieMST_.close();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// At the end of the program: the store writes its file if it changed. The program ends either way, but the user
// learns that the settings of this run were not saved.
void TieMailSender::closeStoreAtEnd()
{
    if (const std::exception_ptr failure = closeStore())
        showError(nullptr, failure);
}

}  // namespace ruvelta
