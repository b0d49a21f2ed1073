#pragma once
// The main window ieMailSender: the job buttons with the activity log, the connection page, the tray icon and its
// menu, and the handlers named after them. It owns the settings store, the HTTP client and the jobs, and the objects
// that keep its controls, its log, its connection page and its tray icon.

#include "app/activity_log.h"
#include "app/application_window.h"
#include "app/automatic_sending.h"
#include "app/connection_page.h"
#include "app/failure_notice.h"
#include "app/job_session.h"
#include "app/main_window_controls.h"
#include "app/popup_menu.h"
#include "app/tray_status.h"
#include "diagnostics/run_record.h"
#include "diagnostics/support_report.h"
#include "exchange/form_client.h"
#include "jobs/job_window.h"
#include "jobs/sync_jobs.h"
#include "platform/work_paths.h"
#include "settings/policies.h"
#include "settings/settings_store.h"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ruvelta {

inline constexpr wchar_t kMainWindowCaption[] = L"Ruvelta - KredantoPro 2020";

class TieMailSender : public Container, public JobWindow, private JobSession::Host, private AutomaticSending::Host {
public:
    // Tray icon events arrive as this message.
    static constexpr UINT kTrayMessage = WM_APP + 1;
    // The popup menu's item for the desk's choice to send by itself, which carries a check mark.
    static constexpr UINT kAutoSendMenuItem = 205;

    // Opens the settings store (an unreadable settings file throws Error: the window cannot be made), makes the
    // window with its controls and tray icon, and runs FormCreate. The window stays hidden until show(). The sending
    // by itself waits so long after each try that could not reach the server.
    TieMailSender(ApplicationWindow& application, WorkPaths paths, RetryWaits retryWaits = standardRetryWaits());
    ~TieMailSender() override;

    void show();

    // A control by its name ("edHost", "Memo1", "BitBtn1"...); nullptr when there is none.
    HWND control(std::wstring_view name) const;
    HMENU popupMenu() const { return PopupMenu1_.handle(); }
    AutomaticSending& automaticSending() { return automatic_; }
    const TrayIcon& trayIcon() const { return tray_->icon(); }
    SyncJobs& jobs() { return jobs_; }
    // The log's file and this run's record, for the crash report.
    const ActivityLogFile& activityLogFile() const { return log_.file(); }
    RunRecord& runRecord() { return runRecord_; }
    UINT dpi() const { return dpi_; }
    // The administrator's policies as last read: at start, before each job and when Windows says they changed.
    const Policies& policies() const { return policies_; }

    // The keys the window handles as a dialog does (Tab, Enter, Escape, Ctrl+Tab, access keys), taken from the
    // message loop before the message is dispatched; false when the message is not one of them.
    bool handleDialogKey(MSG& message);

    // What the jobs see of the window.
    void appendLog(std::u16string_view line) override;
    void noteForSupport(std::u16string_view line) override;
    std::u16string datedPrefix() override;
    void setProgress(int position) override;
    std::u16string companyKey() override;
    std::u16string storedHost() override;
    void keepResponsive() override { session_.keepResponsive(); }

protected:
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Handlers, named after their control; only the window's controls, menu and tray call them.
    void FormCreate();
    void btnSaveClick();
    void btnCarteraClick();
    void btnRecibirRecibosClick();
    void btnEnviarTicketsClick();
    void BitBtn1Click();
    void Label10Click();
    void Configurar1Click();
    void DetenerServicio();
    void AcercaDe();
    // Writes the report for support and says where it is.
    void InformeSoporte();
    // The desk's choice to send by itself, from its check box or its menu item.
    void chkEnvioAutomaticoClick();
    void EnvioAutomaticoClick();

    void createWindow();
    void createControls();
    void bindHandlers();
    void createMenu();

    LRESULT onMenuCommand(UINT id);
    LRESULT onContextMenu(LPARAM lParam);
    LRESULT onTrayNotify(LPARAM lParam);
    LRESULT onTaskbarCreated();
    LRESULT onDestroy();
    LRESULT onActivate(bool active);
    LRESULT onDpiChanged(UINT dpi, const RECT& suggested);

