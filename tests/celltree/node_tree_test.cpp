// Node bases: child lists and ownership, ancestry, walks, busy and access tests, the log chain.

#include <gtest/gtest.h>

#include <stdexcept>

#include "celltree/node_run_services.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "platform/event.h"
#include "security/security_items.h"
#include "support/recording_run_services.h"

using namespace celltree_test;

namespace {

class NodeTreeTest : public CellTreeTest {};

// Reads the child names in list order. GetNext returns the child at pos and moves pos on in the
// same call, so the loop needs no step of its own. A parent without children starts with a null
// position and gives an empty vector.
std::vector<std::string> ChildNames(const CCellNodeBase& parent) {
    std::vector<std::string> names;
    NodePosition pos = parent.GetHeadPosition();
    while (pos)
        names.push_back(parent.GetNext(pos)->GetName());
    return names;
}

}  // namespace

TEST_F(NodeTreeTest, ConstructionDefaults) {
    CFolderNode node;
    EXPECT_EQ(node.GetName(), "Untitled");
    EXPECT_EQ(node.GetIdentity().substr(0, 3), "CLL");
    // Prefix and rest are counted apart: 3 characters for "CLL" and 38 after it, 41 in total.
    EXPECT_EQ(node.GetIdentity().size(), 3u + 38u);
    // A new node has a value of its own in slot 1, while slots 2 and 3 still equal a default
    // CGuid.
    EXPECT_FALSE(node.GetGuidAt(1) == CGuid());
    EXPECT_TRUE(node.GetGuidAt(2) == CGuid());
    EXPECT_TRUE(node.GetGuidAt(3) == CGuid());
    EXPECT_EQ(node.GetState(), 0);
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(node.GetDocument(), nullptr);
    EXPECT_TRUE(node.m_DependsOn.IsMachineIdle());
    // A second node shows that the identity is made per object and is not a constant default.
    CFolderNode other;
    EXPECT_NE(node.GetIdentity(), other.GetIdentity());
}

// Builds the list out of order (b first, then a in front, then c behind b), so the expected a, b,
// c cannot come from call order alone. The later steps work on the same list, and each expectation
// depends on what the steps before it left there.
TEST_F(NodeTreeTest, ChildListKeepsOrderAndParentLinks) {
    CFolderNode parent;
    CFileNode* b = AddChild<CFileNode>(parent, "b");
    auto a = std::make_unique<CFileNode>();
    a->SetName("a");
    CFileNode* aRaw = a.get();
    parent.AddHead(std::move(a));
    auto c = std::make_unique<CFileNode>();
    c->SetName("c");
    // InsertAfterChild takes the owning pointer by non-const reference and so needs an lvalue of
    // exactly this base type. A unique_ptr to CFileNode would not bind, hence the move into cBase
    // first.
    std::unique_ptr<CCellNodeBase> cBase = std::move(c);
    EXPECT_TRUE(parent.InsertAfterChild(b, cBase));
    // On success the caller's pointer is emptied, because the parent now owns the node. On
    // failure, tested below with stranger, the pointer keeps its node.
    EXPECT_EQ(cBase, nullptr);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(aRaw->GetParent(), &parent);

    // Backwards walk.
    std::vector<std::string> backwards;
    NodePosition pos = parent.GetTailPosition();
    while (pos)
        backwards.push_back(parent.GetPrev(pos)->GetName());
    EXPECT_EQ(backwards, (std::vector<std::string>{"c", "b", "a"}));

    // After a node that is not a child: nothing inserted, the node stays with the caller.
    CFileNode stranger;
    auto d = std::unique_ptr<CCellNodeBase>(new CFileNode());
    EXPECT_FALSE(parent.InsertAfterChild(&stranger, d));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetParent(), nullptr);
    EXPECT_EQ(parent.GetChildCount(), 3u);

    // Null after: first.
    EXPECT_TRUE(parent.InsertAfterChild(nullptr, d));
    // d was never given a name, so the default "Untitled" identifies it at the head. The list is
    // now Untitled, a, b, c.
    EXPECT_EQ(parent.GetAt(parent.GetHeadPosition())->GetName(), "Untitled");

    // Removing hands the node over and clears its parent.
    std::unique_ptr<CCellNodeBase> removed = parent.RemoveChild(b);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->GetParent(), nullptr);
    // b can still be used as a key here because removed owns the node and keeps it alive. The
    // second call finds no such child and returns null instead of throwing.
    EXPECT_EQ(parent.RemoveChild(b), nullptr);
    // The returned owner is a temporary, so the node lives until the end of this statement, long
    // enough for its name to be compared.
    EXPECT_EQ(parent.RemoveTail()->GetName(), "c");
    EXPECT_EQ(parent.RemoveHead()->GetName(), "Untitled");
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a"}));
}

