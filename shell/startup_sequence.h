#pragma once
// The workstation's start-up and shut-down as ordered steps over an interface, so that every
// step, its order and the clean-up after a failed step can be tested without a window. The
// window layer implements IApplicationStartup; the numbers are the step numbers the trace log
// and the tests use.
//
// Stray protocol hosts are ended only by the instance that passed the single-instance test: a
// refused second start, or a help run, must not kill the hosts the running instance uses.

#include <string>
#include <vector>

#include "shell/command_line.h"

class IApplicationStartup {
public:
    virtual ~IApplicationStartup() = default;
    virtual bool CheckAndControlService() { return true; }
    // False (after telling the user and asking the running instance to come forward) when
    // another instance runs.
    virtual bool IsFirstInstance() = 0;
    // The "Kestrun.EXE mode" value.
    virtual std::string ReadHostMode() { return {}; }
    virtual void TerminateStrayHosts() {}
    virtual void LoadLanguageLibrary() {}
    virtual void LoadRecentFiles() {}
    virtual void ShowDirectives(const std::string& /*text*/) {}
    virtual void RegisterClipboardFormats() {}
    virtual void CreateDocumentTemplates() {}
    // reopenDocuments false: the options only; true: also the last workspace's documents.
    virtual void LoadWorkspace(bool /*reopenDocuments*/) {}
    // The directory account check (only when the ValidateUser option is set).
    virtual bool ValidateCurrentUser() { return false; }
    virtual void AddWebTemplate() {}
    virtual bool CreateMainFrame() = 0;
    virtual void DestroyMainFrame() {}
    virtual bool InitializeSecurity() { return true; }
    virtual void LoadMenuPermissions() {}
    // The wait cursor from step 29 until the start-up has run (ended or not).
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    virtual void ShowSplash() {}
    virtual void LoadProtocols() {}
    virtual bool OpenDocumentFile(const std::string& /*path*/) { return false; }
    virtual bool InitializeUnzip() { return true; }
    virtual void ShowMainFrame() {}
    virtual void StartTimer() {}
    virtual void CreateRequestPipe() {}
    virtual void FullSize() {}
    // Message box through the user interface (string id, MB_* type).
    virtual void ShowMessage(uint32_t stringId);
};

// Shut-down: what the application's exit and its end run, in order.
class IApplicationShutdown {
public:
    virtual ~IApplicationShutdown() = default;
    virtual void StopTimer() {}
    virtual void FreeLanguageLibrary() {}
    virtual void DeleteUnzipCopyFiles() {}
    virtual void CloseRequestPipe() {}
    virtual void TerminateStrayHostsAtExit() {}
};

enum class StartupOutcome {
    Running,  // the main window is up; the event loop runs
    Ended,    // a step failed (its clean-up is done); the program quits
    Help,     // /H or /?: nothing was created; the program quits normally
};

struct StartupResult {
    StartupOutcome outcome = StartupOutcome::Ended;
    int failedStep = 0;               // the step that ended the start-up, 0 when none
    bool passedInstanceTest = false;  // this process is the one running instance
};

// Step numbers.
inline constexpr int kStepParseCommandLine = 6;
inline constexpr int kStepService = 7;
inline constexpr int kStepFirstInstance = 8;
inline constexpr int kStepStrayHosts = 9;
inline constexpr int kStepLanguageLibrary = 10;
inline constexpr int kStepRecentFiles = 12;
inline constexpr int kStepDirectives = 13;
inline constexpr int kStepHelp = 15;
inline constexpr int kStepSwitches = 16;
inline constexpr int kStepShellCommand = 17;
inline constexpr int kStepClipboardFormats = 19;
inline constexpr int kStepTemplates = 20;
inline constexpr int kStepWorkspaceOptions = 21;
inline constexpr int kStepSizeSwitches = 22;
inline constexpr int kStepValidateUser = 23;
inline constexpr int kStepWebTemplate = 24;
inline constexpr int kStepMainFrame = 25;
inline constexpr int kStepSecurity = 27;
inline constexpr int kStepMenuPermissions = 28;
inline constexpr int kStepWaitCursor = 29;
inline constexpr int kStepSplash = 30;
inline constexpr int kStepProtocols = 31;
inline constexpr int kStepDocuments = 32;
inline constexpr int kStepUnzip = 33;
inline constexpr int kStepShowFrame = 34;
inline constexpr int kStepTimer = 35;
inline constexpr int kStepRequestPipe = 37;
inline constexpr int kStepFullSize = 38;

// Message shown when the directory account check fails.
inline constexpr uint32_t kStrNoDirectoryAccount = 925;

// Runs the start-up: parses the arguments into `commandLine`, then every step in order.
StartupResult RunStartup(IApplicationStartup& app, const std::vector<std::string>& arguments, CCmdLine& commandLine);

// Runs the shut-down; the stray hosts are ended only by the instance that passed the test.
void RunShutdown(IApplicationShutdown& app, const StartupResult& startup);

// The switch values the settings object takes (step 16) and the size and layout switches
// applied over the loaded workspace options (step 22).
void ApplySwitchesToSettings(const CCmdLine& commandLine);
void ApplySizeSwitches(const CCmdLine& commandLine);
