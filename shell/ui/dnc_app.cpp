#include "shell/ui/dnc_app.h"

#include <signal.h>
#include <string.h>
#include <wx/display.h>
#include <wx/utils.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc_host.h"
#include "engine/engine_node_classes.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/language_catalogue.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/se_exception.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/gtk_call.h"
#include "foundation/ui/image_readers.h"
#include "foundation/ui/language_dialogs.h"
#include "foundation/ui/save_modified.h"
#include "jobs/job_clipboard_formats.h"
#include "platform/termination_signals.h"
#include "resources/window_strings.h"
#include "security/menu_permissions.h"
#include "security/security_startup.h"
#include "shell/account_check.h"
#include "shell/application_paths.h"
#include "shell/cell_doc_responders.h"
#include "shell/shell_cell_doc_host.h"
#include "shell/stray_hosts.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/display_loss.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/logout_hold_work.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/session_inhibitor.h"
#include "shell/ui/shell_dialogs.h"
#include "shell/ui/ui_text.h"
#include "shell/ui/web_document.h"
#include "shell/ui/work_area_fit.h"
#include "shell/ui/workspace_documents.h"
#include "shell/ui/wx_user_interface.h"
#include "shell/workspace.h"

namespace {

std::mutex g_EndTargetLock;
CDNCApp* g_EndTarget = nullptr;
std::atomic<int> g_AskedToEndBy{0};
// How soon an orderly end waiting for the start-up or a dialog looks again.
constexpr int kEndRetryMs = 20;

}  // namespace

CDNCApp::CDNCApp() = default;

CDNCApp::~CDNCApp() { RemoveApplicationServices(); }

void CDNCApp::InstallApplicationServices() {
    m_UserInterface = std::make_unique<CWxUserInterface>();
    m_UserInterfaceScope = std::make_unique<ScopedUserInterface>(
        m_UserInterfaceOverride != nullptr ? *m_UserInterfaceOverride : *m_UserInterface);
    m_TimerRoutine = std::make_unique<CTimerRoutine>(*this, *this, nullptr);
    m_StopAll = std::make_unique<CStopAll>(*this, *this);
    m_CellDocHost = std::make_unique<CShellCellDocHost>(*m_StopAll, *m_TimerRoutine, [this] {
        if (m_MainFrame != nullptr)
            if (auto* child = m_MainFrame->GetActiveChild()) {
                child->Refresh(false);
                m_MainFrame->RefreshToolbarState();
            }
    });
    m_CellDocHostScope = std::make_unique<ScopedCellDocWindowHost>(*m_CellDocHost);
    m_EngineServices = std::make_unique<ScopedEngineServices>();
    m_LoginPrompt = std::make_unique<CWxLoginPrompt>();
    m_LoginPromptScope = std::make_unique<ScopedLoginPrompt>(*m_LoginPrompt);
    m_FileDialogScope = std::make_unique<ScopedFileDialogFactory>(m_FileDialogs);
    m_TabDialogScope = std::make_unique<ScopedTabDialogFactory>(m_TabDialogs);
    m_CancelDialogScope = std::make_unique<ScopedCancelDialogWindow>(m_CancelDialogs);
    m_FindDialogScope = std::make_unique<ScopedCellFindDialog>(m_FindDialog);
    m_UnzipPasswordScope = std::make_unique<ScopedUnzipPasswordPrompt>(m_UnzipPassword);
    CWxNotRespondingBox::MeasureMessageFont();
    m_NotRespondingBoxScope = std::make_unique<ScopedNotRespondingBox>(m_NotRespondingBox);
    m_SheetRunnerScope = std::make_unique<ScopedSheetRunner>(m_SheetRunner);
    m_LanguageDialogs = std::make_unique<CLanguageDialogTexts>();
    m_DialogPlacement = std::make_unique<CDialogPlacement>();
    m_ModalTracker.SetOnAllClosed([this] { RunDeferredClose(); });
    m_ModalTracker.Start();
}