    LRESULT onClose();
    LRESULT onQueryEndSession();
    LRESULT onEndSession(bool ending, LPARAM how);

    void openMenu(HWND owner, POINT at);
    // Lays every container out again for the window's DPI, outside in.
    void arrangeAll();
    // Brings the window forward on the "Sincronización" page with the focus in the log.
    void showLog();
    bool inFront() const;
    void notifyIfFailedUnseen(JobOutcome outcome);
    void runJob(SyncJobs::Job job);
    // Reads the policies again and shows what they fix; a value ignored is said once a run.
    void applyPolicies();

    // Shows what the log and the progress bar wait to show: now, or in the next block during a job.
    void showSoon();

    // What the job session sees of the window.
    HWND jobWindow() const override { return hwnd(); }
    HWND closeButton() const override { return controls_[ControlId::BitBtn1].hwnd(); }
    void showPending() override;
    void jobStarting() override { applyPolicies(); }
    void jobEnded(JobOutcome outcome, const std::exception_ptr& failure, bool startedByItself) override;
    bool isJobButton(HWND control) const override;
    void pressedDuringJob(HWND button) override;

    // What the automatic sending sees of the window.
    HWND window() const override { return hwnd(); }
    void readPolicies() override { applyPolicies(); }
    bool mayStartJob() const override { return !jobHold(); }
    std::wstring whyNoJobNow() const override;
    void readSettings() override;
    void sayInLog(std::u16string_view message) override { appendLog(datedPrefix() + std::u16string(message)); }
    // What keeps a job from starting now, if anything.
    enum class JobHold { jobRunning, sessionEnding, box, menu, windowMoving, unsavedConnection };
    std::optional<JobHold> jobHold() const;
    std::optional<SyncJobs::AutomaticRound> runRound(OutboxReadiness& outbox) override;
    bool aborted() const override { return jobs_.aborta; }
    bool stoppedByOutage() const override { return jobs_.stoppedByOutage(); }
    bool keySaved() const override { return !ieMST_.text("psw").empty(); }
    void notify(std::wstring_view title, std::wstring_view text) override;
    void automaticStateChanged() override;
    void turnAutomaticSending(bool on);
    // The tray icon's mark and tooltip for what is happening, while the desk sends by itself.
    void showTrayState();
    SupportFacts supportFacts();
    // Writes the settings file by its rule; the failure, if it failed.
    std::exception_ptr closeStore();
    void closeStoreAtEnd();

    using Handler = void (TieMailSender::*)();
    struct ClickBinding {
        ControlId control;
        Handler handler;
    };
    struct MenuItem {
        UINT id;
        const wchar_t* caption;
        Handler handler;
    };
    static const ClickBinding kClickBindings[];
    static const MenuItem kMenuItems[];

    ApplicationWindow& application_;
    WorkPaths paths_;
    ActivityLog log_;
    RunRecord runRecord_;
    SettingsStore ieMST_;
    FormClient IdHTTP1_;
    SyncJobs jobs_;
    JobSession session_{*this, jobs_};
    AutomaticSending automatic_;
    UINT dpi_ = kDesignDpi;
    MainWindowControls controls_;
    std::optional<ConnectionPage> connection_;
    PopupMenu PopupMenu1_;
    std::optional<TrayStatus> tray_;
    Policies policies_;
    std::set<std::u16string> refusalsSaid_;

    bool menuOpen_ = false;
    bool sessionEnding_ = false;  // Windows asked whether the session may end: no job starts by itself meanwhile
    int progressShown_ = 0;
    bool closeAfterBoxes_ = false;        // a close came while a box was up: it is carried out once the box is answered
    HWND focusWhenInactive_ = nullptr;    // given back when the window is active again
    std::optional<int> pendingProgress_;  // what the progress bar is to show next
};

}  // namespace ruvelta
