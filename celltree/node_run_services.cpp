#include "celltree/node_run_services.h"

#include <atomic>

namespace {

class IdleRunServices final : public INodeRunServices {
 public:
    bool IsCancelRequested() override { return false; }
    void PostCancelDialogAction(int, int, CCellNodeBase*, const std::string&) override {}
    void RemoveFileSearchTasksOf(CCellNodeBase*) override {}
};

IdleRunServices g_Idle;
std::atomic<INodeRunServices*> g_Services{nullptr};

}  // namespace

INodeRunServices& GetNodeRunServices() {
    INodeRunServices* services = g_Services.load();
    return services ? *services : g_Idle;
}

ScopedNodeRunServices::ScopedNodeRunServices(INodeRunServices& services)
    : m_Previous(g_Services.exchange(&services)) {}

ScopedNodeRunServices::~ScopedNodeRunServices() { g_Services.store(m_Previous); }
