#pragma once
// Window tests over one cell document open in its frame: the frame's panes, the document's model,
// nodes found by name and selected in the tree. Each test writes its own fixture document.

#include <functional>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "gui_test_support.h"

class CellFrameTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        RegisterEngineNodeClasses();
    }

    // Opens the document in a cell frame (the open's boxes go to openUi); null without a frame.
    CCellSplitterWnd* OpenDocument(const std::string& path) {
        ScopedUserInterface quiet(openUi);
        document = dynamic_cast<CCellDocument*>(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ProcessPendingEvents();
        CCellSplitterWnd* child = ActiveCellFrame();
        if (child != nullptr) {
            tree = child->GetTreePane();
            info = child->GetInfoPane();
        }
        return child;
    }

    CCellDoc& Model() { return document->GetModel(); }

    // The first node of that name, depth first from the root.
    CCellNodeBase* FindNode(const std::string& name) {
        std::function<CCellNodeBase*(CCellNodeBase*)> walk = [&](CCellNodeBase* node) -> CCellNodeBase* {
            if (node->GetName() == name)
                return node;
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                if (CCellNodeBase* found = walk(node->GetNext(pos)))
                    return found;
            return nullptr;
        };
        return walk(Model().GetRootNode());
    }

    void Select(const std::string& name) {
        const wxTreeItemId item = tree->FindNodeItem(FindNode(name));
        ASSERT_TRUE(item.IsOk()) << name;
        tree->SelectItem(item);
        ProcessPendingEvents();
    }

    CCellDocument* document = nullptr;
    CCellTreeView* tree = nullptr;
    CCellInfoView* info = nullptr;
};
