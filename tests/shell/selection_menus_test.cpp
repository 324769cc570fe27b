/*
 * Checks the menus built for the node selected in a cell document, and how a command pop-up is
 * told from other menus by its ids. The fixture builds a small tree, a cell holding one machine
 * with two commands, and each test selects a node before asking for a menu. Menus are mostly
 * compared as lists of ids, with expectations taken from the node itself where it can build the
 * menu.
 */
#include "shell/selection_menus.h"

#include <gtest/gtest.h>

#include "celltree/cell_doc.h"
#include "celltree/node_menu.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"

namespace {

// A separator becomes 0 instead of being skipped, so positions and length still match the menu's.
std::vector<uint32_t> Ids(const std::vector<MenuItemDef>& items) {
    std::vector<uint32_t> ids;
    for (const auto& item : items)
        ids.push_back(item.IsSeparator() ? 0 : item.commandId);
    return ids;
}

class SelectionMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are one global object shared between tests, so they are reset here and
        // again in TearDown to keep one test's values from reaching the next.
        theGlobal.Reset();
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto cellNode = std::make_unique<CCellNode>();
        cell = cellNode.get();
        root.AddTail(std::move(cellNode));
        auto machineNode = std::make_unique<CMachineNode>();
        // The tree takes over the node below. This pointer stays for selecting the machine later
        // and owns nothing.
        machine = machineNode.get();
        machine->SetName("Mill");
        cell->AddTail(std::move(machineNode));
        for (const char* name : {"Send", "Receive"}) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName(name);
            machine->AddTail(std::move(command));
        }
        doc.AttachNodes(&root);
    }
    void TearDown() override { theGlobal.Reset(); }

    FakeUserInterface ui;
    ScopedUserInterface install{ui};
    CCellDoc doc;
    CCellNode* cell = nullptr;
    CMachineNode* machine = nullptr;
};

TEST_F(SelectionMenusTest, NothingSelectedGivesNoMenus) {
    doc.SetSelectedNode(nullptr);
    EXPECT_FALSE(CreateSelectionNewMenu(doc));
    EXPECT_FALSE(CreateSelectionCommandMenu(doc));
}

TEST_F(SelectionMenusTest, TheNewMenuOffersWhatTheSelectedNodeAccepts) {
    doc.SetSelectedNode(cell);
    CCellMenu cellMenu;
    // The expected menu comes from the cell itself, so the test holds when the cell's list of
    // child types changes.
    ASSERT_TRUE(cell->BuildNewMenu(&cellMenu));
    const auto forCell = CreateSelectionNewMenu(doc);
    ASSERT_TRUE(forCell);
    EXPECT_EQ(Ids(*forCell), Ids(cellMenu.ToMenuItems()));

    doc.SetSelectedNode(machine);
    const auto forMachine = CreateSelectionNewMenu(doc);
    ASSERT_TRUE(forMachine);
    EXPECT_NE(Ids(*forMachine), Ids(*forCell));
}

TEST_F(SelectionMenusTest, TheCommandMenuListsTheTasksThenStartupAndCancelAll) {
    doc.SetSelectedNode(machine);
    const auto menu = CreateSelectionCommandMenu(doc);
    ASSERT_TRUE(menu);
    // Two tasks, a separator and two closing items make five. With fewer, the positions counted
    // from the end would overlap those counted from the start.
    ASSERT_GE(menu->size(), 5u);
    EXPECT_EQ((*menu)[0].text, "Send");
    EXPECT_EQ((*menu)[1].text, "Receive");
    EXPECT_TRUE((*menu)[menu->size() - 3].IsSeparator());
    EXPECT_EQ((*menu)[menu->size() - 2].commandId, kStartupAllCommand);
    EXPECT_EQ((*menu)[menu->size() - 1].commandId, kCancelAllCommand);

    // A cell offers its group start-up and cancel, then the same two closing items.
    doc.SetSelectedNode(cell);
    const auto ids = Ids(*CreateSelectionCommandMenu(doc));
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(ids.end() - 2, ids.end()),
              (std::vector<uint32_t>{kStartupAllCommand, kCancelAllCommand}));
}

TEST(SelectionMenus, CommandPopupRecognition) {
    EXPECT_TRUE(IsCommandPopup({11000}));
    EXPECT_TRUE(IsCommandPopup({11001, 0, 11203, 11201}));
    // The limit moves with the number of items: two items don't reach 11005, while 11001 passes
    // above in a pop-up of four.
    EXPECT_FALSE(IsCommandPopup({11005, 11203}));  // 11005 is beyond 11000 + the pop-up's size
    EXPECT_FALSE(IsCommandPopup({57600, 57601}));
    EXPECT_FALSE(IsCommandPopup({11099}));
}

}  // namespace