void CDNCApp::RemoveApplicationServices() {
    m_RequestPipe.Close();
    m_LanguageDialogs.reset();
    m_DialogPlacement.reset();
    m_ModalTracker.Stop();
    m_LoginPromptScope.reset();
    m_CancelDialogScope.reset();
    m_FindDialogScope.reset();
    m_NotRespondingBoxScope.reset();
    m_UnzipPasswordScope.reset();
    m_SheetRunnerScope.reset();
    m_TabDialogScope.reset();
    m_FileDialogScope.reset();
    m_EngineServices.reset();
    m_CellDocHostScope.reset();
    m_UserInterfaceScope.reset();
}

bool CDNCApp::OnInit() {
    // Before any window: a picture decoded first (a machine picture strip) must find its reader.
    RegisterImageReaders();
    theGlobal.InitPaths();
    InstallApplicationServices();
    if (!m_ArgumentsSet) {
        m_Arguments.clear();
        for (int i = 1; i < argc; ++i)
            m_Arguments.push_back(ToUtf8(argv[i]));
    }
    m_CommandLine = CCmdLine();
    m_Instance = std::make_unique<CSingleInstance>(m_InstanceFolder);
    Bind(wxEVT_TIMER, &CDNCApp::OnGlobalTimer, this, m_GlobalTimer.GetId());
    Bind(wxEVT_TIMER, &CDNCApp::OnRequestPipeTimer, this, m_RequestPipeTimer.GetId());
    m_EndRetryTimer.SetOwner(this, m_EndRetryTimer.GetId());
    Bind(wxEVT_TIMER, &CDNCApp::OnEndRetryTimer, this, m_EndRetryTimer.GetId());
    Bind(wxEVT_IDLE, &CDNCApp::OnIdleEvent, this);
    Bind(wxEVT_QUERY_END_SESSION, &CDNCApp::OnQueryEndSession, this);
    m_Running = true;

    m_EndingInOrder = false;
    SetEndTarget(true);
    // The display gone ends the run as a hang-up does, at once: the toolkit cannot go on without it.
    WatchDisplayLoss([this] { EndWithoutDisplay(); });
    m_Starting = true;
    m_Startup = RunStartup(*this, m_Arguments, m_CommandLine);
    m_Starting = false;
    switch (m_Startup.outcome) {
    case StartupOutcome::Running: return true;
    case StartupOutcome::Help:
        // Nothing was created: leave the event loop as soon as it runs.
        CallAfter([this] { ExitMainLoop(); });
        return true;
    case StartupOutcome::Ended: break;
    }
    // The toolkit calls no OnExit after a failed OnInit.
    EndRun();
    return false;
}

bool CDNCApp::OnExceptionInMainLoop() {
    ReportCaughtException("event handler", std::current_exception());
    return true;
}

int CDNCApp::OnExit() {
    if (m_Running)
        EndRun();
    return wxApp::OnExit();
}

void CDNCApp::EndRun() {
    SetEndTarget(false);
    StopWatchingDisplayLoss();
    m_Running = false;
    RunShutdown(*this, m_Startup);
    // A start that ended half way may have left its frame; a destroyed frame is deleted only on
    // idle, and must be gone before the document manager it refers to.
    DestroyMainFrame();
    DeletePendingObjects();
    delete m_DocManager;
    m_DocManager = nullptr;
    m_SessionInhibitor.reset();  // lets a hold go
    m_Instance.reset();          // the next start may run
    Unbind(wxEVT_TIMER, &CDNCApp::OnGlobalTimer, this, m_GlobalTimer.GetId());
    Unbind(wxEVT_TIMER, &CDNCApp::OnRequestPipeTimer, this, m_RequestPipeTimer.GetId());
    m_EndRetryTimer.Stop();
    Unbind(wxEVT_TIMER, &CDNCApp::OnEndRetryTimer, this, m_EndRetryTimer.GetId());
    Unbind(wxEVT_IDLE, &CDNCApp::OnIdleEvent, this);
    Unbind(wxEVT_QUERY_END_SESSION, &CDNCApp::OnQueryEndSession, this);
    RemoveApplicationServices();
}

