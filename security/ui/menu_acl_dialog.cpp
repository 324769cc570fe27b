/*
 * Presents one menu at a time as a tree of permission nodes and opens the access-control dialog
 * for the selected node. RunMenuAclDialog checks the user's right, builds the model and the
 * dialog, and saves only after OK. Inside the dialog ShowMenu rebuilds the tree for the chosen
 * menu, giving each item a NodeData that points back to its node. SelectedNode reads that pointer,
 * both to set the state of the Properties button and to tell EditSelected what to open.
 */
#include "security/ui/menu_acl_dialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "foundation/settings.h"
#include "foundation/ui/help_button.h"
#include "foundation/ui/program_images.h"
#include "resources/dialog_labels.h"
#include "security/ui/access_control_dialog.h"
#include "security/ui/wx_text.h"
#include "shell/shell_options.h"

namespace {

constexpr int kMenuAclDialogId = 262;
constexpr int kPictureFrameId = 1251;
constexpr uint32_t kBannerPictureId = 285;

// The values are positions in the tree's image list, so their order must match the three Add calls
// in the constructor.
enum MenuImage { kCommandImage, kCommandSelectedImage, kPopupImage };

// Item data: the permission-tree node an item shows (the tree outlives the dialog).
class NodeData : public wxTreeItemData {
public:
    explicit NodeData(const CMenuTreeNode* node) : node(node) {}
    // Borrowed: the tree control deletes this item data along with its item, but the node itself
    // is left alone.
    const CMenuTreeNode* node;
};

// Works depth first: the child's item must exist before its own children can be hung below it. The
// recursion ends at leaves.
void AddChildren(wxTreeCtrl* tree, const wxTreeItemId& parent, const CMenuTreeNode& node) {
    for (const auto& child : node.GetChildren()) {
        const bool leaf = child->IsLeaf();
        const wxTreeItemId item =
            tree->AppendItem(parent, ToWx(child->GetName()), leaf ? kCommandImage : kPopupImage,
                             leaf ? kCommandSelectedImage : kPopupImage, new NodeData(child.get()));
        if (!leaf)
            AddChildren(tree, item, *child);
    }
}

}  // namespace

// The model is kept by reference, so it must outlive the dialog.
CMenuAclDialog::CMenuAclDialog(wxWindow* parent, CMenuAclDialogModel& model, std::shared_ptr<CSecurityQuery> query)
    : wxDialog(parent, kMenuAclDialogId, "Menu Access Control List"), m_Model(model), m_Query(std::move(query)) {
    wxArrayString names;
    for (const std::string& name : m_Model.MenuNames())
        names.Add(ToWx(name));
    m_Menu = new wxChoice(this, kMenuAclMenuControl, wxDefaultPosition, wxDefaultSize, names);
    m_Tree = new wxTreeCtrl(this, kMenuAclTreeControl, wxDefaultPosition, FromDIP(wxSize(320, 360)),
                            wxTR_DEFAULT_STYLE | wxTR_SINGLE);
    auto* images = new wxImageList(16, 16, true);
    images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16)));
    images->Add(wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_OTHER, wxSize(16, 16)));
    images->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, wxSize(16, 16)));
    // Assigning passes ownership of the list to the tree control, so it is not deleted here.
    m_Tree->AssignImageList(images);
    auto* properties = new wxButton(this, kMenuAclPropertiesControl, "&Properties");
    properties->Disable();
    m_Properties = properties;
    auto* picture = new wxStaticBitmap(this, kPictureFrameId, ProgramImageBundle(kBannerPictureId, wxSize(60, 138)));

    auto* menuRow = new wxBoxSizer(wxHORIZONTAL);
    menuRow->Add(new wxStaticText(this, dialog_label::kMenuAclMenu, "Menu"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    menuRow->Add(m_Menu, 1);
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(picture, 0, wxBOTTOM, 12);
    side->Add(properties, 0, wxEXPAND);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(m_Tree, 1, wxEXPAND);
    body->Add(side, 0, wxLEFT, 12);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(menuRow, 0, wxEXPAND | wxALL, 12);
    top->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);
    top->Add(CreateOkCancelHelpButtons(this, HelpDocumentPath()), 0, wxEXPAND | wxALL, 12);
    SetSizerAndFit(top);

    // Picking the menu already shown is ignored, because a rebuild would throw away the tree's
    // selection and expanded branches.
    m_Menu->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        if (event.GetSelection() != m_Shown)
            ShowMenu(event.GetSelection());
    });
    m_Tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) {
        m_Properties->Enable(CMenuAclDialogModel::CanEditProperties(SelectedNode()));
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EditSelected(); }, kMenuAclPropertiesControl);

    // SetSelection sends no wxEVT_CHOICE, so the first tree has to be filled by an explicit call.
    m_Menu->SetSelection(0);
    ShowMenu(0);
}

void CMenuAclDialog::ShowMenu(int index) {
    m_Shown = index;
    m_Tree->Freeze();
    m_Tree->DeleteAllItems();
    // A menu without a tree leaves the control empty, since the old items are already gone.
    if (const CMenuTreeNode* root = m_Model.TreeForMenu(index)) {
        const wxTreeItemId item = m_Tree->AddRoot(ToWx(root->GetName()), kPopupImage, kPopupImage, new NodeData(root));
        AddChildren(m_Tree, item, *root);
        m_Tree->Expand(item);
    }
    m_Tree->Thaw();
    // The old selection went with the old items, so the button is set again from whatever is
    // selected now.
    m_Properties->Enable(CMenuAclDialogModel::CanEditProperties(SelectedNode()));
}

const CMenuTreeNode* CMenuAclDialog::SelectedNode() const {
    const wxTreeItemId item = m_Tree->GetSelection();
    if (!item.IsOk())
        return nullptr;
    // The cast holds because ShowMenu and AddChildren attach a NodeData to each item they create.
    const auto* data = static_cast<NodeData*>(m_Tree->GetItemData(item));
    return data == nullptr ? nullptr : data->node;
}

bool CMenuAclDialog::EditSelected() {
    // When the model gives no access object for the node, including the case of no selection, no
    // dialog opens and the answer is false.
    auto access = m_Model.OpenProperties(SelectedNode(), m_Query);
    return access != nullptr && RunAccessCtrlDialog(this, *access);
}

bool RunMenuAclDialog(wxWindow* parent) {
    if (!CanAssignMenuPermissions())
        return false;
    CMenuAclDialogModel model;
    CMenuAclDialog dialog(parent, model, theGlobal.GetSecurityQuery());
    if (dialog.ShowModal() != wxID_OK)
        return false;
    return SaveMenuPermissions(MenuPermissionSave::kFromPermissionDialog);
}
