#include "celltree/node_run_services.h"

#include "celltree/cell_doc.h"

namespace {

// Without the engine: the document's processing dialog, and no file searches to drop.
class DocumentRunServices final : public INodeRunServices {
public:
    bool IsCancelRequested() override { return CCellDoc::IsCancelRequested(); }
    void PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string& text) override {
        CCellDoc::PostCancelDialogAction(type, value, node, &text);
    }
    void RemoveFileSearchTasksOf(CCellNodeBase*) override {}
};

}  // namespace

template <>
INodeRunServices& NullServiceOf<INodeRunServices>() {
    static DocumentRunServices none;
    return none;
}
