// Plain node kinds: containment, menus, information tabs and send paths.

#include "celltree/plain_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "celltree/node_menu.h"
#include "celltree/tab_dialog_factory.h"
#include "celltree_test_helpers.h"

using namespace celltree_test;

namespace {

class PlainNodesTest : public CellTreeTest {};

// Returns the node through its base class, so the table tests reach the overrides of each kind by
// virtual call. A type without a case gives null.
std::unique_ptr<CCellNodeBase> MakeNode(int type) {
    switch (type) {
    case CELLNODE_ROOT: return std::make_unique<CRootNode>();
    case CELLNODE_BUILDING: return std::make_unique<CBuildingNode>();
    case CELLNODE_CELL: return std::make_unique<CCellNode>();
    case CELLNODE_STATUS: return std::make_unique<CStatusNode>();
    case CELLNODE_FOLDER: return std::make_unique<CFolderNode>();
    case CELLNODE_FILE: return std::make_unique<CFileNode>();
    case CELLNODE_URL: return std::make_unique<CUrlNode>();
    default: return nullptr;
    }
}

// Flattens a menu into "id>command" items, "-" separators and "[id:...]" popups.
std::vector<std::string> Flatten(const CCellMenu& menu) {
    std::vector<std::string> out;
    for (const CellMenuEntry& e : menu.GetEntries()) {
        switch (e.kind) {
        case CellMenuEntry::Kind::Separator: out.push_back("-"); break;
        case CellMenuEntry::Kind::Command:
            out.push_back(std::to_string(e.stringId) + ">" + std::to_string(e.commandId));
            break;
        // A popup is written as its string id alone, such as "[10008]". Its entries are not
        // walked, so a difference inside a submenu does not show up in the flattened list.
        case CellMenuEntry::Kind::Popup: out.push_back("[" + std::to_string(e.stringId) + "]"); break;
        }
    }
    return out;
}

// Looks at the top level of the menu: a command that sits inside a popup is not found. Position
// and string id play no part, which suits tests that care about presence and not order.
bool HasCommand(const CCellMenu& menu, uint32_t command) {
    for (const CellMenuEntry& e : menu.GetEntries())
        if (e.kind == CellMenuEntry::Kind::Command && e.commandId == command)
            return true;
    return false;
}

// Notes the requested kind and then returns a real dialog built from the same arguments, so a test
// can check kind and node on the dialog itself. The caller owns the result.
class RecordingTabFactory : public ITabDialogFactory {
public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) override {
        kinds.push_back(kind);
        return std::make_unique<CCellTabDialog>(kind, node, parent);
    }
    std::vector<CellTabKind> kinds;
};

}  // namespace

TEST_F(PlainNodesTest, ContainmentTable) {
    struct Row {
        int parent;
        std::set<int> accepted;
    };
    // Each row lists the child types its parent takes; what is not listed must be refused. An
    // empty set stands for a node that takes no children.
    const Row rows[] = {
        {CELLNODE_ROOT, {3, 4, 8, 9, 13, 15}},
        {CELLNODE_BUILDING, {3, 4, 8, 9, 11}},
        {CELLNODE_CELL, {3, 4, 8, 9, 11, 13, 15}},
        {CELLNODE_FOLDER, {8, 9, 11, 13, 15}},
        {CELLNODE_STATUS, {}},
        {CELLNODE_FILE, {}},
        {CELLNODE_URL, {}},
    };
    for (const Row& row : rows) {
        std::unique_ptr<CCellNodeBase> node = MakeNode(row.parent);
        // ASSERT leaves the test at once, so a type that MakeNode does not know is not
        // dereferenced below.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetNodeType(), row.parent);
        // The range starts below zero and runs past the highest listed type, 15, so out-of-range
        // values are tried too. count gives 1 or 0 for a set: for a building, 11 is listed and
        // must be accepted, while 13 is not and must be refused.
        for (int child = -1; child <= 17; ++child) {
            SCOPED_TRACE("parent " + std::to_string(row.parent) + " child " + std::to_string(child));
            EXPECT_EQ(node->CanAcceptChild(child), row.accepted.count(child) == 1);
        }
    }
}

