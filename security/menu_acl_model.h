#pragma once
// What the menu-permission dialog does without its window: it offers the program's menus by
// name, shows the chosen menu's permission tree, and opens the access-control model for the
// selected command. Edits made through Properties change the loaded permissions in memory; the
// caller saves them when the dialog closes with OK.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "security/access_control_model.h"
#include "security/menu_permissions.h"

// Control ids of the dialog (resource 262).
inline constexpr int kMenuAclTreeControl = 1240;
inline constexpr int kMenuAclMenuControl = 1241;
inline constexpr int kMenuAclPropertiesControl = 1246;

class CMenuAclDialogModel {
public:
    // Holds the permissions loaded now; a later reload does not change what the dialog edits.
    explicit CMenuAclDialogModel(std::shared_ptr<const MenuPermissionState> permissions = GetMenuPermissions());

    // The five menu names the choice offers, in order (main, the shop-floor document's menu, the
    // cell document's menu, the job menu and the pop-up menu): every menu that has a tree.
    std::vector<std::string> MenuNames() const;
    // The permission tree of menu choice `index`; null when that menu has none (its tree then
    // stays empty).
    const CMenuTreeNode* TreeForMenu(int index) const;

    // Whether Properties is offered for a node: only for commands that carry a permission entry.
    static bool CanEditProperties(const CMenuTreeNode* node);
    // The access-control model for a command ("Menu: " and its name, menu mode); null for
    // anything else.
    std::unique_ptr<CAccessCtrlDialogModel> OpenProperties(const CMenuTreeNode* node,
                                                           std::shared_ptr<CSecurityQuery> query) const;

private:
    std::shared_ptr<const MenuPermissionState> m_Permissions;
};

// Whether the logged-in user may open the permission dialogs: security must be active and the
// command's permission must let the user through.
bool CanAssignMenuPermissions();
bool CanAssignObjectPermissions();
