#include "foundation/ui/help_button.h"

#include "foundation/command_ids.h"
#include "foundation/file_utils.h"

wxButton* CreateHelpButton(wxWindow* parent, const std::string& document) {
    auto* help = new wxButton(parent, ToWxId(kHelpButtonCommand), "&Help");
    help->Enable(!document.empty());
    help->Bind(wxEVT_BUTTON, [document](wxCommandEvent&) {
        if (!document.empty())
            ShellOpenFile(document);
    });
    return help;
}