// ---- Start-up steps -----------------------------------------------------------------------

bool CDNCApp::CheckAndControlService() {
    CSystemdServiceManager systemd;
    CWxServiceControlUi ui;
    IServiceManager& manager = m_ServiceManagerOverride != nullptr ? *m_ServiceManagerOverride : systemd;
    return ::CheckAndControlService(manager, ui, GetElevationState());
}

bool CDNCApp::IsFirstInstance() { return ::IsFirstInstance(*m_Instance); }

void CDNCApp::LoadLanguageLibrary() {
    // A catalogue that is missing or cannot be read leaves the program's own texts in use.
    m_LanguageLibrary =
        CLanguageCatalogue::MakeCurrentForProcess(CLanguageCatalogue::Load(CLanguageCatalogue::ProgramCataloguePath()));
}

void CDNCApp::FreeLanguageLibrary() {
    if (m_LanguageLibrary == nullptr)
        return;
    // The program's own texts from now on; the catalogue itself stays for a thread still reading it.
    SetProcessResourceModule(nullptr);
    m_LanguageLibrary = nullptr;
}

void CDNCApp::LoadRecentFiles() { m_RecentFiles = ::LoadRecentFiles(); }

bool CDNCApp::ValidateCurrentUser() { return ::ValidateCurrentUser(); }

bool CDNCApp::LoadWorkspaceNow(bool reopenDocuments) {
    if (m_DocManager == nullptr)
        return CWorkspace().Load(nullptr, false);
    CWxWorkspaceDocuments documents(*m_DocManager);
    return CWorkspace().Load(&documents, reopenDocuments);
}

bool CDNCApp::SaveWorkspaceNow() {
    if (m_DocManager == nullptr)
        return false;
    std::vector<std::string> recent;
    for (size_t i = 0; i < m_DocManager->GetHistoryFilesCount() && i < kRecentFileCount; ++i)
        recent.push_back(ToUtf8(m_DocManager->GetHistoryFile(i)));
    CWxWorkspaceDocuments documents(*m_DocManager);
    return SaveSettingsAtClose(documents, recent, CurrentUserInterface());
}

std::string CDNCApp::ReadHostMode() { return ReadRegistryText(registry_settings::kProtocolProcessMode); }

void CDNCApp::TerminateStrayHosts() {
    const int ended = ::TerminateStrayHosts(GetKestrunPath());
    if (ended > 0)
        WriteTraceIntText("Ended %d protocol host process(es) of an earlier run%s", ended, "");
}

void CDNCApp::ShowDirectives(const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = LoadResourceString(window_string::kCommandLineCaption);
    CurrentUserInterface().ShowMessageBox(request);
}

void CDNCApp::RegisterClipboardFormats() {
    RegisterEngineNodeClasses();
    GetCellClipboardFormats().RegisterFormats();
    GetJobClipboardFormats().RegisterFormats();
}

void CDNCApp::CreateDocumentTemplates() {
    m_DocManager = new CDNCDocManager;
    m_DocManager->CreateCellTemplate();
    m_DocManager->CreateJobTemplate();
    m_DocManager->CreateShopTemplate();
    // The history lists the most recent first; adding the oldest first keeps that order.
    for (auto file = m_RecentFiles.rbegin(); file != m_RecentFiles.rend(); ++file)
        m_DocManager->AddFileToHistory(ToWx(*file));
}

void CDNCApp::AddWebTemplate() {
    if (m_DocManager != nullptr)
        CreateWebTemplate(*m_DocManager);
}

