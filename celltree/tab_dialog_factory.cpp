#include "celltree/tab_dialog_factory.h"

#include <atomic>

namespace {

class PlainTabFactory final : public ITabDialogFactory {
 public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node,
                                              CellParentWindow parent) override {
        return std::make_unique<CCellTabDialog>(kind, node, parent);
    }
};

PlainTabFactory g_PlainFactory;
std::atomic<ITabDialogFactory*> g_Factory{nullptr};

}  // namespace

ITabDialogFactory& GetTabDialogFactory() {
    ITabDialogFactory* factory = g_Factory.load();
    return factory ? *factory : g_PlainFactory;
}

ScopedTabDialogFactory::ScopedTabDialogFactory(ITabDialogFactory& factory)
    : m_Previous(g_Factory.exchange(&factory)) {}

ScopedTabDialogFactory::~ScopedTabDialogFactory() { g_Factory.store(m_Previous); }
