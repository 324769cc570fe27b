/*
 * Shows a node's icon, name and description beside its message log, and refreshes each of the four
 * separately. CreateTab initializes the model, builds the controls from it and fills the log
 * through ShowLog, which later hints use again. OnNodeHint lets the model judge a hint and touches
 * only the controls whose change flag is set.
 */
#include "explorer/ui/cell_tab_minfo_dlg.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "celltree/cell_node_base.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/wx_text.h"

CCellTabMInfoDlg::CCellTabMInfoDlg(CCellNodeBase* node, CellParentWindow parent)
    : CCellTabDialog(CellTabKind::GroupInfo, node, parent), m_Model(InfoTabModel::Kind::MachineInfo, node) {}

CCellTabMInfoDlg::~CCellTabMInfoDlg() = default;

wxWindow* CCellTabMInfoDlg::CreateTab(wxWindow* parent) {
    auto* panel = new wxPanel(parent, kTemplateId);
    m_Panel = panel;
    cell_tab::PaintWhite(panel);
    m_Model.Initialize();
    CCellNodeBase* node = m_Model.GetNode();

    // Left: the node and its description; right: the log down to the bottom right.
    m_Icon = new wxStaticBitmap(panel, cell_tab::kIconId,
                                node != nullptr ? cell_tab::NodeIcon(*node, node->GetIconNumber()) : wxBitmap());
    // Escaped here because the constructor reads '&' as a mnemonic; SetLabelText in OnNodeHint
    // does this itself and gets the raw name.
    m_Name =
        new wxStaticText(panel, cell_tab::kNameId, wxControl::EscapeMnemonics(explorer_ui::NameToWx(m_Model.GetName())),
                         wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    m_Name->SetFont(m_Name->GetFont().Bold());
    // The pane's width decides, not the name's: a long one is cut with an ellipsis.
    m_Name->SetMinSize(wxSize(m_Name->FromDIP(16), -1));
    auto* title = new wxBoxSizer(wxHORIZONTAL);
    title->Add(m_Icon, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    title->Add(m_Name, 1, wxALIGN_CENTER_VERTICAL);

    auto* box = new wxStaticBoxSizer(new wxStaticBox(panel, kDescriptionBoxId, wxString()), wxVERTICAL);
    m_Description =
        new wxTextCtrl(box->GetStaticBox(), kDescriptionId, explorer_ui::ToWx(m_Model.GetMemo()), wxDefaultPosition,
                       wxSize(220, -1), wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxBORDER_NONE);
    cell_tab::PaintWhite(m_Description);
    box->Add(m_Description, 1, wxEXPAND | wxALL, 3);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(title, 0, wxEXPAND | wxBOTTOM, 5);
    left->Add(new wxStaticText(panel, kEmptyStaticId, wxString()), 0, wxEXPAND);
    left->Add(box, 1, wxEXPAND);

    // Lines are not wrapped, so a long message stays on one line and is reached by scrolling
    // sideways.
    m_Log = new wxTextCtrl(panel, kLogId, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxVSCROLL | wxTE_DONTWRAP);
    cell_tab::PaintWhite(m_Log);
    // Needs both the initialized model and the control made just above.
    ShowLog();

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(left, 0, wxEXPAND | wxALL, 5);
    sizer->Add(m_Log, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
    panel->SetSizer(sizer);
    return panel;
}

void CCellTabMInfoDlg::ShowLog() {
    // The whole log at once, the view at its top where the newest line is.
    m_Log->Freeze();
    // ChangeValue, unlike SetValue, sends no text event for a change made by the program.
    m_Log->ChangeValue(explorer_ui::ToWx(m_Model.GetLog().GetText()));
    m_Log->SetInsertionPoint(0);
    m_Log->ShowPosition(0);
    // Pairs with the Freeze above, which hides the steps between; without it the log would stay
    // undrawn.
    m_Log->Thaw();
}

void CCellTabMInfoDlg::OnNodeHint(CCellHint* hint, uint32_t) {
    // The panel's destruction takes the controls with it and clears this reference, so the
    // pointers used below are never followed afterwards.
    if (!m_Panel)
        return;
    const InfoTabModel::Change change = m_Model.OnNodeHint(hint);
    if (change.name)
        m_Name->SetLabelText(explorer_ui::NameToWx(m_Model.GetName()));
    if (change.icon)
        cell_tab::ShowNodeIcon(m_Icon, m_Model.GetNode());
    if (change.memo)
        m_Description->ChangeValue(explorer_ui::ToWx(m_Model.GetMemo()));
    // The text is replaced, not appended to: one line added to 200 sets all 201 again, and a
    // reader who had scrolled down is back at the top.
    if (change.log)
        ShowLog();
}
