#pragma once
// The node tabs of the window program: the folder, machine information and command transfer
// tabs as windows. Kinds without a window of their own yet get the plain tab, which the cell
// view shows as the node's name.

#include "celltree/tab_dialog_factory.h"

class CWxTabDialogFactory : public ITabDialogFactory {
public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) override;
};