bool CDNCApp::CreateMainFrame() {
    m_MainFrame = new CMainFrame(m_DocManager);
    // The timer routine and idle work must not reach the frame once it is gone.
    m_MainFrame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_MainFrame)
            m_MainFrame = nullptr;
        event.Skip();
    });
    SetTopWindow(m_MainFrame);
    m_MainFrame->SetCloseQuery([this] { return CanCloseAll(); });
    m_MainFrame->SetForcedClose([this] { m_StopAll->PrepareForcedClose(); });
    // A document's modal work (the start-up's processing dialog, a sheet, a box) runs in a nested
    // loop with the document's code below it on the stack: a close then waits until it has ended.
    m_MainFrame->SetCloseDeferral(
        [this](bool force) { return !m_DeferredClose.Request(force, m_ModalTracker.AnyOpen()); });
    m_DocManager->SetStatusSink([this](const wxString& text) {
        if (m_MainFrame != nullptr)
            m_MainFrame->SetStatusPaneText(0, text);
    });
    return true;
}

void CDNCApp::DestroyMainFrame() {
    if (m_MainFrame == nullptr)
        return;
    m_DocManager->SetStatusSink(nullptr);
    // The last close cannot be refused either: it asks nothing.
    m_DocManager->DropUnsavedChanges();
    m_DocManager->CloseDocuments(true);
    m_MainFrame->Destroy();
    m_MainFrame = nullptr;
    SetTopWindow(nullptr);
}

bool CDNCApp::InitializeSecurity() { return ::InitializeSecurity(); }

void CDNCApp::LoadMenuPermissions() {
    ::LoadMenuPermissions();
    if (m_MainFrame != nullptr)
        m_MainFrame->CreateMenus();
}

void CDNCApp::BeginWaitCursor() {
    if (!m_WaitCursor)
        wxBeginBusyCursor();
    m_WaitCursor = true;
}

void CDNCApp::EndWaitCursor() {
    if (m_WaitCursor)
        wxEndBusyCursor();
    m_WaitCursor = false;
}

void CDNCApp::ShowSplash() { theGlobal.ShowSplash(5000); }

void CDNCApp::LoadProtocols() { theProtocolLibrary.LoadProtocols(); }

bool CDNCApp::OpenDocumentFile(const std::string& path) {
    return m_DocManager->CreateDocument(ToWx(path), wxDOC_SILENT) != nullptr;
}

bool CDNCApp::InitializeUnzip() { return theGlobal.InitializeUnzip(); }

void CDNCApp::ShowMainFrame() {
    m_MainFrame->Show(true);
    m_MainFrame->RefreshStatusBar();
}

void CDNCApp::StartTimer() {
    m_GlobalTimer.SetOwner(this, m_GlobalTimer.GetId());
    m_GlobalTimer.Start(static_cast<int>(kGlobalTimerMs));
    m_RequestPipeTimer.SetOwner(this, m_RequestPipeTimer.GetId());
    m_RequestPipeTimer.StartOnce(static_cast<int>(kGlobalTimerMs));
}

void CDNCApp::FullSize() {
    if (m_MainFrame == nullptr)
        return;
    FitToWorkArea(*m_MainFrame);
    m_MainFrame->Show(true);
    BringForward(*m_MainFrame);
}

// ---- Shut-down ------------------------------------------------------------------------------

void CDNCApp::StopTimer() {
    m_GlobalTimer.Stop();
    m_RequestPipeTimer.Stop();
}

void CDNCApp::DeleteUnzipCopyFiles() { theGlobal.DeleteUnzipFiles(true); }

void CDNCApp::TerminateStrayHostsAtExit() { ::TerminateStrayHosts(GetKestrunPath()); }

// ---- Timer routine --------------------------------------------------------------------------

// The processing dialog's queued actions on every tick (its own ticks serve it while it is open).
int CDNCApp::RunCancelDialogActions() { return CCellDoc::RunCancelDialogActions(); }

