/*
 * Supplies the fallback behind GetTabDialogFactory: one shared factory without state, whose tabs
 * hold just their kind, node handle and parent window.
 */
#include "celltree/tab_dialog_factory.h"

namespace {

class PlainTabFactory final : public ITabDialogFactory {
public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) override {
        return std::make_unique<CCellTabDialog>(kind, node, parent);
    }
};

}  // namespace

template <>
ITabDialogFactory& NullServiceOf<ITabDialogFactory>() {
    static PlainTabFactory plain;
    return plain;
}
