#pragma once
// The menu-permission dialog ("Menu Access Control List"): the program's menus as trees, and
// the access-control dialog for a chosen command.
#include <wx/dialog.h>

#include <memory>

#include "security/menu_acl_model.h"

class wxChoice;
class wxTreeCtrl;
class wxTreeEvent;

class CMenuAclDialog : public wxDialog {
public:
    CMenuAclDialog(wxWindow* parent, CMenuAclDialogModel& model, std::shared_ptr<CSecurityQuery> query);

    wxChoice* MenuChoice() const { return m_Menu; }
    wxTreeCtrl* Tree() const { return m_Tree; }
    // Shows menu choice `index` in the tree.
    void ShowMenu(int index);
    // The permission-tree node of the selected item (null for none).
    const CMenuTreeNode* SelectedNode() const;
    // Properties for the selected command; returns what the access-control dialog answered.
    bool EditSelected();

private:
    CMenuAclDialogModel& m_Model;
    std::shared_ptr<CSecurityQuery> m_Query;
    wxChoice* m_Menu = nullptr;
    wxTreeCtrl* m_Tree = nullptr;
    wxWindow* m_Properties = nullptr;
    int m_Shown = -1;
};

// Runs the menu-permission dialog for a user who may assign menu permissions; on OK the
// permissions are saved. True when the dialog closed with OK and the save succeeded.
bool RunMenuAclDialog(wxWindow* parent);