TEST_F(NodeTreeTest, NoPositionIsAnInvalidArgument) {
    CFolderNode parent;
    // A default position points at no node. It is a named variable because GetNext and GetPrev
    // move the position they are given and cannot take a temporary.
    NodePosition none;
    EXPECT_THROW(parent.GetNext(none), std::invalid_argument);
    EXPECT_THROW(parent.GetPrev(none), std::invalid_argument);
    EXPECT_THROW(parent.GetAt(none), std::invalid_argument);
    EXPECT_THROW(parent.RemoveAt(none), std::invalid_argument);
}

// A node without children answers the list calls with null, zero or an empty position. Only using
// such an empty position, as in the test above, is an error.
TEST_F(NodeTreeTest, LeafHasNoChildren) {
    CFileNode file;
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_TRUE(file.HasNoChildren());
    EXPECT_FALSE(file.GetHeadPosition());
    EXPECT_FALSE(file.GetTailPosition());
    EXPECT_EQ(file.RemoveHead(), nullptr);
    EXPECT_EQ(file.PollTasks(nullptr), 0);
    EXPECT_FALSE(file.HasTasks());
}

// The search by type starts at the parent. inner is itself a cell, yet asking it for a cell gives
// outer, and the root finds no root above itself.
TEST_F(NodeTreeTest, AncestorsNeverIncludeTheNodeItself) {
    CRootNode root;
    CCellNode* outer = AddChild<CCellNode>(root, "outer");
    CCellNode* inner = AddChild<CCellNode>(*outer, "inner");
    CFileNode* file = AddChild<CFileNode>(*inner, "f");
    EXPECT_EQ(inner->GetAncestorOfType(CELLNODE_CELL), outer);
    EXPECT_EQ(file->GetAncestorOfType(CELLNODE_CELL), inner);
    EXPECT_EQ(root.GetAncestorOfType(CELLNODE_ROOT), nullptr);
    EXPECT_EQ(file->GetAncestorOfType(CELLNODE_MACHINE), nullptr);
    // The answer is the matching ancestor as a pointer, or null if there is none, so it can be
    // used as a condition as well.
    EXPECT_EQ(file->IsDescendantOf(&root), &root);
    EXPECT_EQ(outer->IsDescendantOf(inner), nullptr);
}

