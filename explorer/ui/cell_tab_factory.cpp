/*
 * Picks the dialog class that fits a tab kind and hands the new dialog to the caller, who owns it.
 * Node and parent go to the chosen constructor unchanged.
 */
#include "explorer/ui/cell_tab_factory.h"

#include "celltree/cell_child_node.h"
#include "celltree/cell_node_type.h"
#include "explorer/ui/cell_tab_folder_dlg.h"
#include "explorer/ui/cell_tab_minfo_dlg.h"
#include "explorer/ui/cell_tab_plink_dlg.h"
#include "explorer/ui/cell_tab_web_dlg.h"
#include "explorer/ui/cell_tab_xtext_dlg.h"
#include "explorer/web_address.h"

std::unique_ptr<CCellTabDialog> CWxTabDialogFactory::CreateTab(CellTabKind kind, CCellNodeBase* node,
                                                               CellParentWindow parent) {
    switch (kind) {
    case CellTabKind::Folder: return std::make_unique<CCellTabFolderDlg>(node, parent);
    case CellTabKind::GroupInfo: return std::make_unique<CCellTabMInfoDlg>(node, parent);
    case CellTabKind::ProtocolLink: return std::make_unique<CCellTabPLinkDlg>(node, parent);
    case CellTabKind::FileText: return std::make_unique<CCellTabXTextDlg>(node, parent);
    case CellTabKind::Web:
        // A file with some MIME type is a web page only when a browser shows it as one.
        if (const auto* file = dynamic_cast<const CCellChildNodeBase*>(node);
            file != nullptr && file->GetNodeType() != CELLNODE_URL && !IsWebPageFileName(file->GetPath()))
            return std::make_unique<CCellTabXTextDlg>(node, parent);
        // Reached by a CELLNODE_URL node, by a child node whose path names a web page, and by a
        // node the cast turns into null, a null node included.
        return std::make_unique<CCellTabWebDlg>(node, parent);
    }
    // A kind without a case above gets the plain base dialog, so the caller receives an object for
    // it too, not null.
    return std::make_unique<CCellTabDialog>(kind, node, parent);
}
