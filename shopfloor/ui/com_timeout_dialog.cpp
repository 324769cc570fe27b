/*
 * Edits the five time-outs in a modal dialog, with one table driving how the fields are built,
 * filled and read. wxWidgets calls TransferDataToWindow when the dialog opens and
 * TransferDataFromWindow on OK. The caller's values change only after every field has been read
 * and the dialog has closed with OK.
 */
#include "shopfloor/ui/com_timeout_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <string>

#include "foundation/settings.h"
#include "foundation/ui/help_button.h"
#include "foundation/user_interface.h"
#include "resources/dialog_labels.h"
#include "security/ui/wx_text.h"
#include "shell/shell_options.h"
#include "shopfloor/ui/whole_number_field.h"

namespace {
struct FieldDef {
    int id;
    const char* label;
    uint32_t ComTimeoutDialogValues::*value;
};
// The order here is the order of the rows and of their label ids, which count up from
// kComTimeoutRows in both the constructor and TransferDataFromWindow. The third row's label is
// kComTimeoutRows + 2. The field ids follow another order, so they are given per row.
constexpr FieldDef kFields[] = {
    {CComTimeoutDialog::kIdReceiveConstant, "Receive Constant", &ComTimeoutDialogValues::ReceiveConstant},
    {CComTimeoutDialog::kIdReceiveInterval, "Receive Interval", &ComTimeoutDialogValues::ReceiveInterval},
    {CComTimeoutDialog::kIdReceiveMultiplier, "Receive Multiplier", &ComTimeoutDialogValues::ReceiveMultiplier},
    {CComTimeoutDialog::kIdSendConstant, "Send Constant", &ComTimeoutDialogValues::SendConstant},
    {CComTimeoutDialog::kIdSendMultiplier, "Send Multiplier", &ComTimeoutDialogValues::SendMultiplier},
};

}  // namespace

CComTimeoutDialog::CComTimeoutDialog(wxWindow* parent, ComTimeoutDialogValues& values)
    : wxDialog(parent, kDialogId, "Communication Timeouts"), m_Values(values) {
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    int labelId = dialog_label::kComTimeoutRows;
    for (const FieldDef& field : kFields) {
        grid->Add(new wxStaticText(this, labelId++, field.label), 0, wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, field.id, wxEmptyString, wxDefaultPosition, wxSize(120, -1));
        RefuseLettersAsTyped(text);
        grid->Add(text, 1, wxEXPAND);
    }
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 8);
    buttons->Add(CreateHelpButton(this, HelpDocumentPath()));
    box->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(box);
}

// Finds only controls the constructor made from the table; the transfer methods use the result
// directly.
wxTextCtrl* CComTimeoutDialog::Field(int id) const { return dynamic_cast<wxTextCtrl*>(FindWindow(id)); }

// ChangeValue sets the text without sending a text event, which SetValue would send.
bool CComTimeoutDialog::TransferDataToWindow() {
    for (const FieldDef& field : kFields)
        Field(field.id)->ChangeValue(wxString::Format("%u", m_Values.*field.value));
    return true;
}

bool CComTimeoutDialog::TransferDataFromWindow() {
    // Collected in a copy, so a field that fails leaves m_Values as it was, even when earlier rows
    // were read.
    ComTimeoutDialogValues read = m_Values;
    int labelId = dialog_label::kComTimeoutRows;
    for (const FieldDef& field : kFields) {
        // The field as its label shows it (translated where the catalogue has it).
        const wxWindow* label = FindWindow(labelId);
        uint32_t value = 0;
        // Returning false makes wxWidgets keep the dialog open.
        if (!ReadWholeNumber(Field(field.id), label != nullptr ? ToUtf8(label->GetLabel()) : field.label, value))
            return false;
        read.*field.value = value;
        ++labelId;
    }
    m_Values = read;
    return true;
}

// The dialog holds a reference to edited, which is declared first and so outlives it. The wx
// result is turned into the IDOK or IDCANCEL the interface returns.
int CWxComTimeoutDialog::DoModal(ComTimeoutDialogValues& values) {
    ComTimeoutDialogValues edited = values;
    CComTimeoutDialog dialog(m_Parent, edited);
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    values = edited;
    return IDOK;
}
