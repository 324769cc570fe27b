/*
 * Builds the explorer's small modal dialogs and shows two of them on behalf of the cell document
 * and the zip folders. Each dialog keeps its answer in plain members, which TransferDataToWindow
 * copies into the controls on opening and TransferDataFromWindow copies back on OK. wxWidgets
 * calls both around ShowModal, so a caller sets the members before it and reads them after
 * wxID_OK. A TransferDataFromWindow that returns false keeps the dialog open, which is how a bad
 * folder name is refused.
 */
#include "explorer/ui/small_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "explorer/find_kinds.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/help_button.h"
#include "foundation/user_interface.h"
#include "resources/dialog_labels.h"
#include "resources/window_strings.h"
#include "shell/shell_options.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

namespace {

// OK, Cancel and Help under the controls; the password dialog has no help and hides it.
void AddButtons(wxDialog& dialog, wxSizer& sizer, bool showHelp) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The stock ids let wxDialog serve the buttons without handlers here: wxID_OK runs
    // TransferDataFromWindow and closes on success, wxID_CANCEL closes without copying anything
    // back.
    auto* ok = new wxButton(&dialog, wxID_OK, "&OK");
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(&dialog, wxID_CANCEL, "&Cancel"), 0, wxRIGHT, 6);
    wxButton* help = CreateHelpButton(&dialog, showHelp ? HelpDocumentPath() : std::string());
    // A sizer gives a hidden button no room, so this has to come before the caller fits the dialog
    // to its sizer.
    help->Show(showHelp);
    buttons->Add(help);
    sizer.Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
}

// The given parent, else the application's top window; null when there is no application object or
// it has no window.
wxWindow* ParentOrTop(wxWindow* parent) {
    return parent != nullptr ? parent : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
}

}  // namespace

// Run-time class information to match the wxDECLARE_CLASS lines of the header. The second name
// must be the direct base, or wxDynamicCast and IsKindOf would give wrong answers.
wxIMPLEMENT_CLASS(COneTextDialog, wxDialog);
wxIMPLEMENT_CLASS(CAddGroup, COneTextDialog);
wxIMPLEMENT_CLASS(CEditNameDialog, COneTextDialog);
wxIMPLEMENT_CLASS(CFindJobFile, COneTextDialog);
wxIMPLEMENT_CLASS(CFindJobFolder, COneTextDialog);
wxIMPLEMENT_CLASS(CUnzipPasswordDialog, COneTextDialog);
wxIMPLEMENT_CLASS(CCellFind, wxDialog);

COneTextDialog::COneTextDialog(wxWindow* parent, int dialogId, const wxString& caption, int editId,
                               const wxString& label, long editStyle, bool showHelp)
    : wxDialog(parent, dialogId, caption) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, dialog_label::kOneTextLabel, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    // Created empty: a text the caller puts in m_strName after construction arrives through
    // TransferDataToWindow.
    m_Edit = new wxTextCtrl(this, editId, wxString(), wxDefaultPosition, wxSize(260, -1), editStyle);
    row->Add(m_Edit, 1, wxEXPAND);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    AddButtons(*this, *sizer, showHelp);
    // Fits the window to what the sizer holds, so all controls must have been added by now.
    SetSizerAndFit(sizer);
}

// ChangeValue, unlike SetValue, sends no text event, so filling the control does not look like
// typing.
bool COneTextDialog::TransferDataToWindow() {
    m_Edit->ChangeValue(ToWx(m_strName));
    return wxDialog::TransferDataToWindow();
}

// Runs on OK only; after Cancel m_strName still holds what the caller set.
bool COneTextDialog::TransferDataFromWindow() {
    m_strName = ToUtf8(m_Edit->GetValue());
    return wxDialog::TransferDataFromWindow();
}

CAddGroup::CAddGroup(wxWindow* parent) : COneTextDialog(parent, 134, "Add Folder", 1000, "Folder Name") {}

// Both checks come before the base class copies the text, so a refused name never reaches
// m_strName. Strip works on a copy: a name with blanks around it passes and keeps them.
bool CAddGroup::TransferDataFromWindow() {
    // A folder with no name would show as an empty row nobody can point at.
    if (m_Edit->GetValue().Strip(wxString::both).empty()) {
        theGlobal.MessageBoxByText(LoadResourceString(window_string::kFolderNameMissing), MB_OK | MB_ICONEXCLAMATION);
        m_Edit->SetFocus();
        return false;
    }
    // Counts characters of the wxString, not the UTF-8 bytes stored later: 125 letters "ä" pass
    // although they become 250 bytes, and 126 letters of any kind are refused.
    if (m_Edit->GetValue().length() > kMaxName) {
        theGlobal.MessageBoxByText(FormatResourceString(window_string::kTextTooLong, {std::to_string(kMaxName)}),
                                   MB_OK | MB_ICONEXCLAMATION);
        m_Edit->SetFocus();
        // With the whole name selected, the next typed character replaces it.
        m_Edit->SelectAll();
        return false;  // the dialog stays open
    }
    return COneTextDialog::TransferDataFromWindow();
}

