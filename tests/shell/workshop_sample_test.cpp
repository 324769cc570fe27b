// The bundled sample, and the one its writer makes, hold every node where the tree takes it: a
// node its parent refuses would show in the list only, never in the tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "support/temp_dir.h"

namespace {

// "parent > child" for every node its parent does not accept.
void CollectRefusedNodes(const CCellNodeBase& parent, std::vector<std::string>& refused) {
    for (NodePosition pos = parent.GetHeadPosition(); pos;) {
        const CCellNodeBase* child = parent.GetNext(pos);
        if (!parent.CanAcceptChild(child->GetNodeType()))
            refused.push_back(parent.GetName() + " > " + child->GetName());
        CollectRefusedNodes(*child, refused);
    }
}

TEST(WorkshopSample, EveryNodeStandsWhereTheTreeTakesIt) {
    RegisterEngineNodeClasses();
    test_support::ScopedTempDir folder;
    const std::string written = folder.Join("Workshop.zxp");
    const std::string command = "'" VEXA_WORKSHOP_SAMPLE_TOOL "' '" + written + "' /srv/nc";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    for (const std::string& path : {written, std::string(VEXA_SAMPLE_DOCUMENT)}) {
        SCOPED_TRACE(path);
        CCellDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path)) << doc.GetLastLoadError();
        ASSERT_NE(doc.GetRootNode(), nullptr);
        std::vector<std::string> refused;
        CollectRefusedNodes(*doc.GetRootNode(), refused);
        EXPECT_EQ(refused, std::vector<std::string>{});
        EXPECT_TRUE(doc.GetRootNode()->GetHeadPosition());
    }
}

}  // namespace
