#pragma once
// Window tests over one cell document open in its frame: the frame's panes, the document's model,
// nodes found by name and selected in the tree. Each test writes its own fixture document.

#include <functional>
#include <memory>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "foundation/command_ids.h"
#include "gui_test_support.h"

// Building "Plant" > cell "Cell A" > machine "Mill 1" holding the command "Send part" and schedule.
inline std::unique_ptr<CBuildingNode> PlantWithMill(std::unique_ptr<CScheduleNode> schedule) {
    auto building = std::make_unique<CBuildingNode>();
    building->SetName("Plant");
    auto cell = std::make_unique<CCellNode>();
    cell->SetName("Cell A");
    auto machine = std::make_unique<CMachineNode>();
    machine->SetName("Mill 1");
    auto command = std::make_unique<CProtocolHeaderNode>();
    command->SetName("Send part");
    machine->AddTail(std::move(command));
    machine->AddTail(std::move(schedule));
    cell->AddTail(std::move(machine));
    building->AddTail(std::move(cell));
    return building;
}

// Folder "Programs" with the file "O1000.nc" at filePath.
inline std::unique_ptr<CFolderNode> ProgramsFolder(const std::string& filePath) {
    auto folder = std::make_unique<CFolderNode>();
    folder->SetName("Programs");
    auto file = std::make_unique<CFileNode>();
    file->SetName("O1000.nc");
    file->SetPath(filePath);
    folder->AddTail(std::move(file));
    return folder;
}

// A document with a node of every stored kind: building > cell > machine (command "Send part",
// schedule "Night shift" with the file "part1.nc"), folder "Programs" with the file "O1000.nc"
// (at filePath, never opened), status, URL "Manual"; saved at path.
inline std::string WriteEveryKindFixture(const std::string& path, const std::string& filePath) {
    CCellDoc doc;
    doc.OnNewDocument();
    CRootNode& root = *doc.GetRootNode();
    auto schedule = std::make_unique<CScheduleNode>();
    schedule->SetName("Night shift");
    auto scheduled = std::make_unique<CScheduleFileNode>();
    scheduled->SetName("part1.nc");
    schedule->AddTail(std::move(scheduled));
    root.AddTail(PlantWithMill(std::move(schedule)));
    root.AddTail(ProgramsFolder(filePath));
    auto status = std::make_unique<CStatusNode>();
    status->SetName("Status");
    root.AddTail(std::move(status));
    auto url = std::make_unique<CUrlNode>();
    url->SetName("Manual");
    root.AddTail(std::move(url));
    doc.AttachNodes(&root);
    EXPECT_TRUE(doc.OnSaveDocument(path));
    return path;
}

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
    CCellNodeBase* FindNode(const std::string& name) { return FindNodeIn(Model(), name); }
    static CCellNodeBase* FindNodeIn(CCellDoc& doc, const std::string& name) {
        std::function<CCellNodeBase*(CCellNodeBase*)> walk = [&](CCellNodeBase* node) -> CCellNodeBase* {
            if (node->GetName() == name)
                return node;
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                if (CCellNodeBase* found = walk(node->GetNext(pos)))
                    return found;
            return nullptr;
        };
        return doc.GetRootNode() != nullptr ? walk(doc.GetRootNode()) : nullptr;
    }

    void Select(const std::string& name) {
        const wxTreeItemId item = tree->FindNodeItem(FindNode(name));
        ASSERT_TRUE(item.IsOk()) << name;
        tree->SelectItem(item);
        ProcessPendingEvents();
    }

    // A menu command as the frame receives it.
    void Command(uint32_t id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        ActiveCellFrame()->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }

    CCellDocument* document = nullptr;
    CCellTreeView* tree = nullptr;
    CCellView* info = nullptr;
};