// This dialog and the two Find dialogs below add no check of their own, so OK with an empty text
// is accepted.
CEditNameDialog::CEditNameDialog(wxWindow* parent) : COneTextDialog(parent, 180, "Edit Name", 1088, "Name") {}

CFindJobFile::CFindJobFile(wxWindow* parent) : COneTextDialog(parent, 182, "Find File", 1088, "Name") {}

CFindJobFolder::CFindJobFolder(wxWindow* parent) : COneTextDialog(parent, 183, "Find Folder", 1088, "Name") {}

CUnzipPasswordDialog::CUnzipPasswordDialog(wxWindow* parent)
    : COneTextDialog(parent, 603, "Password", 1268, "Password", wxTE_PASSWORD, false) {}

CCellFind::CCellFind(wxWindow* parent) : wxDialog(parent, kDialogId, "Find") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, dialog_label::kFindObject, "Object"), 0, wxALIGN_CENTER_VERTICAL);
    // Because of wxCB_SORT a row's index says nothing about the order of CellFindKinds. The string
    // id travels with its row as client data and is what the transfer methods go by.
    m_comboKind = new wxComboBox(this, kKindId, wxString(), wxDefaultPosition, wxSize(220, -1), 0, nullptr,
                                 wxCB_DROPDOWN | wxCB_SORT);
    grid->Add(m_comboKind, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, dialog_label::kFindName, "Name"), 0, wxALIGN_CENTER_VERTICAL);
    m_Name = new wxTextCtrl(this, kNameId, wxString(), wxDefaultPosition, wxSize(220, -1));
    grid->Add(m_Name, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 10);
    AddButtons(*this, *sizer, true);
    SetSizerAndFit(sizer);
    // Each kind carries its string id; the box sorts them by text.
    for (const CellFindKind& kind : CellFindKinds())
        m_comboKind->Append(ToWx(LoadResourceString(kind.stringId)),
                            reinterpret_cast<void*>(static_cast<uintptr_t>(kind.stringId)));
}

void CCellFind::SetNodeType(int type) { m_nNodeType = type; }

// Goes from node type to string id to the row carrying that id. Type 0 or a type without a string
// id leaves the box with no selection, and m_nNodeType is not touched.
bool CCellFind::TransferDataToWindow() {
    m_comboKind->SetSelection(wxNOT_FOUND);
    if (m_nNodeType != 0)
        if (const std::optional<uint32_t> stringId = FindKindStringForType(m_nNodeType))
            for (unsigned i = 0; i < m_comboKind->GetCount(); ++i)
                if (reinterpret_cast<uintptr_t>(m_comboKind->GetClientData(i)) == *stringId)
                    m_comboKind->SetSelection(static_cast<int>(i));
    m_Name->ChangeValue(ToWx(m_strName));
    return wxDialog::TransferDataToWindow();
}

bool CCellFind::TransferDataFromWindow() {
    // Without a chosen kind the preset type stays the answer.
    const int selected = m_comboKind->GetSelection();
    if (selected != wxNOT_FOUND) {
        // The client data is a number stored in a pointer, not an address, and must not be
        // dereferenced.
        const auto stringId = static_cast<uint32_t>(
            reinterpret_cast<uintptr_t>(m_comboKind->GetClientData(static_cast<unsigned>(selected))));
        if (const std::optional<int> type = FindKindTypeForString(stringId))
            m_nNodeType = *type;
    }
    m_strName = ToUtf8(m_Name->GetValue());
    return wxDialog::TransferDataFromWindow();
}

// The preset has to be set before ShowModal, which reads it while opening. The request is written
// on OK only; after Cancel it is unchanged and the result is false.
bool CWxCellFindDialog::Ask(int presetType, CellFindRequest& request) {
    CCellFind dialog(ParentOrTop(nullptr));
    dialog.SetNodeType(presetType);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    request.nodeType = dialog.GetNodeType();
    request.text = dialog.m_strName;
    return true;
}

// True means OK was pressed, even with nothing typed; password is then empty. After Cancel it
// keeps its old value.
bool CWxUnzipPasswordPrompt::AskPassword(std::string& password) {
    CUnzipPasswordDialog dialog(ParentOrTop(nullptr));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    password = dialog.m_strName;
    return true;
}
