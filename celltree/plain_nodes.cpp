/*
 * Decides which child types the containers accept, passes the task menus of folders and files on
 * to the machine above them, and picks the information tab for a file or URL. The child checks are
 * lookups in fixed lists, so a new node type is refused until it is added to them.
 */
#include "celltree/plain_nodes.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/settings.h"

namespace {

bool IsOneOf(int type, std::initializer_list<int> accepted) {
    return std::find(accepted.begin(), accepted.end(), type) != accepted.end();
}

// Folders, files and URLs below a machine offer that machine's tasks.
bool BuildMachineTaskMenu(const CCellNodeBase& node, CCellMenu* menu, int number) {
    // With no machine above the node the result is false and the menu stays untouched, which lets
    // StartWithTasks open a fresh popup.
    CCellNodeBase* machine = node.GetAncestorOfType(CELLNODE_MACHINE);
    return machine != nullptr && machine->BuildTaskMenu(menu, number);
}

}  // namespace

bool CRootNode::CanAcceptChild(int nType) const {
    return IsOneOf(nType, {CELLNODE_CELL, CELLNODE_MACHINE, CELLNODE_FOLDER, CELLNODE_FILE, CELLNODE_LIVEFOLDER,
                           CELLNODE_ZIPFOLDER});
}

bool CBuildingNode::CanAcceptChild(int nType) const {
    return IsOneOf(nType, {CELLNODE_CELL, CELLNODE_MACHINE, CELLNODE_FOLDER, CELLNODE_FILE, CELLNODE_URL});
}

bool CCellNode::CanAcceptChild(int nType) const {
    return IsOneOf(nType, {CELLNODE_CELL, CELLNODE_MACHINE, CELLNODE_FOLDER, CELLNODE_FILE, CELLNODE_URL,
                           CELLNODE_LIVEFOLDER, CELLNODE_ZIPFOLDER});
}

bool CFolderNode::CanAcceptChild(int nType) const {
    return IsOneOf(nType, {CELLNODE_FOLDER, CELLNODE_FILE, CELLNODE_URL, CELLNODE_LIVEFOLDER, CELLNODE_ZIPFOLDER});
}

bool CFolderNode::BuildTaskMenu(CCellMenu* menu, int number) { return BuildMachineTaskMenu(*this, menu, number); }

bool CFileNode::BuildTaskMenu(CCellMenu* menu, int number) { return BuildMachineTaskMenu(*this, menu, number); }

void CFileNode::GetSendPaths(CellFileList* paths) {
    if (paths != nullptr)
        paths->push_back(GetPath());
}

std::unique_ptr<CCellTabDialog> CFileNode::CreateTabDialog(CellParentWindow pParent) {
    const std::string path = GetPath();
    CellTabKind kind = CellTabKind::FileText;
    // The text test comes first, so a URL node whose path counts as a text file name still gets
    // the text tab. The web tab also needs the browser enabled; otherwise the kind stays FileText.
    if (!IsTextFileName(path)) {
        const bool webType = GetNodeType() == CELLNODE_URL || IsInsertableFileType(path) || IsMimeFileType(path);
        if (webType && !theGlobal.IsBrowserDisabled())
            kind = CellTabKind::Web;
    }
    return GetTabDialogFactory().CreateTab(kind, this, pParent);
}