TEST_F(NodeTreeTest, PollTasksAddsUpUntilANegativeAnswer) {
    struct Case {
        std::vector<int> answers;
        int expected;
        const char* why;
    };
    // The sum of the first row would be 4, so the expected -1 shows that a negative answer
    // replaces the total instead of being added to it. The zero in the second row does not end the
    // walk: 2 + 0 + 3 gives 5.
    const Case cases[] = {
        {{2, -1, 3}, -1, "one negative answer makes the walk answer -1"},
        {{2, 0, 3}, 5, "positive answers add up"},
        {{}, 0, "nothing runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a new parent, otherwise the children of earlier rows would be polled
        // again and add to the result.
        CCellNode parent;
        std::vector<FakeTaskNode*> children;
        for (int answer : c.answers) {
            FakeTaskNode* child = AddChild<FakeTaskNode>(parent, "t");
            child->pollAnswer = answer;
        }
        EXPECT_EQ(parent.PollTasks(nullptr), c.expected);
    }
}

// cancelAfter is the number of questions answered with no before the services report a cancel
// request. The return value tells the two situations apart: FALSE if the request was there before
// the walk began, TRUE if it came during the walk. The event is set in both.
TEST_F(NodeTreeTest, CancelWalkFollowsTheCancelRequest) {
    CCellNode parent;
    AddChild<FakeTaskNode>(parent, "a");
    AddChild<FakeTaskNode>(parent, "b");

    {  // A request already pending: event set, FALSE, children untouched.
        RecordingRunServices services;
        services.cancelAfter = 0;
        // Declared after services, so it is destroyed first and does not outlive the object it
        // refers to. The blocks keep the two set-ups apart.
        ScopedNodeRunServices scope(services);
        platform::Event event(platform::EventReset::Manual);
        EXPECT_FALSE(parent.Cancel(&event));
        EXPECT_TRUE(event.IsSet());
        // A single question means the walk gave up at the first check and did not go on to ask
        // once per child.
        EXPECT_EQ(services.questions, 1);
    }
    {  // The request arrives before the second child: event set, TRUE.
        RecordingRunServices services;
        // With 2, questions one and two are answered with no and the third, asked before child b,
        // with yes.
        services.cancelAfter = 2;  // the first question and the one before child a say no
        ScopedNodeRunServices scope(services);
        platform::Event event(platform::EventReset::Manual);
        EXPECT_TRUE(parent.Cancel(&event));
        EXPECT_TRUE(event.IsSet());
    }
}

// The walk visits the parent before its children, which the order of the posted names and of the
// removed searches shows. It returns 0 when it ran through and non-zero when it was cancelled.
TEST_F(NodeTreeTest, StopAllStopsEveryNodeAndPostsItsName) {
    RecordingRunServices services;
    ScopedNodeRunServices scope(services);
    CCellNode cell;
    cell.SetName("Cell A");
    FakeTaskNode* command = AddChild<FakeTaskNode>(cell, "Send");
    EXPECT_EQ(cell.StopAll(true), 0);
    EXPECT_EQ(command->stopCalls, 1);
    // The flag given to StopAll is handed down to the child's own stop call.
    EXPECT_TRUE(command->lastStopUser);
    ASSERT_EQ(services.actions.size(), 2u);
    EXPECT_EQ(services.actions[0].type, kCancelActionShowText);
    EXPECT_EQ(services.actions[0].text, "Cell A");
    EXPECT_EQ(services.actions[1].text, "Send");
    EXPECT_EQ(services.searchesRemovedFor, (std::vector<CCellNodeBase*>{&cell, command}));

    RecordingRunServices cancelling;
    cancelling.cancelAfter = 0;
    ScopedNodeRunServices cancelScope(cancelling);
    EXPECT_NE(cell.StopAll(false), 0);
    // Still 1 from the first walk: the cancelled one ended before it reached the child.
    EXPECT_EQ(command->stopCalls, 1);
}

// One running task sits below a machine and one below a folder, so the busy rules for both kinds
// of container are seen in one tree. The edit checks look down at descendants, while
// IsSelfOrAncestorRunning looks up.
TEST_F(NodeTreeTest, BusyNodesCannotBeEdited) {
    CCellNode cell;
    FakeMachineNode* machine = AddChild<FakeMachineNode>(cell, "m");
    FakeTaskNode* command = AddChild<FakeTaskNode>(*machine, "c");
    CFolderNode* folder = AddChild<CFolderNode>(cell, "f");
    FakeTaskNode* inFolder = AddChild<FakeTaskNode>(*folder, "x");
    EXPECT_TRUE(cell.CanDelete());
    command->running = true;
    inFolder->running = true;
    EXPECT_FALSE(cell.CanDelete());
    EXPECT_FALSE(cell.CanRename());
    EXPECT_FALSE(cell.CanDrag());
    EXPECT_FALSE(cell.CanCopy());
    EXPECT_TRUE(command->IsSelfOrAncestorRunning());
    // The running command is a child of the machine, not an ancestor, so the upward check says no.
    EXPECT_FALSE(machine->IsSelfOrAncestorRunning());
    // Folders never count as busy.
    EXPECT_TRUE(folder->CanDelete());
    EXPECT_TRUE(folder->CanDrag());
    EXPECT_EQ(cell.CountActiveTasks(), 2);  // the machine and the folder each hold a running task
    cell.ForceTerminate(false);
    EXPECT_EQ(cell.GetState(), 0);
}

// A folder answers from its children. Adding a status node is enough, although nothing here was
// started, so the kind of node counts and not a running state.
TEST_F(NodeTreeTest, StatusNodesAreTasks) {
    CFolderNode folder;
    EXPECT_FALSE(folder.HasTasks());
    AddChild<CStatusNode>(folder, "s");
    EXPECT_TRUE(folder.HasTasks());
}

TEST_F(NodeTreeTest, ShownInTreeAndAccess) {
    // Lets the access checks pass for everyone, so that what is shown in the tree depends on the
    // kind of node: the file is accessible and still not shown.
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
    CFolderNode folder;
    EXPECT_TRUE(folder.IsShownInTree());
    CFileNode file;
    CUrlNode url;
    EXPECT_TRUE(file.IsAccessible());
    EXPECT_FALSE(file.IsShownInTree());
    EXPECT_FALSE(url.IsShownInTree());
    EXPECT_TRUE(folder.IsStateBusy() == false);
    folder.SetState(kCellNodeStateBusy);
    EXPECT_TRUE(folder.IsStateBusy());
}

// The gate runs and menus rely on: a restricted node is closed to whoever the list does not let
// in (here: nobody is logged in), while files and links are always open.
TEST_F(NodeTreeTest, RestrictedNodesAreNotAccessible) {
    CFolderNode open;
    CFolderNode restricted;
    CFileNode file;
    // The casts give both pointers one type, which a braced list in a range-for needs. The file
    // gets the same entry as the restricted folder, so the different results below come from the
    // kind of node.
    for (CCellNodeBase* node : {static_cast<CCellNodeBase*>(&restricted), static_cast<CCellNodeBase*>(&file)}) {
        std::vector<std::unique_ptr<CSecurityAD>> entries;
        CSecuritySID::Words words{};
        words[0] = 42;
        entries.push_back(std::make_unique<CSecurityAD>(CSecuritySID(words), 3));
        node->GetAccessList().ReplaceEntries(std::move(entries));
    }
    theGlobal.SetSecurityFlags(kSecurityActive);
    EXPECT_TRUE(open.IsAccessible());
    EXPECT_FALSE(restricted.IsAccessible());
    EXPECT_FALSE(restricted.IsShownInTree());
    EXPECT_TRUE(file.IsAccessible());
    // kSecurityAllowAll wins over kSecurityActive: with both set, the restricted folder opens
    // although its list is unchanged.
    theGlobal.SetSecurityFlags(kSecurityActive | kSecurityAllowAll);
    EXPECT_TRUE(restricted.IsAccessible());
}

// A message climbs from the file through the folder to the cell, which stores it and tells the
// views. The raw pointers stay valid after SetRootNode, since moving the owner does not move the
// nodes.
TEST_F(NodeTreeTest, LogChainEndsAtTheGroupNode) {
    CCellDoc doc;
    auto root = std::make_unique<CRootNode>();
    CCellNode* cell = AddChild<CCellNode>(*root, "cell");
    CFolderNode* folder = AddChild<CFolderNode>(*cell, "folder");
    CFileNode* file = AddChild<CFileNode>(*folder, "file");
    doc.SetRootNode(std::move(root));
    RecordingView view;
    // Kept in a variable for the whole test and declared last, so the connection ends before the
    // view and the document are destroyed.
    ViewConnection connection = doc.AddView(&view);

    file->LogMessage("line one", 2);
    EXPECT_EQ(cell->GetMessageCount(), 1);
    EXPECT_EQ(doc.GetRootNode()->GetMessageCount(), 0);  // the cell keeps it; it goes no further
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].type, HINT_LOG_LINE);
    // The hint names the cell that keeps the line, not the file that logged it.
    EXPECT_EQ(view.seen[0].node, cell);
    EXPECT_EQ(view.seen[0].data, "line one");

    // An empty line keeps nothing but still reaches the group node (its hint asks for a refresh).
    file->LogMessage("", 0);
    EXPECT_EQ(cell->GetMessageCount(), 1);
    ASSERT_EQ(view.seen.size(), 2u);
    EXPECT_EQ(view.seen[1].type, 0);

    // Without parent a node only traces.
    CFileNode lone;
    EXPECT_EQ(lone.LogMessage("", 0), 0);
    EXPECT_EQ(lone.LogMessage("alone", 0), 0);
}

