#pragma once
// The node tabs of the window program as windows: folder, machine information, command transfer,
// file content and web tabs.

#include "celltree/tab_dialog_factory.h"

class CWxTabDialogFactory : public ITabDialogFactory {
public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) override;
};
