// Cell documents from untrusted bytes: the header and the whole node tree, machines, commands
// and protocols included (the engine's node classes are registered as in the workstation).
// Whatever loads must store again, and storing what was loaded back must give the same bytes (a
// stable round trip). What loads is loaded once more with the remove-security switch set.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "driver/engine_nodes.h"
#include "foundation/settings.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseEngineNodesWithFixedGuids();
    CCellDoc doc;
    try {
        auto in = platform::Archive::ForLoading(std::span<const uint8_t>(data, size), CellNodeClassRegistry());
        doc.Serialize(in);
    } catch (const platform::ArchiveException&) {
        return 0;
    } catch (const platform::UserException&) {
        return 0;
    }
    if (doc.GetRootNode() == nullptr)
        std::abort();
    const std::vector<uint8_t> first = StoreNodeTree(*doc.GetRootNode());
    auto again = platform::Archive::ForLoading(first, CellNodeClassRegistry());
    std::unique_ptr<CRootNode> reloaded = LoadNodeTree(again);
    if (!again.IsAtEnd() || StoreNodeTree(*reloaded) != first) {
        std::fprintf(stderr, "cell tree round trip is not stable\n");
        std::abort();
    }
    // What loads must also load with the remove-security switch, which strips access lists that
    // later lists of the file may still refer back to.
    theGlobal.SetRemoveSecurity(1);
    try {
        auto stripped = platform::Archive::ForLoading(std::span<const uint8_t>(data, size), CellNodeClassRegistry());
        CCellDoc strippedDoc;
        strippedDoc.Serialize(stripped);
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    theGlobal.SetRemoveSecurity(0);
    return 0;
}
