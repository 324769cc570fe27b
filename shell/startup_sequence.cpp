#include "shell/startup_sequence.h"

#include <clocale>

#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/write_signals.h"
#include "resources/window_strings.h"
#include "shell/exit_status.h"
#include "shell/stray_hosts.h"

void IApplicationStartup::ShowMessage(uint32_t stringId) { theGlobal.MessageBoxById(stringId, MB_OK); }

void ApplySwitchesToSettings(const CCmdLine& commandLine) {
    theGlobal.SetIgnoreStartup(commandLine.m_bIgnoreStartup);
    theGlobal.SetIgnoreWorkspace(commandLine.m_bIgnoreWorkspace);
    theGlobal.SetRemoveSecurity(commandLine.m_bRemoveSecurity);
    theGlobal.SetBrowserDisabled(commandLine.m_bDisableBrowser);
    theGlobal.SetViewerDisabled(commandLine.m_bDisableViewer);
    theGlobal.DetectBrowser();
    theGlobal.ForceViewerDisabled();
}

void ApplySizeSwitches(const CCmdLine& commandLine) {
    if (commandLine.m_bFullSize)
        theGlobal.SetFullSize(1);
    if (commandLine.m_bLargeIcons) {
        theGlobal.SetLargeToolbarIcons(1);
        theGlobal.SetLargeIcons(1);
    }
    if (commandLine.m_bLayout1)
        theGlobal.SetSplitterLayout(1);
    if (commandLine.m_bLayout2)
        theGlobal.SetSplitterLayout(2);
    if (commandLine.m_bLayout3)
        theGlobal.SetSplitterLayout(3);
    if (commandLine.m_bDefaultToolbars)
        theGlobal.SetSplitterLayout(0);
}

namespace {

void TraceStep(int step) { WriteTraceIntText("Start-up step %d %s", step, ""); }

StartupResult EndAt(StartupResult result, int step) {
    result.outcome = StartupOutcome::Ended;
    result.failedStep = step;
    WriteTraceIntText("Start-up ended at step %d%s", step, "");
    return result;
}

}  // namespace

StartupResult RunStartup(IApplicationStartup& app, const std::vector<std::string>& arguments, CCmdLine& commandLine) {
    // A peer that closes its end, or a file grown to the user's size limit, must fail a write,
    // never end the program: the directory client library writes to its socket with write(), and
    // so may a plug-in. The program's own sockets send with MSG_NOSIGNAL; this covers the rest,
    // whatever the window toolkit sets up.
    platform::IgnoreWriteSignals();
    StartupResult result;
    commandLine.m_Directives.clear();
    commandLine.m_DirectiveBits = 0;
    commandLine.m_UnknownSwitches.clear();
    commandLine.Parse(arguments);
    TraceStep(kStepParseCommandLine);
    // What the user's shown dates and times come out in (taken before the toolkit started).
    const char* locale = std::setlocale(LC_ALL, nullptr);
    WriteTraceText("Locale: %s", locale != nullptr ? locale : "");

    if (!app.CheckAndControlService())
        return EndAt(result, kStepService);
    if (!app.IsFirstInstance())
        return EndAt(result, kStepFirstInstance);
    result.passedInstanceTest = true;
    if (!IsSingleHostMode(app.ReadHostMode()))
        app.TerminateStrayHosts();

    app.LoadLanguageLibrary();
    TellOfRefusedSettingsFiles(CurrentUserInterface());
    app.LoadRecentFiles();
    // A switch that does nothing is named, so a shortened one is not taken for one that acted.
    for (const std::string& unknown : commandLine.m_UnknownSwitches)
        commandLine.m_Directives += FormatResourceString(window_string::kUnknownSwitch, {"-" + unknown}) + "\n";
    if ((commandLine.m_DirectiveBits & kDirectiveTrace) || !commandLine.m_UnknownSwitches.empty())
        app.ShowDirectives(commandLine.m_Directives);
    commandLine.m_Directives.clear();
    if (commandLine.m_bHelp) {
        result.outcome = StartupOutcome::Help;
        return result;
    }

    ApplySwitchesToSettings(commandLine);
    if (commandLine.m_nShellCommand == CCmdLine::ShellCommand::FileNew)
        commandLine.m_nShellCommand = CCmdLine::ShellCommand::FileNothing;

    app.RegisterClipboardFormats();
    app.CreateDocumentTemplates();
    app.LoadWorkspace(false);
    ApplySizeSwitches(commandLine);
    if (theGlobal.GetValidateUser() && !app.ValidateCurrentUser()) {
        app.ShowMessage(kStrNoDirectoryAccount);
        return EndAt(result, kStepValidateUser);
    }
    if (!theGlobal.IsBrowserDisabled())
        app.AddWebTemplate();
    if (!app.CreateMainFrame())
        return EndAt(result, kStepMainFrame);
    if (!app.InitializeSecurity()) {
        SetProgramExitStatus(kExitNoLogin);
        return EndAt(result, kStepSecurity);
    }
    app.LoadMenuPermissions();
    app.BeginWaitCursor();
    // Whichever way the rest of the start-up ends, the cursor goes back.
    struct WaitCursorEnd {
        IApplicationStartup& app;
        ~WaitCursorEnd() { app.EndWaitCursor(); }
    } waitCursor{app};
    app.ShowSplash();
    app.LoadProtocols();

    bool opened = true;
    if (commandLine.m_nShellCommand == CCmdLine::ShellCommand::FileNothing)
        app.LoadWorkspace(true);
    else
        opened = app.OpenDocumentFile(commandLine.m_strFileName);
    if (!opened) {
        app.DestroyMainFrame();
        return EndAt(result, kStepDocuments);
    }
    if (!app.InitializeUnzip()) {
        app.DestroyMainFrame();
        return EndAt(result, kStepUnzip);
    }
    app.ShowMainFrame();
    app.StartTimer();
    app.CreateRequestPipe();
    if (theGlobal.GetFullSize())
        app.FullSize();
    result.outcome = StartupOutcome::Running;
    return result;
}

void RunShutdown(IApplicationShutdown& app, const StartupResult& startup) {
    app.StopTimer();
    app.FreeLanguageLibrary();
    app.DeleteUnzipCopyFiles();
    app.CloseRequestPipe();
    if (startup.passedInstanceTest)
        app.TerminateStrayHostsAtExit();
}