// The spare fields are kept out of the node until one is set: the index is checked either way.
TEST_F(NodeTreeTest, SpareFieldIndexesAreCheckedWhetherOrNotAValueIsSet) {
    CFolderNode empty;
    CFolderNode filled;
    filled.SetStrTemp(5, "s5");
    // Each index lies just outside its range, and the ranges differ: TempStr refuses 1, which
    // StrTemp accepts, and StrTemp accepts 5, which TempStr refuses. Both nodes must throw,
    // whether or not they hold values.
    for (CFolderNode* node : {&empty, &filled}) {
        EXPECT_THROW(node->SetTempStr(1, ""), std::out_of_range);
        EXPECT_THROW(node->SetTempStr(5, ""), std::out_of_range);
        EXPECT_THROW(node->GetTempStr(5), std::out_of_range);
        EXPECT_THROW(node->SetStrTemp(6, ""), std::out_of_range);
        EXPECT_THROW(node->GetStrTemp(0), std::out_of_range);
        EXPECT_THROW(node->SetTemp(0, 0), std::out_of_range);
        EXPECT_THROW(node->GetTemp(5), std::out_of_range);
        EXPECT_THROW(node->SetDwTemp(11, 0), std::out_of_range);
        EXPECT_THROW(node->GetDwTemp(0), std::out_of_range);
    }
    EXPECT_EQ(empty.GetStrTemp(5), "");
    EXPECT_EQ(filled.GetStrTemp(5), "s5");
    // Setting an empty text reads back the same as a field that was never set.
    filled.SetStrTemp(5, "");
    EXPECT_EQ(filled.GetStrTemp(5), "");
}

