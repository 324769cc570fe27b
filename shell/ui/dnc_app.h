#pragma once
// The window program's application object. It runs the start-up steps of the shell core over
// the wx objects, installs the services the core calls (user interface, cell-document host),
// drives the timer routine from a 200 ms timer and idle events, and shuts down in order.

#include <wx/app.h>
#include <wx/timer.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"
#include "engine/engine_services.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/not_responding_box_window.h"
#include "explorer/ui/small_dialogs.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "explorer/ui/wx_file_dialog.h"
#include "foundation/user_interface.h"
#include "security/ui/login_dialog.h"
#include "shell/command_line.h"
#include "shell/deferred_close.h"
#include "shell/request_pipe_server.h"
#include "shell/service_control.h"
#include "shell/single_instance.h"
#include "shell/startup_sequence.h"
#include "shell/stop_all.h"
#include "shell/timer_routine.h"
#include "shell/ui/cancel_process_dialog.h"
#include "shell/ui/modal_tracker.h"

class CDNCDocManager;
class CLanguageCatalogue;
class CLanguageDialogTexts;
class CDialogPlacement;
class CMainFrame;
class CSessionInhibitor;
class CShellCellDocHost;
class CWxUserInterface;

class CDNCApp : public wxApp,
                public IApplicationStartup,
                public IApplicationShutdown,
                public ITimerRoutineWork,
                public IStopAllHost,
                public IShellDocumentList {
public:
    CDNCApp();
    ~CDNCApp() override;

    // wxApp
    bool OnInit() override;
    int OnExit() override;
    // An exception out of an event handler: reported to the trace log, and the program goes on
    // (it must never cross the toolkit's C code).
    bool OnExceptionInMainLoop() override;

    // The arguments the start-up parses (argv after the program name, unless set before OnInit).
    void SetArguments(std::vector<std::string> arguments) {
        m_Arguments = std::move(arguments);
        m_ArgumentsSet = true;
    }
    // The user interface the core calls; null (the default) means the program's message boxes.
    // Tools that must never stop at a box pass one that answers by itself.
    void SetUserInterface(IUserInterface* ui) { m_UserInterfaceOverride = ui; }
    // Where the single-instance lock lives (tests use a folder of their own).
    void SetInstanceFolder(std::string folder) { m_InstanceFolder = std::move(folder); }
    // The service manager the start-up asks (null, the default: systemd).
    void SetServiceManager(IServiceManager* manager) { m_ServiceManagerOverride = manager; }
    // What answers the request pipe's requests (null, the default: the open cell documents).
    void SetRequestDispatcher(CRequestPipeServer::Dispatcher dispatch) { m_RequestDispatcher = std::move(dispatch); }

    // The workspace: the options, with reopenDocuments also the last close's documents.
    bool LoadWorkspaceNow(bool reopenDocuments);
    bool SaveWorkspaceNow();

    const StartupResult& GetStartupResult() const { return m_Startup; }
    const CCmdLine& GetCommandLine() const { return m_CommandLine; }
    CMainFrame* GetMainFrame() const { return m_MainFrame; }
    CDNCDocManager* GetDocManager() const { return m_DocManager; }
    CTimerRoutine& GetTimerRoutine() { return *m_TimerRoutine; }
    CStopAll& GetStopAll() { return *m_StopAll; }

    // CDNCApp::CancelAll, StartupAll, CanCloseAll.
    int CancelAll() { return m_StopAll->CancelAll(); }
    void StartupAll() { m_StopAll->StartupAll(); }
    bool CanCloseAll() { return m_StopAll->CanCloseAll(); }

    // IApplicationStartup
    bool CheckAndControlService() override;
    bool IsFirstInstance() override;
    // The language catalogue the settings name, made the current resource module when it loads.
    void LoadLanguageLibrary() override;
    void LoadRecentFiles() override;
    void LoadWorkspace(bool reopenDocuments) override { LoadWorkspaceNow(reopenDocuments); }
    bool ValidateCurrentUser() override;
    std::string ReadHostMode() override;
    void TerminateStrayHosts() override;
    void ShowDirectives(const std::string& text) override;
    void RegisterClipboardFormats() override;
    void CreateDocumentTemplates() override;
    void AddWebTemplate() override;
    bool CreateMainFrame() override;
    void DestroyMainFrame() override;
    bool InitializeSecurity() override;
    void LoadMenuPermissions() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ShowSplash() override;
    void LoadProtocols() override;
    bool OpenDocumentFile(const std::string& path) override;
    bool InitializeUnzip() override;
    void ShowMainFrame() override;
    void StartTimer() override;
    void CreateRequestPipe() override;
    void FullSize() override;

    // IApplicationShutdown
    void StopTimer() override;
    void FreeLanguageLibrary() override;
    void DeleteUnzipCopyFiles() override;
    void TerminateStrayHostsAtExit() override;
    void CloseRequestPipe() override;

    // ITimerRoutineWork
    int RunCancelDialogActions() override;
    void RunMainFrameStep(int argument) override;
    int PollRequestPipe() override;

    // IStopAllHost: every close that CanCloseAll allows, and every forced close, saves the workspace.
    void SaveWorkspace() override { SaveWorkspaceNow(); }
    bool SaveAllModified() override;
    void DropUnsavedChanges() override;

    // IShellDocumentList
    std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() override;

    // IStopAllHost: the forced end of every cell document, with the processing dialog.
    int TerminateAllDocuments() override;

    // Asked from any thread to end by `signal`: the run ending in order on the window thread. False
    // when no run is there to end (the caller then ends the process itself).
    static bool AskToEnd(int signal);
    // The signal that asked the last run to end, or 0: the program then ends by it.
    static int AskedToEndBy();
    // The orderly end of a run asked to end from outside (a signal, the display gone): every run of
    // a command or machine ends as Cancel All ends it, so a receive keeps what arrived beside the
    // old program; unsaved changes are named; the forced close saves the workspace and the run's
    // end removes the lock and the sockets. `signal` is the one the program then ends by.
    void EndInOrder(int signal, const char* why);
    // The same end with no display left: nothing is shown, and the process ends here by SIGHUP.
    [[noreturn]] void EndWithoutDisplay();

private:
    // The services the core reaches through installed interfaces; installed once, here.
    void InstallApplicationServices();
    void RemoveApplicationServices();
    // The end of a run, started in full or not: shut-down steps, then everything OnInit made,
    // so OnInit may run again (a test program runs the start-up more than once).
    void EndRun();
    void OnGlobalTimer(wxTimerEvent& event);
    void OnRequestPipeTimer(wxTimerEvent& event);
    void OnEndRetryTimer(wxTimerEvent& event);
    void OnIdleEvent(wxIdleEvent& event);
    void OnQueryEndSession(wxCloseEvent& event);
    // The desktop's logout held while a transfer runs or a document has unsaved changes.
    void HoldLogoutWhileWorking();
    // Names each document with unsaved changes on stderr, for an end nobody can be asked in.
    void NameUnsavedDocuments(const char* why);
    // The run that signals and a lost display end (null outside a run); under its lock.
    void SetEndTarget(bool target);
    // A close of the main window kept while modal work ran, once that work has ended.
    void RunDeferredClose();

    std::vector<std::string> m_Arguments;
    bool m_ArgumentsSet = false;
    // The language library (its catalogue), current while the run lasts; its dialog texts.
    const CLanguageCatalogue* m_LanguageLibrary = nullptr;
    std::unique_ptr<CLanguageDialogTexts> m_LanguageDialogs;
    std::unique_ptr<CDialogPlacement> m_DialogPlacement;
    bool m_WaitCursor = false;
    IServiceManager* m_ServiceManagerOverride = nullptr;
    std::vector<std::string> m_RecentFiles;
    // Between OnInit and the run's end.
    bool m_Running = false;
    // Inside the start-up's steps (OnInit).
    bool m_Starting = false;
    // An orderly end asked from outside is under way.
    bool m_EndingInOrder = false;
    std::string m_InstanceFolder;
    CCmdLine m_CommandLine;
    StartupResult m_Startup;
    std::unique_ptr<CSingleInstance> m_Instance;
    std::unique_ptr<CTimerRoutine> m_TimerRoutine;
    std::unique_ptr<CStopAll> m_StopAll;
    std::unique_ptr<CWxUserInterface> m_UserInterface;
    IUserInterface* m_UserInterfaceOverride = nullptr;
    std::unique_ptr<ScopedUserInterface> m_UserInterfaceScope;
    std::unique_ptr<CShellCellDocHost> m_CellDocHost;
    std::unique_ptr<ScopedCellDocWindowHost> m_CellDocHostScope;
    // The run engine behind the documents (task commands, automatic start-up), the login dialog,
    // the file dialogs and the request pipe, for the whole run.
    std::unique_ptr<ScopedEngineServices> m_EngineServices;
    std::unique_ptr<CWxLoginPrompt> m_LoginPrompt;
    std::unique_ptr<ScopedLoginPrompt> m_LoginPromptScope;
    CWxFileDialogFactory m_FileDialogs;
    std::unique_ptr<ScopedFileDialogFactory> m_FileDialogScope;
    // The node tabs the cell view shows.
    CWxTabDialogFactory m_TabDialogs;
    std::unique_ptr<ScopedTabDialogFactory> m_TabDialogScope;
    // The processing dialog's window.
    CWxCancelDialogWindow m_CancelDialogs;
    std::unique_ptr<ScopedCancelDialogWindow> m_CancelDialogScope;
    // The cell document's Find dialog and the zip folders' password question.
    CWxCellFindDialog m_FindDialog;
    std::unique_ptr<ScopedCellFindDialog> m_FindDialogScope;
    CWxUnzipPasswordPrompt m_UnzipPassword;
    std::unique_ptr<ScopedUnzipPasswordPrompt> m_UnzipPasswordScope;
    // The box a remote folder's silent request shows.
    CWxNotRespondingBox m_NotRespondingBox;
    std::unique_ptr<ScopedNotRespondingBox> m_NotRespondingBoxScope;
    // The node property sheets.
    CWxSheetRunner m_SheetRunner;
    std::unique_ptr<ScopedSheetRunner> m_SheetRunnerScope;
    CRequestPipeServer m_RequestPipe;
    CRequestPipeServer::Dispatcher m_RequestDispatcher;
    CDNCDocManager* m_DocManager = nullptr;
    CMainFrame* m_MainFrame = nullptr;
    CModalTracker m_ModalTracker;
    CDeferredClose m_DeferredClose;
    wxTimer m_GlobalTimer;
    std::unique_ptr<CSessionInhibitor> m_SessionInhibitor;
    // The request pipe's own ticks, so other programs are answered while any modal loop runs,
    // also one opened inside a pass of the timer routine or inside a request's answer.
    wxTimer m_RequestPipeTimer;
    // An orderly end that waits for the start-up or an open dialog tries again from this timer:
    // a dialog's loop returns only between two passes of the toolkit's loop, which a queued call
    // asked again at once would never leave.
    wxTimer m_EndRetryTimer;
    int m_EndSignal = 0;
    std::string m_EndReason;
};

wxDECLARE_APP(CDNCApp);
