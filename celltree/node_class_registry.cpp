#include "celltree/node_class_registry.h"

#include <mutex>

#include "celltree/plain_nodes.h"
#include "security/security_items.h"

namespace {

template <class Node>
void RegisterPlain(platform::ArchiveClassRegistry& registry, const char* name) {
    registry.Register(name, 1, [] {
        CellNodeLoadConstruction loading;
        return std::unique_ptr<platform::ArchiveObject>(new Node());
    });
}

}  // namespace

platform::ArchiveClassRegistry& CellNodeClassRegistry() {
    static platform::ArchiveClassRegistry registry;
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the access entry of the security classes can stand in a node record.
        registry.Register<CSecurityAD>("CSecurityAD");
        // The abstract bases are not registered: no stored tree can hold one. Schedules and
        // folders register from their own libraries (RegisterScheduleNodeClasses,
        // RegisterFolderNodeClasses).
        RegisterPlain<CRootNode>(registry, "CRootNode");
        RegisterPlain<CBuildingNode>(registry, "CBuildingNode");
        RegisterPlain<CCellNode>(registry, "CCellNode");
        RegisterPlain<CStatusNode>(registry, "CStatusNode");
        RegisterPlain<CFolderNode>(registry, "CFolderNode");
        RegisterPlain<CFileNode>(registry, "CFileNode");
        RegisterPlain<CUrlNode>(registry, "CUrlNode");
    });
    return registry;
}

std::vector<uint8_t> StoreNodeTree(CRootNode& root) {
    auto ar = platform::Archive::ForStoring();
    root.Serialize(ar);
    return ar.TakeBuffer();
}

std::unique_ptr<CRootNode> LoadNodeTree(platform::Archive& ar) {
    auto root = std::make_unique<CRootNode>();
    root->Serialize(ar);
    return root;
}
