#include "shell/ui/shell_commands.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "platform/process_spawn.h"
#include "security/menu_permissions.h"
#include "security/security_startup.h"
#include "shell/account_check.h"
#include "shell/application_paths.h"
#include "shell/shell_options.h"
#include "shell/ui/command_ids.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/shell_dialogs.h"

void RunAboutCommand(CMainFrame& frame) {
    std::vector<std::string> optionalNames;
    std::vector<std::string> includedNames;
    ListLoadedProtocols(optionalNames, includedNames);
    // No system information tool exists here: the button stays disabled.
    CAboutDlg dialog(&frame, optionalNames, includedNames);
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
    InitializeSecurity();
    LoadMenuPermissions();
    frame.CreateMenus();
}

void BindShellCommands(CMainFrame& frame) {
    auto bind = [&frame](uint32_t id, auto run) {
        frame.Bind(wxEVT_MENU, [run](wxCommandEvent&) { run(); }, ToWxId(id));
    };
    CMainFrame* target = &frame;
    bind(kCmdAppAbout, [target] { RunAboutCommand(*target); });
    bind(kCmdHelpTopics, [] { RunHelpCommand(); });
    bind(kCmdTechnicalSupport, [] { RunHelpCommand(); });
    bind(kCmdApplicationPaths, [target] { RunApplicationPathsCommand(*target); });
    bind(kCmdShopFloorOptions, [target] { RunShopFloorOptionsCommand(*target); });
    bind(kCmdUserManager, [target] { RunUserManagerCommand(*target); });

    frame.Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(IsCommandAllowed(kCmdAppAbout)); }, ToWxId(kCmdAppAbout));
    for (uint32_t help : {kCmdHelpTopics, kCmdTechnicalSupport})
        frame.Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(!HelpDocumentPath().empty()); }, ToWxId(help));
    // The CNC editor button belongs to the list view and the job document; until one of them
    // answers it, it is disabled here rather than left inert.
    frame.Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(false); }, ToWxId(kCmdCncEditor));
    for (uint32_t always : {kCmdApplicationPaths, kCmdShopFloorOptions})
        frame.Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, ToWxId(always));
}