void CDNCApp::RunMainFrameStep(int) {
    if (m_MainFrame == nullptr)
        return;
    m_MainFrame->RefreshStatusBar();
    if (m_Instance && m_Instance->PollRaiseRequest())
        BringForward(*m_MainFrame);
}

void CDNCApp::RunDeferredClose() {
    if (m_MainFrame == nullptr)
        return;
    if (const std::optional<bool> force = m_DeferredClose.TakeDue(m_ModalTracker.AnyOpen()))
        m_MainFrame->Close(*force);
}

std::vector<std::vector<IShellDocument*>> CDNCApp::GetDocumentsByTemplate() {
    std::vector<std::vector<IShellDocument*>> result;
    if (m_DocManager == nullptr)
        return result;
    const wxDocVector documents = m_DocManager->GetDocumentsVector();
    for (wxDocTemplate* docTemplate : m_DocManager->GetTemplatesVector()) {
        std::vector<IShellDocument*> ofTemplate;
        for (wxDocument* document : documents)
            if (document->GetDocumentTemplate() == docTemplate)
                if (auto* shellDocument = dynamic_cast<IShellDocument*>(document))
                    ofTemplate.push_back(shellDocument);
        result.push_back(std::move(ofTemplate));
    }
    return result;
}

bool CDNCApp::SaveAllModified() { return m_DocManager == nullptr || m_DocManager->SaveAllModified(); }

void CDNCApp::DropUnsavedChanges() {
    if (m_DocManager != nullptr)
        m_DocManager->DropUnsavedChanges();
}

int CDNCApp::TerminateAllDocuments() { return CCellDoc::TerminateAllDocuments() ? 1 : 0; }

void CDNCApp::OnGlobalTimer(wxTimerEvent&) {
    m_TimerRoutine->GlobalTimer(11);
    // The pass may have moved what the commands' rules read (hints drained, runs ended).
    if (m_MainFrame != nullptr)
        m_MainFrame->RefreshToolbarState();
    HoldLogoutWhileWorking();
}

void CDNCApp::HoldLogoutWhileWorking() {
    if (m_DocManager == nullptr)
        return;
    if (!m_SessionInhibitor)
        m_SessionInhibitor = std::make_unique<CSessionInhibitor>();
    m_SessionInhibitor->Hold(LogoutHoldReason(GatherLogoutHoldWork(*m_DocManager)));
}

void CDNCApp::OnRequestPipeTimer(wxTimerEvent&) {
    // A repeating timer is never called again while its own call runs (a box opened inside it):
    // a one-shot timer started anew before the poll is.
    m_RequestPipeTimer.StartOnce(static_cast<int>(kGlobalTimerMs));
    PollRequestPipe();
}

void CDNCApp::OnIdleEvent(wxIdleEvent& event) {
    if (m_DeferredClose.IsPending())
        RunDeferredClose();
    if (m_TimerRoutine)
        m_TimerRoutine->OnIdle();
    event.Skip();
}

void CDNCApp::OnQueryEndSession(wxCloseEvent& event) {
    if (event.CanVeto() && !CanCloseAll())
        event.Veto();
    else
        event.Skip();
}

void CDNCApp::SetEndTarget(bool target) {
    std::lock_guard lock(g_EndTargetLock);
    if (target)
        g_EndTarget = this;
    else if (g_EndTarget == this)
        g_EndTarget = nullptr;
}

