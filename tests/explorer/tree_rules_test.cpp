// Where a new, dropped or pasted node goes under the selection, and what may be renamed: the
// rules the tree and list views ask before they touch the document.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/document_view.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_list_model.h"
#include "explorer/tree_commands.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/running_flag.h"

namespace {

// A file node whose run state a test sets by hand, so the rename rules can meet a busy node
// without a machine or a transfer behind it.
class RunningFile : public CFileNode {
public:
    bool IsRunning() const override { return running; }
    // Starts out true, so a node fresh from AddChild already counts as running; a test ends the
    // run by assigning false.
    RunningFlag running{this, true};
};

// Collects the nodes named by name-changed hints. A rename that reaches this view twice would
// leave two entries, so comparing the whole vector also checks the count.
class NameHintView : public IDocumentView {
public:
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        // An update may come without a hint, or with a hint that carries no inner one, so both
        // pointers are tested before m_Type is read. Hints of other types are passed over.
        if (hint != nullptr && hint->GetHint() != nullptr && hint->GetHint()->m_Type == HINT_NAME_CHANGED)
            renamed.push_back(hint->GetHint()->GetNode());
    }
    std::vector<CCellNodeBase*> renamed;
};

using celltree_test::AddChild;

// root: machine (command), folder (a, b), empty folder, schedule (file), live folder (listed
// sub-folder, file).
class TreeRulesTest : public ::testing::Test {
protected:
    // The global settings are reset before the document is made, so nothing left by an earlier
    // test shapes it. The tree is built from the root down, because each AddChild needs its
    // parent, and AttachNodes runs once the whole tree stands. Nodes that a test adds later are
    // not covered by that call.
    void SetUp() override {
        theGlobal.Reset();
        doc.OnNewDocument();
        root = doc.GetRootNode();
        machine = AddChild<CMachineNode>(*root, "Mill 1");
        command = AddChild<CProtocolHeaderNode>(*machine, "Send");
        folder = AddChild<CFolderNode>(*root, "Programs");
        first = AddChild<CFileNode>(*folder, "a.nc");
        last = AddChild<CFileNode>(*folder, "b.nc");
        empty = AddChild<CFolderNode>(*root, "Empty");
        schedule = AddChild<CScheduleNode>(*root, "Shift");
        scheduled = AddChild<CScheduleFileNode>(*schedule, "c.nc");
        live = AddChild<CLiveFolderNode>(*root, "Live", "/nc", "", "");
        // Same class as its parent; what sets it apart is that it sits below another live folder.
        // The rename test relies on this: live may be renamed, listed may not.
        listed = AddChild<CLiveFolderNode>(*live, "sub", "sub", "", "");
        // A plain CFileNode, not a CLiveFileNode, which is why it stays renamable although its
        // parent is a live folder.
        listedFile = AddChild<CFileNode>(*live, "d.nc");
        doc.AttachNodes(root);
    }
    void TearDown() override { theGlobal.Reset(); }

    FakeUserInterface ui;
    // Declared after ui and before doc: members are destroyed in reverse order, so the document
    // goes while the fake interface is still installed, and the installation ends before ui itself
    // goes.
    ScopedUserInterface install{ui};
    CCellDoc doc;
    // The node pointers from here on only borrow: the nodes belong to the document's tree, so a
    // pointer is good only as long as its node stays in doc.
    CRootNode* root = nullptr;
    CMachineNode* machine = nullptr;
    CProtocolHeaderNode* command = nullptr;
    CFolderNode* folder = nullptr;
    CFileNode* first = nullptr;
    CFileNode* last = nullptr;
    CFolderNode* empty = nullptr;
    CScheduleNode* schedule = nullptr;
    CScheduleFileNode* scheduled = nullptr;
    CLiveFolderNode* live = nullptr;
    CLiveFolderNode* listed = nullptr;
    CFileNode* listedFile = nullptr;
};

}  // namespace

// Each row gives a selection and the place expected for it. With a.nc selected, the parent is the
// folder and after is a.nc, so the new node lands between a.nc and b.nc; with the folder itself
// selected, after is b.nc and the node lands at the end.
TEST_F(TreeRulesTest, ANewNodeGoesIntoOrAfterTheSelection) {
    // Never added to a tree, so it has no parent to insert into and the rule has to fall back to
    // the root it was given.
    CFileNode detached;
    struct Case {
        CCellNodeBase* selected;
        CCellNodeBase* parent;
        // Null means in front of the parent's present children, not that there is no place; a
        // missing place shows as a null parent.
        CCellNodeBase* after;
        // False for both places inside the live folder, and true for the others, including the
        // fallbacks to the root.
        bool markModified;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, root, nullptr, true, "nothing chosen: first under the root"},
        {root, root, nullptr, true, "the root: first under it"},
        {machine, machine, nullptr, true, "a machine: first among its children"},
        {command, command, nullptr, true, "any other parent node: first among its children"},
        {folder, folder, last, true, "a folder: after its last child"},
        {empty, empty, nullptr, true, "an empty folder: first"},
        {schedule, schedule, scheduled, true, "a schedule: after its last file"},
        {first, folder, first, true, "a leaf: after it in its parent"},
        {scheduled, schedule, scheduled, true, "a schedule file: after it in the schedule"},
        {live, live, nullptr, false, "a live folder: first, and the document stays unmodified"},
        {listedFile, live, listedFile, false, "a leaf in a live folder: after it, unmodified"},
        {&detached, root, nullptr, true, "a leaf without a parent: first under the root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const NodeInsertPlace place = InsertPlaceUnderSelection(c.selected, root);
        EXPECT_EQ(place.parent, c.parent);
        EXPECT_EQ(place.after, c.after);
        EXPECT_EQ(place.markModified, c.markModified);
    }
    EXPECT_EQ(InsertPlaceUnderSelection(nullptr, nullptr).parent, nullptr) << "no root, no place";
}

