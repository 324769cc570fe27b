#include "celltree/node_run_services.h"

namespace {

class IdleRunServices final : public INodeRunServices {
 public:
    bool IsCancelRequested() override { return false; }
    void PostCancelDialogAction(int, int, CCellNodeBase*, const std::string&) override {}
    void RemoveFileSearchTasksOf(CCellNodeBase*) override {}
};

}  // namespace

template <>
INodeRunServices& NullServiceOf<INodeRunServices>() {
    static IdleRunServices none;
    return none;
}
