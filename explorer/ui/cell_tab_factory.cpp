#include "explorer/ui/cell_tab_factory.h"

#include "explorer/ui/cell_tab_folder_dlg.h"
#include "explorer/ui/cell_tab_minfo_dlg.h"
#include "explorer/ui/cell_tab_plink_dlg.h"

std::unique_ptr<CCellTabDialog> CWxTabDialogFactory::CreateTab(CellTabKind kind, CCellNodeBase* node,
                                                               CellParentWindow parent) {
    switch (kind) {
    case CellTabKind::Folder: return std::make_unique<CCellTabFolderDlg>(node, parent);
    case CellTabKind::GroupInfo: return std::make_unique<CCellTabMInfoDlg>(node, parent);
    case CellTabKind::ProtocolLink: return std::make_unique<CCellTabPLinkDlg>(node, parent);
    case CellTabKind::FileText:
    case CellTabKind::Web: break;
    }
    return std::make_unique<CCellTabDialog>(kind, node, parent);
}
