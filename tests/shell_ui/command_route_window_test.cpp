// The one command path in the window: every item of the menu bar, the toolbar and the context
// menus, for a node of every kind, is enabled only when a step carries it out.

#include <functional>
#include <set>
#include <sstream>

#include "cell_frame_test.h"
#include "celltree/cell_hint.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_list_model.h"
#include "explorer/ui/cell_list_view.h"
#include "route_check.h"

namespace {

class CommandRouteWindowTest : public CellFrameTest {
protected:
    // A node of every stored kind, then a live folder and a zip folder with a listed file each,
    // as their listings would add them.
    CCellSplitterWnd* OpenFixture() {
        CCellSplitterWnd* child =
            OpenDocument(WriteEveryKindFixture(folder_.Join("Fixture.zxp"), folder_.Join("O1000.nc")));
        if (child == nullptr)
            return nullptr;
        std::vector<std::unique_ptr<CCellNodeBase>> folders;
        folders.push_back(std::make_unique<CLiveFolderNode>(folder_.Path(), "", ""));
        folders.push_back(std::make_unique<CZipFolderNode>());
        for (std::unique_ptr<CCellNodeBase>& made : folders) {
            const bool live = made->GetNodeType() == CELLNODE_LIVEFOLDER;
            made->SetName(live ? "Live" : "Archive");
            auto* parent = static_cast<CCellParentNodeBase*>(made.get());
            EXPECT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
            std::unique_ptr<CCellNodeBase> listed;
            if (live)
                listed = std::make_unique<CLiveFileNode>(parent);
            else
                listed = std::make_unique<CZipFileNode>(parent);
            listed->SetName(parent->GetName() + ".nc");
            EXPECT_TRUE(Model().InsertChildNode(parent, nullptr, listed, false));
        }
        return child;
    }

    // Every node of the tree, children before their parent (selecting a live or zip folder lists
    // it again, which replaces the listed children added above).
    std::vector<CCellNodeBase*> AllNodes() {
        std::vector<CCellNodeBase*> nodes;
        std::function<void(CCellNodeBase*)> walk = [&](CCellNodeBase* node) {
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                walk(node->GetNext(pos));
            nodes.push_back(node);
        };
        walk(Model().GetRootNode());
        return nodes;
    }

    // The tree selects what it shows; other nodes become the selection as the list makes them.
    void SelectNode(CCellNodeBase* node) {
        if (const wxTreeItemId item = tree->FindNodeItem(node); item.IsOk()) {
            tree->SelectItem(item);
            ProcessPendingEvents();
        } else {
            Model().SetSelectedNode(node);
        }
    }

    // Each item's shown state against the route; inert items are faults.
    void CheckMenu(wxMenu& menu, const std::string& where) {
        checked += CheckMenuRoute(*frame, menu, where, enabledIds);
    }

    test_support::ScopedTempDir folder_;
    int checked = 0;
    std::set<uint32_t> enabledIds;
};

TEST_F(CommandRouteWindowTest, NoEnabledCommandIsInertForAnyNodeKind) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    std::set<int> kinds;
    for (CCellNodeBase* node : AllNodes()) {
        kinds.insert(node->GetNodeType());
        SelectNode(node);
        ASSERT_EQ(Model().GetSelectedNode(), node);
        child->RefreshSelectionPopups();
        std::ostringstream where;
        where << "node " << node->GetName() << " (kind " << node->GetNodeType() << ")";
        wxMenuBar* bar = child->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            bar->GetMenu(i)->UpdateUI(child);
            CheckMenu(*bar->GetMenu(i), where.str() + ", menu bar");
        }
        std::set<uint32_t> toolbarEnabled;
        CheckToolbarRoute(*frame, where.str(), toolbarEnabled);
        if (std::unique_ptr<wxMenu> context = tree->CreateContextMenu()) {
            context->UpdateUI(tree);
            CheckMenu(*context, where.str() + ", context menu");
            tree->CloseContextMenu();
        }
    }
    // Every kind was tried, and the pass saw real commands enabled (it is no empty check).
    for (int kind :
         {CELLNODE_ROOT, CELLNODE_BUILDING, CELLNODE_CELL, CELLNODE_MACHINE, CELLNODE_SCHEDULE, CELLNODE_STATUS,
          CELLNODE_COMMAND, CELLNODE_FOLDER, CELLNODE_FILE, CELLNODE_URL, CELLNODE_SCHEDULE_FILE, CELLNODE_LIVEFOLDER,
          CELLNODE_LIVEFILE, CELLNODE_ZIPFOLDER, CELLNODE_ZIPFILE})
        EXPECT_TRUE(kinds.count(kind)) << "kind " << kind;
    EXPECT_GT(checked, 500);
    for (uint32_t id : {cell_doc_commands::kFind, cell_doc_commands::kStartupAll, cell_doc_commands::kCancelAll,
                        node_menu_ids::kCmdDelete, node_menu_ids::kCmdRename, cell_doc_commands::kSaveForService})
        EXPECT_TRUE(enabledIds.count(id)) << id;
}

