/*
 * Shows the available names beside the current entries of one item, and lets the user add, remove
 * or change entries at a chosen access type. The model holds the entries: each handler passes it a
 * row index and updates the current list only when the model reports a change. Row numbers in both
 * lists therefore have to match the model's order. Edits stay in the model until
 * RunAccessCtrlDialog applies them on OK.
 */
#include "security/ui/access_control_dialog.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/ui/help_button.h"
#include "foundation/ui/program_images.h"
#include "resources/dialog_labels.h"
#include "security/ui/wx_text.h"
#include "shell/shell_options.h"

namespace {

constexpr int kAccessCtrlDialogId = 261;
constexpr uint32_t kAddIconId = 275;
constexpr uint32_t kRemoveIconId = 274;

// Splits the width evenly: 260 with two titles gives 130 each. Without the check, empty titles
// would divide by zero.
void SetColumns(wxListCtrl* list, const std::vector<std::string>& titles, int width) {
    const int columnWidth = titles.empty() ? width : width / static_cast<int>(titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
        list->AppendColumn(ToWx(titles[i]), wxLIST_FORMAT_LEFT, columnWidth);
}

}  // namespace

CAccessCtrlDialog::CAccessCtrlDialog(wxWindow* parent, CAccessCtrlDialogModel& model)
    : wxDialog(parent, kAccessCtrlDialogId, "Assign Menu Permission"), m_Model(model) {
    const int listWidth = FromDIP(260);
    m_Available = new wxListCtrl(this, kAccessAvailableListControl, wxDefaultPosition, wxSize(listWidth, FromDIP(200)),
                                 wxLC_REPORT | wxLC_SINGLE_SEL);
    m_Current = new wxListCtrl(this, kAccessCurrentListControl, wxDefaultPosition, wxSize(listWidth, FromDIP(200)),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
    auto* add = new wxBitmapButton(this, kAccessAddControl, ProgramImageBundle(kAddIconId, wxSize(16, 16)));
    auto* remove = new wxBitmapButton(this, kAccessRemoveControl, ProgramImageBundle(kRemoveIconId, wxSize(16, 16)));
    auto* currentItem = new wxStaticText(this, dialog_label::kAccessCurrentItem, "Current Item:");
    auto* title = new wxStaticText(this, kAccessTitleControl, ToWx(m_Model.Title()));
    auto* typeLabel = new wxStaticText(this, kAccessTypeLabelControl, "&Type of Access: ");
    wxArrayString types;
    for (const std::string& type : m_Model.AccessTypes())
        types.Add(ToWx(type));
    m_AccessType = new wxChoice(this, kAccessTypeControl, wxDefaultPosition, wxDefaultSize, types);
    // A new wxChoice has nothing selected; picking the first type gives AddFocused index 0 instead
    // of -1. SetSelection sends no wxEVT_CHOICE.
    if (!types.IsEmpty())
        m_AccessType->SetSelection(0);

    // The columns have to exist before rows are filled, since SetItem writes to column 1.
    SetColumns(m_Current, m_Model.CurrentColumns(), listWidth);
    SetColumns(m_Available, m_Model.AvailableColumns(), listWidth);
    for (const auto& row : m_Model.AvailableRows()) {
        // Inserting at the current count appends, so the list row equals the model's index, which
        // AddFocused later passes to Add.
        const long item = m_Available->InsertItem(m_Available->GetItemCount(), NameToWx(row.name));
        m_Available->SetItem(item, 1, ToWx(row.description));
    }
    FillCurrent();

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->AddStretchSpacer();
    buttons->Add(add, 0, wxBOTTOM, 8);
    buttons->Add(remove);
    buttons->AddStretchSpacer();
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(m_Available, 1, wxEXPAND);
    lists->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    lists->Add(m_Current, 1, wxEXPAND);
    auto* type = new wxBoxSizer(wxHORIZONTAL);
    type->Add(typeLabel, 0, wxALIGN_CENTER_VERTICAL);
    type->Add(m_AccessType, 0);

    auto* item = new wxBoxSizer(wxHORIZONTAL);
    item->Add(currentItem, 0, wxRIGHT, 8);
    item->Add(title, 1);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(item, 0, wxEXPAND | wxALL, 12);
    top->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);
    top->Add(type, 0, wxALL, 12);
    top->Add(CreateOkCancelHelpButtons(this, HelpDocumentPath()), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { AddFocused(); }, kAccessAddControl);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveFocused(); }, kAccessRemoveControl);
    // Bound on each list itself, so a double click or Enter adds from the left list and removes
    // from the right one without comparing control ids.
    m_Available->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { AddFocused(); });
    m_Current->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { RemoveFocused(); });
    m_AccessType->Bind(wxEVT_CHOICE, &CAccessCtrlDialog::OnAccessTypeChanged, this);
}

// The focused row wins over a selected one; without either the result is -1, which callers must
// expect.
int CAccessCtrlDialog::FocusedRow(const wxListCtrl* list) {
    long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0)
        row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return static_cast<int>(row);
}

// Rebuilds the rows from the model, which also drops the list's focus and selection.
void CAccessCtrlDialog::FillCurrent() {
    m_Current->DeleteAllItems();
    for (const auto& row : m_Model.Rows()) {
        const long item = m_Current->InsertItem(m_Current->GetItemCount(), NameToWx(row.name));
        m_Current->SetItem(item, 1, ToWx(row.accessType));
    }
}

void CAccessCtrlDialog::AddFocused() {
    const int row = FocusedRow(m_Available);
    if (row < 0)
        return;
    if (m_Model.Add(row, m_AccessType->GetSelection()) == CAccessCtrlDialogModel::AddResult::Added)
        FillCurrent();
}

void CAccessCtrlDialog::RemoveFocused() {
    // The row may be -1 here, so Remove has to answer false for it.
    if (m_Model.Remove(FocusedRow(m_Current)))
        FillCurrent();
}

void CAccessCtrlDialog::OnAccessTypeChanged(wxCommandEvent&) {
    const int row = FocusedRow(m_Current);
    // Rewrites one cell instead of calling FillCurrent, so the row keeps its focus and its type
    // can be changed again at once.
    if (m_Model.ChangeAccessType(row, m_AccessType->GetSelection()))
        m_Current->SetItem(row, 1, ToWx(m_Model.Rows()[static_cast<size_t>(row)].accessType));
}

bool RunAccessCtrlDialog(wxWindow* parent, CAccessCtrlDialogModel& model) {
    CAccessCtrlDialog dialog(parent, model);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Cancel skips this step, so edits already made in the model do not reach the source list.
    model.ApplyToSource();
    return true;
}
