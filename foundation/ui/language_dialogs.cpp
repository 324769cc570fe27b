#include "foundation/ui/language_dialogs.h"

#include <wx/anybutton.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <algorithm>

#include "foundation/command_ids.h"
#include "foundation/language_catalogue.h"
#include "foundation/ui/dialog_placement.h"

namespace {

// The program id of a control: wx's OK and Cancel are the dialog ids 1 and 2.
uint32_t ProgramControlId(int windowId) {
    switch (windowId) {
    case wxID_OK: return 1;
    case wxID_CANCEL: return 2;
    default: return windowId > 0 ? FromWxId(windowId) : 0;
    }
}

// Controls that show a label of their own; an edit's or a list's label is no text a user sees.
bool ShowsLabel(const wxWindow& window) {
    return dynamic_cast<const wxStaticText*>(&window) != nullptr ||
           dynamic_cast<const wxAnyButton*>(&window) != nullptr ||
           dynamic_cast<const wxCheckBox*>(&window) != nullptr ||
           dynamic_cast<const wxRadioButton*>(&window) != nullptr ||
           dynamic_cast<const wxStaticBox*>(&window) != nullptr;
}

// A panel with an id of its own is a dialog of that id inside another window.
uint32_t NestedDialogId(const wxWindow& window) {
    if (dynamic_cast<const wxPanel*>(&window) == nullptr || window.GetId() <= 0)
        return 0;
    return FromWxId(window.GetId());
}

bool SetLanguageLabel(wxWindow& window, uint32_t dialogId, uint32_t controlId) {
    const auto text = FindLanguageDialogText(dialogId, controlId);
    if (!text)
        return false;
    const wxString label = wxString::FromUTF8(*text);
    if (window.GetLabel() == label)
        return false;
    window.SetLabel(label);
    window.InvalidateBestSize();
    return true;
}

// The title of a dialog: a window's title, a page's tab in its book.
bool SetLanguageTitle(wxWindow& window, uint32_t dialogId) {
    const auto text = dialogId != 0 ? FindLanguageDialogText(dialogId, 0) : std::nullopt;
    if (!text)
        return false;
    const wxString title = wxString::FromUTF8(*text);
    if (window.IsTopLevel()) {
        if (window.GetLabel() == title)
            return false;
        window.SetLabel(title);
        return true;
    }
    auto* book = dynamic_cast<wxBookCtrlBase*>(window.GetParent());
    const int page = book != nullptr ? book->FindPage(&window) : wxNOT_FOUND;
    if (page == wxNOT_FOUND || book->GetPageText(static_cast<size_t>(page)) == title)
        return false;
    book->SetPageText(static_cast<size_t>(page), title);
    return true;
}

bool ApplyToChildren(wxWindow& parent, uint32_t dialogId) {
    bool changed = false;
    for (wxWindow* child : parent.GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (const uint32_t nested = NestedDialogId(*child); nested != 0) {
            changed = SetLanguageTitle(*child, nested) || changed;
            changed = ApplyToChildren(*child, nested) || changed;
            continue;
        }
        if (dialogId != 0 && ShowsLabel(*child))
            if (const uint32_t id = ProgramControlId(child->GetId()); id != 0)
                changed = SetLanguageLabel(*child, dialogId, id) || changed;
        changed = ApplyToChildren(*child, dialogId) || changed;
    }
    return changed;
}

// A labelled control inside window given less than its label now needs gets that much, where it
// is: a page not shown is laid out only when it shows, after the toolkit has sized its controls
// as wx left them, and it refuses a button smaller than its text (a critical message each).
void KeepLabelsWhole(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (ShowsLabel(*child)) {
            // The least size it asks for: a label cut by design (an ellipsis) asks for less.
            const wxSize least = child->GetEffectiveMinSize();
            const wxSize now = child->GetSize();
            if (now.x < least.x || now.y < least.y)
                child->SetSize(wxSize(std::max(now.x, least.x), std::max(now.y, least.y)));
        }
        KeepLabelsWhole(*child);
    }
}

// Lays a window out again after its texts changed. A dialog grows to what its controls now ask
// for (never shrinks) and is placed again over its owner, wholly on the screen; a window inside
// another (a tab) is laid out in the room it has.
void LayOutAgain(wxWindow& window) {
    window.InvalidateBestSize();
    auto* dialog = dynamic_cast<wxDialog*>(wxGetTopLevelParent(&window));
    if (dialog == nullptr) {
        window.Layout();
        KeepLabelsWhole(window);
        return;
    }
    if (dialog->GetSizer() != nullptr) {
        const wxSize fitting = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
        const wxSize now = dialog->GetSize();
        const wxSize wanted(std::max(now.x, fitting.x), std::max(now.y, fitting.y));
        const wxSize least = dialog->GetMinSize();
        dialog->SetMinSize(wxSize(std::max(least.x, fitting.x), std::max(least.y, fitting.y)));
        if (wanted != now) {
            // Placed anew rather than grown around where it is: a dialog shown but not yet mapped
            // does not know its place (it reads 0,0), and a wider one may reach off the screen.
            dialog->SetSize(wanted);
            PlaceDialogOverOwner(*dialog);
        }
    }
    dialog->Layout();
    if (&window != dialog)
        window.Layout();
    KeepLabelsWhole(window);
}

}  // namespace

bool ApplyLanguageDialogTexts(wxWindow& dialog, uint32_t dialogId) {
    const bool titled = SetLanguageTitle(dialog, dialogId);
    return ApplyToChildren(dialog, dialogId) || titled;
}

void ApplyLanguageTexts(wxWindow& window) {
    const uint32_t dialogId = window.GetId() > 0 ? FromWxId(window.GetId()) : 0;
    if (ApplyLanguageDialogTexts(window, dialogId))
        LayOutAgain(window);
}

CLanguageDialogTexts::CLanguageDialogTexts() { wxEvtHandler::AddFilter(this); }

CLanguageDialogTexts::~CLanguageDialogTexts() { wxEvtHandler::RemoveFilter(this); }

int CLanguageDialogTexts::FilterEvent(wxEvent& event) {
    // A dialog is about to show: wx initialises it (its data goes into the controls) first. A
    // dialog without an id of its own still holds pages that have one.
    if (event.GetEventType() == wxEVT_INIT_DIALOG)
        if (auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject()); dialog != nullptr)
            ApplyLanguageTexts(*dialog);
    return Event_Skip;
}