TEST_F(CommandRouteWindowTest, NoEnabledCommandIsInertWithTheListFocusedOnAnyRow) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    CCellListView* list = child->GetListPane();
    std::set<int> kinds;
    std::vector<NodeHandle> parents;
    for (CCellNodeBase* node : AllNodes())
        if (!node->IsEmpty() || node->IsDynamic())
            parents.push_back(NodeHandle::Of(node));
    for (const NodeHandle& handle : parents) {
        CCellNodeBase* parent = handle.Resolve();
        if (parent == nullptr)
            continue;
        SelectNode(parent);
        list->ShowNode(parent);
        for (long row = 0; row < list->GetItemCount(); ++row) {
            list->FocusRow(row);
            CCellNodeBase* node = list->GetFocusedNode();
            ASSERT_NE(node, nullptr);
            kinds.insert(node->GetNodeType());
            child->SetActivePane(list);
            std::ostringstream where;
            where << "list row " << node->GetName() << " (kind " << node->GetNodeType() << ")";
            wxMenuBar* bar = child->GetMenuBar();
            for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
                bar->GetMenu(i)->UpdateUI(child);
                CheckMenu(*bar->GetMenu(i), where.str() + ", menu bar");
            }
            std::set<uint32_t> toolbarEnabled;
            CheckToolbarRoute(*frame, where.str(), toolbarEnabled);
            if (std::unique_ptr<wxMenu> context = list->CreateContextMenu()) {
                context->UpdateUI(list);
                CheckMenu(*context, where.str() + ", context menu");
            }
        }
    }
    for (int kind : {CELLNODE_BUILDING, CELLNODE_CELL, CELLNODE_MACHINE, CELLNODE_SCHEDULE, CELLNODE_FOLDER,
                     CELLNODE_FILE, CELLNODE_URL, CELLNODE_SCHEDULE_FILE, CELLNODE_LIVEFILE})
        EXPECT_TRUE(kinds.count(kind)) << "kind " << kind;
    // The list's own commands came alive with their rows.
    for (uint32_t id : {list_cmd::kOpen, list_cmd::kFind, list_cmd::kDelete, list_cmd::kRename})
        EXPECT_TRUE(enabledIds.count(id)) << id;
    EXPECT_FALSE(enabledIds.count(list_cmd::kSendThisFile));
}

TEST_F(CommandRouteWindowTest, AnIdNobodyKnowsIsDisabledAndNeverCarriedOut) {
    constexpr uint32_t kFindFolder = 32861;  // a job window's command: never built in a cell window
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    wxMenu menu;
    menu.Append(ToWxId(12345), "Nobody's");
    menu.Append(ToWxId(kFindFolder), "Find Folder");  // registered disabled
    menu.UpdateUI(child);
    EXPECT_FALSE(menu.IsEnabled(ToWxId(12345)));
    EXPECT_FALSE(menu.IsEnabled(ToWxId(kFindFolder)));
    EXPECT_FALSE(frame->QueryRoutedCommand(12345).known);
    EXPECT_FALSE(frame->DispatchCommand(kFindFolder));
    // A feature that lands registers its command and the same item comes alive.
    int runs = 0;
    child->GetCommands().Add(kFindFolder, [&] { ++runs; });
    menu.UpdateUI(child);
    EXPECT_TRUE(menu.IsEnabled(ToWxId(kFindFolder)));
    wxCommandEvent event(wxEVT_MENU, ToWxId(kFindFolder));
    event.SetEventObject(&menu);
    child->ProcessWindowEvent(event);
    EXPECT_EQ(runs, 1);
}

}  // namespace

namespace {

TEST_F(CommandRouteWindowTest, AContextMenuBuildsItsSubMenusAndRoutesThroughTheTree) {
    ASSERT_NE(OpenFixture(), nullptr);
    SelectNode(FindNode("Programs"));
    std::unique_ptr<wxMenu> context = tree->CreateContextMenu();
    ASSERT_NE(context, nullptr);
    const wxMenuItem* newItem = nullptr;
    for (const wxMenuItem* item : context->GetMenuItems())
        if (item->IsSubMenu() && item->GetItemLabelText() == "New")
            newItem = item;
    ASSERT_NE(newItem, nullptr) << "New is a real sub-menu";
    EXPECT_GT(newItem->GetSubMenu()->GetMenuItemCount(), 0u);
    EXPECT_FALSE(context->FindItemByPosition(context->GetMenuItemCount() - 1)->IsSeparator());
    // Its Rename goes the command path from the menu, as the menu bar's does.
    context->UpdateUI(tree);
    ASSERT_TRUE(context->IsEnabled(ToWxId(node_menu_ids::kCmdRename)));
    wxCommandEvent rename(wxEVT_MENU, ToWxId(node_menu_ids::kCmdRename));
    rename.SetEventObject(context.get());
    tree->ProcessWindowEvent(rename);
    EXPECT_TRUE(tree->IsEditingLabel());
    tree->EndEditLabel(tree->GetSelection(), true);
    tree->CloseContextMenu();
    ProcessPendingEvents();
}

}  // namespace
