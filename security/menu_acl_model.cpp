#include "security/menu_acl_model.h"

#include "foundation/resource_strings.h"
#include "foundation/settings.h"

namespace {

// The menus the choice offers, in its order: those that have a tree, in the order the trees are
// built (ascending id). The shop-floor menu (129) carries no permissions: offered, it would be an
// entry without a name over an empty tree.
constexpr uint32_t kOfferedMenus[] = {125, 126, 128, 158, 175};

constexpr uint32_t kAssignMenuPermissionsCommand = 32954;
constexpr uint32_t kAssignObjectPermissionsCommand = 32887;

bool IsSecurityActive() { return (theGlobal.GetSecurityFlags() & 1) != 0; }

}  // namespace

CMenuAclDialogModel::CMenuAclDialogModel(std::shared_ptr<const MenuPermissionState> permissions)
    : m_Permissions(std::move(permissions)) {}

std::vector<std::string> CMenuAclDialogModel::MenuNames() const {
    std::vector<std::string> names;
    for (uint32_t menu : kOfferedMenus)
        names.push_back(GetMenuTreeName(menu));
    return names;
}

const CMenuTreeNode* CMenuAclDialogModel::TreeForMenu(int index) const {
    if (!m_Permissions || index < 0 || static_cast<size_t>(index) >= std::size(kOfferedMenus))
        return nullptr;
    const auto tree = static_cast<size_t>(index);
    return tree < m_Permissions->trees.size() ? m_Permissions->trees[tree].get() : nullptr;
}

bool CMenuAclDialogModel::CanEditProperties(const CMenuTreeNode* node) {
    return node != nullptr && node->IsLeaf() && node->GetEntry() != nullptr;
}

std::unique_ptr<CAccessCtrlDialogModel> CMenuAclDialogModel::OpenProperties(
    const CMenuTreeNode* node, std::shared_ptr<CSecurityQuery> query) const {
    if (!CanEditProperties(node))
        return nullptr;
    return std::make_unique<CAccessCtrlDialogModel>(node->GetEntry()->GetAccessList(), AccessListMode::Menu,
                                                    "Menu: " + node->GetName(), std::move(query));
}

bool CanAssignMenuPermissions() { return IsSecurityActive() && IsCommandAllowed(kAssignMenuPermissionsCommand); }

bool CanAssignObjectPermissions() { return IsSecurityActive() && IsCommandAllowed(kAssignObjectPermissionsCommand); }
