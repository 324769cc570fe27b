#include "celltree/node_class_registry.h"

#include "celltree/plain_nodes.h"
#include "security/security_items.h"

platform::ArchiveClassRegistry& CellNodeClassRegistry() {
    static platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry classes;
        platform::ArchiveClassRegistry* r = &classes;
        // Only the access entry of the security classes can stand in a node record.
        r->Register<CSecurityAD>("CSecurityAD");
        // The abstract bases are not registered: no stored tree can hold one.
        r->Register<CRootNode>("CRootNode");
        r->Register<CBuildingNode>("CBuildingNode");
        r->Register<CCellNode>("CCellNode");
        r->Register<CStatusNode>("CStatusNode");
        r->Register<CFolderNode>("CFolderNode");
        r->Register<CFileNode>("CFileNode");
        r->Register<CUrlNode>("CUrlNode");
        return classes;
    }();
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
