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

wxSizer* CreateOkCancelHelpButtons(wxDialog* dialog, const std::string& document) {
    // The toolkit's own order of OK and Cancel, with Help first as the toolkit puts its own.
    wxStdDialogButtonSizer* buttons = dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    buttons->Insert(0, CreateHelpButton(dialog, document), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    return buttons;
}