bool CDNCApp::AskToEnd(int signal) {
    std::lock_guard lock(g_EndTargetLock);
    if (g_EndTarget == nullptr)
        return false;
    // GLib's own source on the window thread's loop: it runs in every loop there, a message box's
    // during the start-up too, where the toolkit's queued calls wait for its main loop. Never a
    // call made here at once (as an invoke of the main context is whenever that context is free
    // for a moment): it would run the end on this thread, under this lock.
    using SourceFunction = int (*)(void* data);
    using AddIdle = unsigned (*)(int priority, SourceFunction function, void* data, void (*notify)(void*));
    const auto addIdle = GtkCall<AddIdle>("g_idle_add_full");
    if (addIdle == nullptr)
        return false;
    constexpr int kDefaultPriority = 0;  // G_PRIORITY_DEFAULT: before the loop's redraws and idle work
    addIdle(
        kDefaultPriority,
        [](void* data) {
            const int asked = static_cast<int>(reinterpret_cast<intptr_t>(data));
            CDNCApp* app = nullptr;
            {
                std::lock_guard lock(g_EndTargetLock);
                app = g_EndTarget;
            }
            if (app != nullptr)
                app->EndInOrder(asked, sigabbrev_np(asked));
            return 0;
        },
        reinterpret_cast<void*>(static_cast<intptr_t>(signal)), nullptr);
    return true;
}

int CDNCApp::AskedToEndBy() { return g_AskedToEndBy.load(); }

void CDNCApp::OnEndRetryTimer(wxTimerEvent&) {
    const std::string reason = m_EndReason;
    EndInOrder(m_EndSignal, reason.c_str());
}

void CDNCApp::EndInOrder(int signal, const char* why) {
    if (!m_Running || m_EndingInOrder)
        return;
    g_AskedToEndBy.store(signal);
    // Nobody answers a box or a dialog now: each is answered as its close button would, and the
    // end goes on once their loops have returned (a start-up under way first ends its steps).
    m_ModalTracker.DismissAll();
    if (m_Starting || m_ModalTracker.AnyOpen()) {
        m_EndSignal = signal;
        m_EndReason = why != nullptr ? why : "";
        m_EndRetryTimer.StartOnce(kEndRetryMs);
        return;
    }
    m_EndingInOrder = true;
    WriteTraceText("Asked to end (%s): the program ends in order", why != nullptr ? why : "");
    // The transfers end as Cancel All ends them: a receive keeps what arrived beside the old file.
    CancelAll();
    NameUnsavedDocuments(why);
    if (m_MainFrame != nullptr)
        m_MainFrame->Close(true);
    else
        ExitMainLoop();
}

void CDNCApp::NameUnsavedDocuments(const char* why) {
    // Nobody is there to answer a save question: the changes are named where they can be read
    // after the end, the session's log (and the trace, as the forced close drops them).
    if (m_DocManager == nullptr)
        return;
    for (wxDocument* document : m_DocManager->GetDocumentsVector())
        if (document->IsModified())
            std::fprintf(stderr, "Vexa: asked to end (%s): the changes to %s were not saved\n",
                         why != nullptr ? why : "", SaveQuestionName(*document).utf8_string().c_str());
}

void CDNCApp::EndWithoutDisplay() {
    g_AskedToEndBy.store(SIGHUP);
    const char* why = "the display was lost";
    WriteTraceText("Asked to end (%s): the program ends in order", why);
    if (m_DocManager != nullptr) {
        for (wxDocument* document : m_DocManager->GetDocumentsVector()) {
            if (auto* cell = dynamic_cast<CCellDocument*>(document))
                cell->GetModel().CancelAllWithoutDialog();
            else if (auto* other = dynamic_cast<IShellDocument*>(document))
                other->CancelAll();
        }
        NameUnsavedDocuments(why);
        m_DocManager->DropUnsavedChanges();
        SaveWorkspaceNow();
    }
    m_RequestPipe.Close();
    m_Instance.reset();
    platform::EndBySignal(SIGHUP);
}

void CDNCApp::CreateRequestPipe() {
    // Without the pipe the program runs on; other programs then get no answers.
    m_RequestPipe.Create();
}

void CDNCApp::CloseRequestPipe() { m_RequestPipe.Close(); }

int CDNCApp::PollRequestPipe() {
    m_RequestPipe.Poll(m_RequestDispatcher ? m_RequestDispatcher
                                           : CRequestPipeServer::Dispatcher(AnswerRequestFromOpenDocuments));
    return 0;
}