// Appending differs from inserting under a selection: for the machine, a new node goes first, but
// a dropped one goes after its command. A leaf gives a null parent instead of falling back to its
// own parent.
TEST_F(TreeRulesTest, DroppedNodesAreAppendedAfterTheLastChild) {
    struct Case {
        CCellNodeBase* target;
        CCellNodeBase* parent;
        CCellNodeBase* after;
    };
    const Case cases[] = {
        {folder, folder, last},      {empty, empty, nullptr},   {schedule, schedule, scheduled},
        {machine, machine, command}, {first, nullptr, nullptr},  // a leaf holds no children
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target->GetName());
        const NodeInsertPlace place = AppendPlace(*c.target);
        EXPECT_EQ(place.parent, c.parent);
        EXPECT_EQ(place.after, c.after);
        // This holds for the leaf row too, where there is no place at all, so a caller has to test
        // parent and cannot read a refusal from markModified.
        EXPECT_TRUE(place.markModified);
    }
}

// The answer depends on the target, on the type to be pasted and, for a schedule, on what the
// machine already holds.
TEST_F(TreeRulesTest, APastedScheduleNeedsAMachineWithoutOne) {
    // Has no children at all, while the fixture's machine holds a command. Both accept a schedule,
    // so only an existing schedule counts against one.
    CMachineNode bare;
    struct Case {
        const CCellNodeBase* target;
        int type;
        bool accepted;
    };
    const Case cases[] = {
        {&bare, CELLNODE_SCHEDULE, true},   {machine, CELLNODE_SCHEDULE, true},
        {machine, CELLNODE_FILE, true},     {machine, 0, false},
        {root, CELLNODE_MACHINE, true},     {root, CELLNODE_COMMAND, false},
        {folder, CELLNODE_SCHEDULE, false}, {first, CELLNODE_FILE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptsPastedNode(*c.target, c.type), c.accepted) << c.target->GetName() << " " << c.type;
    // Added after the table has run, since a row there needs this machine to have no schedule yet.
    // The fixture's "Shift" hangs under the root and so does not count as the machine's own. A
    // file is still accepted afterwards: the limit is on schedules alone.
    AddChild<CScheduleNode>(*machine, "Own");
    EXPECT_FALSE(AcceptsPastedNode(*machine, CELLNODE_SCHEDULE)) << "a machine holds one schedule";
    EXPECT_TRUE(AcceptsPastedNode(*machine, CELLNODE_FILE));
}

TEST_F(TreeRulesTest, ListedAndBusyNodesKeepTheirNamesAndOfferNoRename) {
    // Placed in an ordinary folder, where the plain file a.nc may be renamed, so only the run
    // state can account for the refusal.
    RunningFile* running = AddChild<RunningFile>(*folder, "running.nc");
    // A row the list pane makes for a file of a live folder: the folder owns it, not as a child.
    CLiveFileNode row(live);
    row.SetName("e.nc");
    row.SetParent(live);
    struct Case {
        const CCellNodeBase* node;
        bool editable;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, false, "no node"},
        {machine, true, "a machine"},
        {first, true, "a file"},
        {live, true, "a live folder the user made"},
        {listed, false, "a sub-folder the listing made"},
        {listedFile, true, "a plain file below a live folder"},
        {&row, false, "a file the listing made"},
        {running, false, "a running node"},
    };
    for (const Case& c : cases) {
        // The label edit and the rename commands of both views must give the same answer for each
        // node. If they drifted apart, a menu would offer a rename that the edit then refuses, or
        // hide one that is allowed.
        EXPECT_EQ(CanEditNodeLabel(c.node), c.editable) << c.why;
        // Rename is offered only where the label edit it starts is allowed.
        EXPECT_EQ(IsTreeCommandEnabled(tree_cmd::kRename, c.node, doc), c.editable) << c.why;
        EXPECT_EQ(IsCellListCommandEnabled(list_cmd::kRename, c.node), c.editable) << c.why;
        EXPECT_EQ(IsCellListCommandEnabled(list_cmd::kRenameAlt, c.node), c.editable) << c.why;
    }
    // The same node turns editable as soon as the flag drops, so the rule has to ask IsRunning at
    // each call and keep no earlier answer.
    running->running = false;
    EXPECT_TRUE(CanEditNodeLabel(running)) << "the run ended";
}

TEST_F(TreeRulesTest, RenameRefusesAnEmptyNameAndTellsTheOtherViews) {
    NameHintView sender;
    NameHintView other;
    // The connections are declared after the views and so are destroyed before them when the test
    // ends.
    ViewConnection senderConnection = doc.AddView(&sender);
    ViewConnection otherConnection = doc.AddView(&other);
    // Cleared after the setup, so that IsModified further down reports the effect of RenameNode
    // alone.
    doc.SetModifiedFlag(false);

    // A refused rename leaves no trace: the old name stays, the other view gets no hint and the
    // document is not marked modified.
    EXPECT_FALSE(RenameNode(doc, *first, "", &sender));
    EXPECT_EQ(first->GetName(), "a.nc");
    EXPECT_TRUE(other.renamed.empty());
    EXPECT_FALSE(doc.IsModified());

    EXPECT_TRUE(RenameNode(doc, *first, "O1000.nc", &sender));
    EXPECT_EQ(first->GetName(), "O1000.nc");
    EXPECT_EQ(other.renamed, std::vector<CCellNodeBase*>{first});
    EXPECT_TRUE(sender.renamed.empty()) << "the view that edited the label has it already";
    EXPECT_TRUE(doc.IsModified());
}
