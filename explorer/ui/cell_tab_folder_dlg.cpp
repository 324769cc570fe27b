/*
 * Builds a two-column panel from a node's icon, name and description, then keeps the icon and name
 * in step with the node. The constructor only sets up the model; the controls exist once CreateTab
 * has run. Later hints go through the model, whose change flags decide which control is redrawn.
 */
#include "explorer/ui/cell_tab_folder_dlg.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "celltree/cell_node_base.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/wx_text.h"

CCellTabFolderDlg::CCellTabFolderDlg(CCellNodeBase* node, CellParentWindow parent)
    : CCellTabDialog(CellTabKind::Folder, node, parent), m_Model(InfoTabModel::Kind::Folder, node) {}

CCellTabFolderDlg::~CCellTabFolderDlg() = default;

wxWindow* CCellTabFolderDlg::CreateTab(wxWindow* parent) {
    auto* panel = new wxPanel(parent, kTemplateId);
    // A weak reference, because the parent window owns the panel and may destroy it before this
    // object goes.
    m_Panel = panel;
    // Must come before the node, name and memo are read for the controls below.
    m_Model.Initialize();
    CCellNodeBase* node = m_Model.GetNode();

    // Left: the node in the upper frame, its description in the lower one. Right: the top line
    // in its frame and the right-hand area below.
    auto* upperBox = new wxStaticBoxSizer(new wxStaticBox(panel, kUpperBoxId, wxString()), wxHORIZONTAL);
    m_Icon = new wxStaticBitmap(upperBox->GetStaticBox(), cell_tab::kIconId,
                                node != nullptr ? cell_tab::NodeIcon(*node, node->GetIconNumber()) : wxBitmap());
    // The constructor takes '&' as a mnemonic mark, so it is doubled first: "R&D" is passed as
    // "R&&D" and shows as "R&D".
    m_Name = new wxStaticText(upperBox->GetStaticBox(), cell_tab::kNameId,
                              wxControl::EscapeMnemonics(explorer_ui::NameToWx(m_Model.GetName())), wxDefaultPosition,
                              wxDefaultSize, wxST_ELLIPSIZE_END);
    m_Name->SetFont(m_Name->GetFont().Bold());
    // The pane's width decides, not the name's: a long one is cut with an ellipsis.
    m_Name->SetMinSize(wxSize(m_Name->FromDIP(16), -1));
    upperBox->Add(m_Icon, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    upperBox->Add(m_Name, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* lowerBox = new wxStaticBoxSizer(new wxStaticBox(panel, kLowerBoxId, wxString()), wxVERTICAL);
    m_Description =
        new wxTextCtrl(lowerBox->GetStaticBox(), kDescriptionId, explorer_ui::ToWx(m_Model.GetMemo()),
                       wxDefaultPosition, wxSize(220, -1), wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxBORDER_NONE);
    lowerBox->Add(m_Description, 1, wxEXPAND | wxALL, 3);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(upperBox, 0, wxEXPAND | wxBOTTOM, 5);
    left->Add(lowerBox, 1, wxEXPAND);

    auto* topBox = new wxStaticBoxSizer(new wxStaticBox(panel, kTopBoxId, wxString()), wxHORIZONTAL);
    topBox->Add(new wxStaticText(topBox->GetStaticBox(), kTopLineId, wxString()), 1, wxALL, 3);
    auto* rightEdit = new wxTextCtrl(panel, kRightEditId, wxString(), wxDefaultPosition, wxDefaultSize,
                                     wxTE_MULTILINE | wxTE_READONLY);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(topBox, 0, wxEXPAND | wxBOTTOM, 5);
    right->Add(rightEdit, 1, wxEXPAND);

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 0 keeps this column at its minimum width, which the description's 220 pixels
    // largely set; the right side takes the rest.
    sizer->Add(left, 0, wxEXPAND | wxALL, 5);
    sizer->Add(right, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
    panel->SetSizer(sizer);
    return panel;
}

void CCellTabFolderDlg::OnNodeHint(CCellHint* hint, uint32_t) {
    // The control pointers are plain ones to the panel's descendants, so they are valid only while
    // the panel lives. Hints before CreateTab or after the panel's destruction stop here.
    if (!m_Panel)
        return;
    const InfoTabModel::Change change = m_Model.OnNodeHint(hint);
    if (change.name)
        m_Name->SetLabelText(explorer_ui::NameToWx(m_Model.GetName()));
    // This call also registers the icon, so a picture that arrives later still replaces the one
    // shown.
    if (change.icon)
        cell_tab::ShowNodeIcon(m_Icon, m_Model.GetNode());
}