// Compares whole menus, so order and separators count as much as the commands. The building has
// 10041 in the place where root and cell have their separator, and the cell has its extra commands
// at the end.
TEST_F(PlainNodesTest, NewMenus) {
    struct Row {
        int type;
        std::vector<std::string> items;
    };
    const Row rows[] = {
        {CELLNODE_ROOT, {"10022>32872", "10023>32875", "-", "10026>32874", "10027>32940", "10028>32943"}},
        {CELLNODE_BUILDING, {"10022>32872", "10023>32875", "10041>32873", "10026>32874", "10027>32940", "10028>32943"}},
        {CELLNODE_CELL,
         {"10022>32872", "10023>32875", "-", "10026>32874", "10027>32940", "10028>32943", "10041>32873",
          "10042>32880"}},
        {CELLNODE_FOLDER, {"10026>32874", "10027>32940", "10028>32943", "10041>32873", "10042>32880"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<CCellNodeBase> node = MakeNode(row.type);
        CCellMenu menu;
        EXPECT_TRUE(node->BuildNewMenu(&menu));
        EXPECT_EQ(Flatten(menu), row.items);
        // A null menu is answered with false and must not be dereferenced.
        EXPECT_FALSE(node->BuildNewMenu(nullptr));
    }
    CCellMenu none;
    // Status and file nodes accept no children, as the containment table shows, and accordingly
    // report that they have no New menu.
    EXPECT_FALSE(CStatusNode().BuildNewMenu(&none));
    EXPECT_FALSE(CFileNode().BuildNewMenu(&none));
}

TEST_F(PlainNodesTest, ContextMenus) {
    struct Row {
        int type;
        std::vector<std::string> items;
    };
    // Shared by building and folder as it stands. The cell puts two commands of its own and a
    // separator in front, so a change to this list affects three rows.
    const std::vector<std::string> containerTail = {
        "10001>57636", "-", "10003>57635", "10004>57634", "10005>57637", "-",          "10006>32870",
        "10007>32898", "-", "[10008]",     "-",           "10010>32887", "10009>32956"};
    std::vector<std::string> cell = {"10049>11204", "10050>11205", "-"};
    cell.insert(cell.end(), containerTail.begin(), containerTail.end());
    // The root lacks the items 10003, 10004, 10006 and 10010 of the shared list, and the status
    // node lacks the popup with its separator. Files and links use the same string ids with other
    // commands: 10001 goes to 32915 there and to 57636 in the containers, so both halves of an
    // item have to be compared.
    const Row rows[] = {
        {CELLNODE_ROOT, {"10001>57636", "10005>57637", "-", "10007>32898", "-", "[10008]", "-", "10009>32956"}},
        {CELLNODE_BUILDING, containerTail},
        {CELLNODE_FOLDER, containerTail},
        {CELLNODE_CELL, cell},
        {CELLNODE_STATUS,
         {"10001>57636", "-", "10003>57635", "10004>57634", "10005>57637", "-", "10006>32870", "10007>32898", "-",
          "10010>32887", "10009>32956"}},
        {CELLNODE_FILE,
         {"10001>32915", "-", "10006>32918", "10007>32917", "342>32916", "-", "10011>32913", "10012>32949",
          "10013>32914", "10014>32950"}},
        {CELLNODE_URL, {"10001>32915", "-", "10006>32918", "10007>32917", "-", "10011>32913", "-", "10009>32956"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<CCellNodeBase> node = MakeNode(row.type);
        CCellMenu menu;
        EXPECT_TRUE(node->BuildContextMenu(&menu));
        EXPECT_EQ(Flatten(menu), row.items);
        EXPECT_FALSE(node->BuildContextMenu(nullptr));
    }
}

TEST_F(PlainNodesTest, RightMouseOpenOffDropsTheOpenItem) {
    theGlobal.SetRightMouseOpen(0);
    CCellMenu fileMenu;
    CFileNode().BuildContextMenu(&fileMenu);
    EXPECT_FALSE(HasCommand(fileMenu, 32913));
    CCellMenu urlMenu;
    CUrlNode().BuildContextMenu(&urlMenu);
    // The link menu loses a separator along with the open item. Had only 32913 gone, the
    // separators before and after it would stand side by side.
    EXPECT_EQ(Flatten(urlMenu),
              (std::vector<std::string>{"10001>32915", "-", "10006>32918", "10007>32917", "-", "10009>32956"}));
}

// The local class overrides nothing but IsDynamic, so whatever differs from the menu of a normal
// file follows from that answer. Three commands disappear, while 32949 stays.
TEST_F(PlainNodesTest, DynamicFileMenuHasNoEditItems) {
    class DynamicFile : public CFileNode {
    public:
        bool IsDynamic() const override { return true; }
    };
    DynamicFile file;
    CCellMenu menu;
    file.BuildContextMenu(&menu);
    EXPECT_FALSE(HasCommand(menu, 32918));
    EXPECT_FALSE(HasCommand(menu, 32917));
    EXPECT_FALSE(HasCommand(menu, 32916));
    EXPECT_TRUE(HasCommand(menu, 32949));
}

// The machine is looked up through the ancestors, not just the direct parent: below sits in a
// folder under the machine and still gets its task. direct has the machine as a sibling and gets
// the plain file menu.
TEST_F(PlainNodesTest, FilesBelowAMachineOfferItsTasksFirst) {
    CCellNode cell;
    FakeMachineNode* machine = AddChild<FakeMachineNode>(cell, "m");
    CFolderNode* folder = AddChild<CFolderNode>(*machine, "f");
    CFileNode* below = AddChild<CFileNode>(*folder, "a");
    CFileNode* direct = AddChild<CFileNode>(cell, "b");

    CCellMenu menu;
    below->BuildContextMenu(&menu);
    std::vector<std::string> items = Flatten(menu);
    // Guards the two index accesses that follow; with a shorter menu the test ends here.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0],
              std::to_string(FakeMachineNode::kTaskString) + ">" + std::to_string(FakeMachineNode::kTaskCommand));
    EXPECT_EQ(items[1], "-");

    CCellMenu plain;
    direct->BuildContextMenu(&plain);
    EXPECT_EQ(Flatten(plain).front(), "10001>32915");

    CCellMenu folderMenu;
    folder->BuildContextMenu(&folderMenu);
    // The folder under the machine offers the task as well. Just its presence is checked here, not
    // its place in the menu.
    EXPECT_TRUE(HasCommand(folderMenu, FakeMachineNode::kTaskCommand));
}

TEST_F(PlainNodesTest, InformationTabChoice) {
    RecordingTabFactory factory;
    ScopedTabDialogFactory scope(factory);
    struct Case {
        int type;
        const char* path;
        bool browserDisabled;
        CellTabKind expected;
        const char* why;
    };
    // The rows fix the order of the decision. A text extension comes first, even on a link, and
    // its case does not matter. After that a link goes to the web tab unless the browser is
    // disabled, and what is left falls back to the text tab.
    const Case cases[] = {
        {CELLNODE_FILE, "/nc/READ.TXT", false, CellTabKind::FileText, "text files open as text, any case"},
        {CELLNODE_URL, "http://host/x", false, CellTabKind::Web, "URLs open in the web tab"},
        {CELLNODE_URL, "http://host/x", true, CellTabKind::FileText, "no browser: the text tab"},
        {CELLNODE_FILE, "/nc/O1234", false, CellTabKind::FileText, "a name without extension is no web type"},
        {CELLNODE_URL, "/doc/notes.text", false, CellTabKind::FileText, "text wins over URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Set anew for each row, so the disabled browser of the third case does not carry over
        // into the fourth.
        theGlobal.SetBrowserDisabled(c.browserDisabled ? 1 : 0);
        std::unique_ptr<CCellNodeBase> node = MakeNode(c.type);
        // SetPath belongs to the child node base, while MakeNode returns the common base.
        // static_cast does not check the type at run time, so the rows may use only kinds derived
        // from CCellChildNodeBase.
        static_cast<CCellChildNodeBase*>(node.get())->SetPath(c.path);
        std::unique_ptr<CCellTabDialog> tab = node->CreateTabDialog(nullptr);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetKind(), c.expected);
        EXPECT_EQ(tab->GetNode(), node.get());
    }
    const std::pair<int, CellTabKind> containers[] = {{CELLNODE_ROOT, CellTabKind::GroupInfo},
                                                      {CELLNODE_CELL, CellTabKind::GroupInfo},
                                                      {CELLNODE_BUILDING, CellTabKind::Folder},
                                                      {CELLNODE_FOLDER, CellTabKind::Folder},
                                                      {CELLNODE_STATUS, CellTabKind::Folder}};
    for (const auto& [type, kind] : containers) {
        SCOPED_TRACE(type);
        // Both the node and its tab are temporaries of this one statement. The node is created
        // first and destroyed last, so it is still there while the tab gives its kind.
        EXPECT_EQ(MakeNode(type)->CreateTabDialog(nullptr)->GetKind(), kind);
    }
}

// Paths are collected depth first in child order: a, then b and c from the subfolder. Links add
// their path just as files do.
TEST_F(PlainNodesTest, CollectSendPathsWalksFoldersInOrder) {
    CFolderNode folder;
    AddChild<CFileNode>(folder, "a")->SetPath("a");
    CFolderNode* sub = AddChild<CFolderNode>(folder, "sub");
    AddChild<CFileNode>(*sub, "b")->SetPath("b");
    AddChild<CUrlNode>(*sub, "c")->SetPath("c");
    CellFileList paths;
    folder.CollectSendPaths(&paths);
    EXPECT_EQ(paths, (CellFileList{"a", "b", "c"}));

    CCellNode cell;
    AddChild<CFileNode>(cell, "a")->SetPath("a");
    // The cell collects its own files and those in its folder but passes over what lies below a
    // machine, so "skipped" must be missing from the result.
    FakeMachineNode* machine = AddChild<FakeMachineNode>(cell, "m");
    AddChild<CFileNode>(*machine, "skipped")->SetPath("skipped");
    CFolderNode* f = AddChild<CFolderNode>(cell, "f");
    AddChild<CFileNode>(*f, "b")->SetPath("b");
    CellFileList cellPaths;
    cell.CollectSendPaths(&cellPaths);
    EXPECT_EQ(cellPaths, (CellFileList{"a", "b"}));
    // A null list is accepted. There is no value to compare; the check is that the call returns.
    cell.CollectSendPaths(nullptr);
}

TEST_F(PlainNodesTest, MenusConvertToTheProgramMenuModel) {
    CCellMenu menu;
    // The root node is a temporary that is gone after this statement, so the menu must hold its
    // entries without relying on the node.
    ASSERT_TRUE(CRootNode().BuildContextMenu(&menu));
    const std::vector<MenuItemDef> items = menu.ToMenuItems();
    // Each entry becomes one item, separators included, so the indexes below match the root row of
    // the context menu test: 0 is the first command, 2 a separator and 5 the popup.
    ASSERT_EQ(items.size(), menu.GetItemCount());
    EXPECT_EQ(items[0].kind, MenuItemKind::kCommand);
    EXPECT_EQ(items[0].commandId, 57636u);
    EXPECT_TRUE(items[2].IsSeparator());
    ASSERT_TRUE(items[5].IsPopup());
    // The six entries are those of the root's row in the New menu test, with its separator
    // counted, and the first is again 32872. This looks into the popup, which the flattened lists
    // leave out.
    EXPECT_EQ(items[5].children.size(), 6u);  // the root's New submenu
    EXPECT_EQ(items[5].children[0].commandId, 32872u);
}
