#include "foundation/ui/language_dialogs.h"

#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>

#include "foundation/command_ids.h"
#include "foundation/language_catalogue.h"

namespace {

// The program id of a control: wx's OK and Cancel are the dialog ids 1 and 2.
uint32_t ProgramControlId(int windowId) {
    switch (windowId) {
    case wxID_OK: return 1;
    case wxID_CANCEL: return 2;
    default: return windowId > 0 ? FromWxId(windowId) : 0;
    }
}

}  // namespace

void ApplyLanguageDialogTexts(wxWindow& dialog, uint32_t dialogId) {
    if (auto title = FindLanguageDialogText(dialogId, 0))
        dialog.SetLabel(wxString::FromUTF8(*title));
    std::function<void(wxWindow&)> walk = [&](wxWindow& parent) {
        for (wxWindow* child : parent.GetChildren()) {
            if (child->IsTopLevel())
                continue;
            if (const uint32_t id = ProgramControlId(child->GetId()); id != 0)
                if (auto text = FindLanguageDialogText(dialogId, id))
                    child->SetLabel(wxString::FromUTF8(*text));
            walk(*child);
        }
    };
    walk(dialog);
}

CLanguageDialogTexts::CLanguageDialogTexts() { wxEvtHandler::AddFilter(this); }

CLanguageDialogTexts::~CLanguageDialogTexts() { wxEvtHandler::RemoveFilter(this); }

int CLanguageDialogTexts::FilterEvent(wxEvent& event) {
    // A dialog is about to show: wx initialises it (its data goes into the controls) first.
    if (event.GetEventType() == wxEVT_INIT_DIALOG) {
        auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
        if (dialog != nullptr && dialog->GetId() > 0)
            ApplyLanguageDialogTexts(*dialog, FromWxId(dialog->GetId()));
    }
    return Event_Skip;
}
