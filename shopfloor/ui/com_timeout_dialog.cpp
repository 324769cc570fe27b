#include "shopfloor/ui/com_timeout_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wxcrt.h>

#include <cstdint>
#include <string>

#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/help_button.h"
#include "foundation/user_interface.h"
#include "resources/dialog_labels.h"
#include "resources/window_strings.h"
#include "security/ui/wx_text.h"
#include "shell/shell_options.h"

namespace {
struct FieldDef {
    int id;
    const char* label;
    uint32_t ComTimeoutDialogValues::*value;
};
constexpr FieldDef kFields[] = {
    {CComTimeoutDialog::kIdReceiveConstant, "Receive Constant", &ComTimeoutDialogValues::ReceiveConstant},
    {CComTimeoutDialog::kIdReceiveInterval, "Receive Interval", &ComTimeoutDialogValues::ReceiveInterval},
    {CComTimeoutDialog::kIdReceiveMultiplier, "Receive Multiplier", &ComTimeoutDialogValues::ReceiveMultiplier},
    {CComTimeoutDialog::kIdSendConstant, "Send Constant", &ComTimeoutDialogValues::SendConstant},
    {CComTimeoutDialog::kIdSendMultiplier, "Send Multiplier", &ComTimeoutDialogValues::SendMultiplier},
};

// Digits only, blanks around them allowed, at most 4294967295: "1,5", "1.5", "+1" or "-1" are no
// time-out.
bool ParseTimeoutNumber(const std::string& text, uint32_t& value) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const size_t last = text.find_last_not_of(' ');
    uint64_t number = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        if (number > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

CComTimeoutDialog::CComTimeoutDialog(wxWindow* parent, ComTimeoutDialogValues& values)
    : wxDialog(parent, kDialogId, "Communication Timeouts"), m_Values(values) {
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    int labelId = dialog_label::kComTimeoutRows;
    for (const FieldDef& field : kFields) {
        grid->Add(new wxStaticText(this, labelId++, field.label), 0, wxALIGN_CENTER_VERTICAL);
        // Letters are refused as they are typed; anything else stays as typed for OK to judge. A
        // number validator would drop a '.' and read "1,5" as 15 without a word.
        auto* text = new wxTextCtrl(this, field.id, wxEmptyString, wxDefaultPosition, wxSize(120, -1));
        text->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
            const wxChar typed = event.GetUnicodeKey();
            if (event.HasAnyModifiers() || typed == WXK_NONE || !wxIsalpha(typed))
                event.Skip();
        });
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

wxTextCtrl* CComTimeoutDialog::Field(int id) const { return dynamic_cast<wxTextCtrl*>(FindWindow(id)); }

bool CComTimeoutDialog::TransferDataToWindow() {
    for (const FieldDef& field : kFields)
        Field(field.id)->ChangeValue(wxString::Format("%u", m_Values.*field.value));
    return true;
}

bool CComTimeoutDialog::TransferDataFromWindow() {
    ComTimeoutDialogValues read = m_Values;
    int labelId = dialog_label::kComTimeoutRows;
    for (const FieldDef& field : kFields) {
        wxTextCtrl* text = Field(field.id);
        uint32_t value = 0;
        if (!ParseTimeoutNumber(ToUtf8(text->GetValue()), value)) {
            // The field as its label shows it (translated where the catalogue has it).
            const wxWindow* label = FindWindow(labelId);
            theGlobal.MessageBoxByText(
                FormatResourceString(window_string::kUnsignedNumberWantedIn,
                                     {label != nullptr ? ToUtf8(label->GetLabel()) : field.label}),
                MB_OK | MB_ICONEXCLAMATION);
            text->SetFocus();
            text->SelectAll();
            return false;
        }
        read.*field.value = value;
        ++labelId;
    }
    m_Values = read;
    return true;
}

int CWxComTimeoutDialog::DoModal(ComTimeoutDialogValues& values) {
    ComTimeoutDialogValues edited = values;
    CComTimeoutDialog dialog(m_Parent, edited);
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    values = edited;
    return IDOK;
}
