#include "shell/ui/shell_commands.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "foundation/command_ids.h"
#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "platform/process_spawn.h"
#include "security/menu_permissions.h"
#include "security/security_startup.h"
#include "shell/account_check.h"
#include "shell/application_paths.h"
#include "shell/exit_status.h"
#include "shell/shell_options.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/shell_dialogs.h"

void RunAboutCommand(CMainFrame& frame) {
    std::vector<std::string> optionalNames;
    std::vector<std::string> includedNames;
    ListLoadedProtocols(optionalNames, includedNames);
    CAboutDlg dialog(&frame, optionalNames, includedNames, FindSystemInfoTool());
    dialog.ShowModal();
}

void RunHelpCommand() {
    if (const std::string path = HelpDocumentPath(); !path.empty())
        ShellOpenFile(path);
}

void RunApplicationPathsCommand(CMainFrame& frame) {
    CApplicationPathsDlg dialog(&frame);
    dialog.ShowModal();
}

void RunShopFloorOptionsCommand(CMainFrame& frame) {
    CShopFloorOptions dialog(&frame, CurrentDirectoryAccounts().CanConfirmAccounts());
    dialog.ShowModal();
}

void RunUserManagerCommand(CMainFrame& frame) {
    if (!CApplicationPaths::StartUserManager())
        return;
    if (auto child = CApplicationPaths::TakeUserManagerProcess()) {
        wxWindowDisabler disabled;
        wxBusyCursor busy;
        // The event loop keeps running between the short waits, so the timer routine (and the
        // request pipe it polls) goes on while the windows take no input.
        while (child->Wait(50) == platform::kErrorWaitTimeout)
            wxTheApp->Yield(true);
    }
    // A cancelled or refused login ends the program as it ends the start-up, and until the window
    // goes every command stays refused. The documents were changed under the login that held until
    // now: each modified one is asked about first as at the exit, the one save allowed without a
    // login. Cancel there, or a save that failed, offers the login again rather than lose them.
    while (!InitializeSecurity()) {
        WriteTrace("Security: the login after the user manager failed");
        auto* documents = dynamic_cast<CDNCDocManager*>(frame.GetDocumentManager());
        if (documents == nullptr || documents->SaveAllModified()) {
            WriteTrace("Security: every modified document was answered; the program ends");
            SetProgramExitStatus(kExitNoLogin);
            frame.CallAfter([&frame] { frame.Close(true); });
            return;
        }
    }
    LoadMenuPermissions();
    frame.CreateMenus();
}

void RegisterShellCommands(CMainFrame& frame) {
    CCommandTable& table = frame.GetCommands();
    CMainFrame* target = &frame;
    table.Add(
        kCmdAppAbout, [target] { RunAboutCommand(*target); }, [] { return IsCommandAllowed(kCmdAppAbout); });
    const auto hasHelp = [] { return !HelpDocumentPath().empty(); };
    table.Add(
        kCmdHelpTopics, [] { RunHelpCommand(); }, hasHelp);
    table.Add(
        kCmdTechnicalSupport, [] { RunHelpCommand(); }, hasHelp);
    table.Add(kCmdApplicationPaths, [target] { RunApplicationPathsCommand(*target); });
    table.Add(kCmdShopFloorOptions, [target] { RunShopFloorOptionsCommand(*target); });
    table.Add(
        kCmdUserManager, [target] { RunUserManagerCommand(*target); },
        [] { return IsCommandAllowed(kCmdUserManager); });
}