// A source with nothing set still overwrites the target: TempStr and Temp fall back to empty and
// 0. StrTemp and DwTemp are not part of the copy and keep their old values.
TEST_F(NodeTreeTest, CopyValuesFromANodeWithoutSpareFieldsClearsTheCopiedOnes) {
    CFolderNode source;
    CFolderNode copy;
    copy.SetTempStr(2, "old");
    copy.SetTemp(4, 5);
    copy.SetStrTemp(1, "not copied");
    copy.SetDwTemp(1, 3);
    copy.CopyValues(&source);
    EXPECT_EQ(copy.GetTempStr(2), "");
    EXPECT_EQ(copy.GetTemp(4), 0);
    EXPECT_EQ(copy.GetStrTemp(1), "not copied");
    EXPECT_EQ(copy.GetDwTemp(1), 3u);
}

TEST_F(NodeTreeTest, CopyValuesCopiesTheEditableFieldsOnly) {
    CFolderNode parent;
    CFolderNode* src = AddChild<CFolderNode>(parent, "source");
    src->SetMemoText("memo");
    src->SetTempStr(3, "t3");
    src->SetIconNumber(4);
    src->SetTemp(2, 7);
    src->SetDwTemp(5, 9);
    CFolderNode copy;
    copy.CopyValues(src);
    EXPECT_EQ(copy.GetName(), "source");
    EXPECT_EQ(copy.GetMemoText(), "memo");
    EXPECT_EQ(copy.GetTempStr(3), "t3");
    EXPECT_EQ(copy.GetIconNumber(), 4);
    EXPECT_EQ(copy.GetTemp(2), 7);
    // The parent pointer is copied too, although copy was not added to the parent's child list.
    // The identity below stays its own.
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(copy.GetDwTemp(5), 0u);
    EXPECT_NE(copy.GetIdentity(), src->GetIdentity());
}
