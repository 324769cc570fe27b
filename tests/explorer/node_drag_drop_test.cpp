// What drags and drops of nodes and files decide: the drop effect of a place, drag scrolling, the
// paste of node and job blocks, dropped disk folders and the list's drop rules.

#include "explorer/node_drag_drop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_parent_node.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "jobs/job_clipboard_formats.h"
#include "jobs/job_nodes.h"
#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

using namespace node_dnd;

// Gives null for a node without children, since its head position is null and GetAt is then not
// reached. The tests use it to see whether a drop landed ahead of the target's other children.
const CCellNodeBase* FirstChild(const CCellNodeBase* node) {
    NodePosition pos = node->GetHeadPosition();
    return pos ? node->GetAt(pos) : nullptr;
}

// Counts direct children and does not descend, so the tests can compare the number before and
// after a drop to prove that nothing was inserted at that level.
std::size_t ChildCount(const CCellNodeBase* node) {
    std::size_t count = 0;
    // GetNext moves pos on by reference; the node it returns is dropped here because the step
    // alone is wanted.
    for (NodePosition pos = node->GetHeadPosition(); pos; node->GetNext(pos))
        ++count;
    return count;
}

using celltree_test::AddChild;

// root > Cell A > (Mill 1 > Send A, Programs > Sub), Cell B > Mill 2 > Send B; Top folder > Inner.
class NodeDragDropTest : public ::testing::Test {
protected:
    // Registers the node classes and both clipboard format tables before the tree is built,
    // because the tests look up format ids and turn saved blocks back into nodes.
    void SetUp() override {
        RegisterEngineNodeClasses();
        GetCellClipboardFormats().RegisterFormats();
        GetJobClipboardFormats().RegisterFormats();
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        cellA = AddChild<CCellNode>(root, "Cell A");
        mill1 = AddChild<CMachineNode>(*cellA, "Mill 1");
        sendA = AddChild<CProtocolHeaderNode>(*mill1, "Send A");
        programs = AddChild<CFolderNode>(*mill1, "Programs");
        sub = AddChild<CFolderNode>(*programs, "Sub");
        cellB = AddChild<CCellNode>(root, "Cell B");
        mill2 = AddChild<CMachineNode>(*cellB, "Mill 2");
        AddChild<CProtocolHeaderNode>(*mill2, "Send B");
        top = AddChild<CFolderNode>(root, "Top");
        inner = AddChild<CFolderNode>(*top, "Inner");
        // Mill 2 ends up with two children, Send B and then Night. The schedule is a drop target
        // of its own below a machine, so tests can tell a drop on the machine from one on its
        // schedule.
        schedule = AddChild<CScheduleNode>(*mill2, "Night");
        // Attaches the finished tree in one go from the root. Tests that add nodes later and then
        // save or insert in that branch call AttachNodes again for it.
        doc.AttachNodes(&root);
    }

    // Looks up the clipboard format id of a CELLNODE_ type. The id comes from the shared table, so
    // it has a meaning only after SetUp has registered the formats.
    uint32_t Format(int type) const { return GetCellClipboardFormats().GetFormat(type); }

    // Order matters from here on: uiScope refers to ui, so ui has to be built first, and doc is
    // declared last so that it is destroyed while the fake interface is still in place.
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    CCellDoc doc;
    // Borrowed pointers into the tree that doc owns; they are filled by SetUp and must not be
    // deleted or used once doc is gone.
    CCellParentNodeBase* cellA = nullptr;
    CMachineNode* mill1 = nullptr;
    CCellNodeBase* sendA = nullptr;
    CCellParentNodeBase* programs = nullptr;
    CCellParentNodeBase* sub = nullptr;
    CCellParentNodeBase* cellB = nullptr;
    CMachineNode* mill2 = nullptr;
    CCellParentNodeBase* top = nullptr;
    CCellParentNodeBase* inner = nullptr;
    CCellParentNodeBase* schedule = nullptr;
};

// The list holds two node formats, folder before machine, and the offer keeps the folder: the
// first node format decides, while the file and job flags are found wherever they stand in the
// list.
TEST_F(NodeDragDropTest, TheOfferNamesFilesTheFirstNodeTypeAndJobData) {
    const uint32_t files = CJobClipboardFormats::kFileDropFormat;
    const uint32_t job = GetJobClipboardFormats().GetJobFormat();
    const std::vector<uint32_t> formats{Format(CELLNODE_FOLDER), files, job, Format(CELLNODE_MACHINE), 0x1234};
    const DropOffer offer = MakeDropOffer(formats);
    EXPECT_TRUE(offer.files);
    EXPECT_TRUE(offer.job);
    EXPECT_EQ(offer.nodeType, CELLNODE_FOLDER);
    // An unknown id and the shop format add nothing to an offer, so a list of just these two
    // leaves Any() false.
    EXPECT_FALSE(MakeDropOffer(std::vector<uint32_t>{0x1234, GetCellClipboardFormats().GetShopFormat()}).Any());
}

// Runs DecideTreeDrop over a table. A DropOffer is written here as files, node type, job, with 0
// for no node type, so {true, 0, true} offers files and job data together.
TEST_F(NodeDragDropTest, TheDropEffectOfAPlaceFollowsWhatIsOfferedAndWhere) {
    const DropOffer folderData{false, CELLNODE_FOLDER, false};
    const DropOffer commandData{false, CELLNODE_COMMAND, false};
    const DropOffer machineData{false, CELLNODE_MACHINE, false};
    const DropOffer files{true, 0, false};
    const DropOffer filesAndJob{true, 0, true};
    const DropOffer job{false, 0, true};
    // One drop question and its answer. A null dragged means that no node of the tree is known as
    // the source, and a null onlyOn means that the drag is not limited to a branch.
    struct Case {
        const char* what;
        DropOffer offer;
        CCellNodeBase* target;
        const CCellNodeBase* dragged;
        const CCellNodeBase* onlyOn;
        bool allowFiles;
        bool ctrl;
        uint32_t expected;
    };
    // Neighbouring rows mostly change one input, so a failure points at one rule. Compare the two
    // kinds of limit: with mill1 as the limit a drop on mill1 itself is taken as a copy, but with
    // cellA as the limit a drop on cellA is refused while programs, two levels below it, still
    // takes a move.
    const Case cases[] = {
        {"folder onto another folder moves", folderData, top, nullptr, nullptr, true, false, kDropMove},
        {"with Ctrl it copies", folderData, top, nullptr, nullptr, true, true, kDropCopy},
        {"folder onto a machine always copies", folderData, mill2, nullptr, nullptr, true, false, kDropCopy},
        {"a command onto an idle machine moves", commandData, mill2, nullptr, nullptr, true, false, kDropMove},
        {"a machine onto a folder is refused", machineData, top, nullptr, nullptr, true, false, kDropNone},
        {"files onto a folder link", files, top, nullptr, nullptr, true, false, kDropLink},
        {"files and job data onto a folder copy", filesAndJob, top, nullptr, nullptr, true, false, kDropCopy},
        {"files onto a machine copy", files, mill1, nullptr, nullptr, true, false, kDropCopy},
        {"files onto a schedule copy", files, schedule, nullptr, nullptr, true, false, kDropCopy},
        {"files are refused without AllowExplorerDrag", files, top, nullptr, nullptr, false, false, kDropNone},
        {"job data onto a folder copies", job, top, nullptr, nullptr, false, false, kDropCopy},
        {"nothing offered", DropOffer{}, top, nullptr, nullptr, true, false, kDropNone},
        {"onto the dragged node itself", folderData, top, top, nullptr, true, false, kDropNone},
        {"onto the dragged node's child", folderData, inner, top, nullptr, true, true, kDropNone},
        {"onto a grandchild of the dragged machine", folderData, sub, mill1, nullptr, true, false, kDropNone},
        {"a limited folder onto its machine", folderData, mill1, programs, mill1, true, false, kDropCopy},
        {"a limited folder onto another machine", folderData, mill2, programs, mill1, true, false, kDropNone},
        {"limited to a group: below it", folderData, programs, nullptr, cellA, true, false, kDropMove},
        {"limited to a group: the group itself", folderData, cellA, nullptr, cellA, true, false, kDropNone},
    };
    // A new query for each row keeps inputs of one row from leaking into the next; the row's text
    // is printed with a failure, since the effects alone would not tell the rows apart.
    for (const Case& c : cases) {
        TreeDropQuery query;
        query.offer = c.offer;
        query.target = c.target;
        query.dragged = c.dragged;
        query.dropOnlyOn = CDropOnlyOn(c.onlyOn);
        query.allowExplorerDrag = c.allowFiles;
        query.ctrlDown = c.ctrl;
        EXPECT_EQ(DecideTreeDrop(query), c.expected) << c.what;
    }
}

// The limit is found by going up from the node. File a.nc is in Programs below Mill 1, so it gets
// mill1; Shared hangs directly in Cell B with no machine above it, so it gets cellB; b.nc is in
// Top below the root, with neither above it, so it gets null, which means no limit.
TEST_F(NodeDragDropTest, FilesAndFoldersAreLimitedToTheirMachineElseTheirGroup) {
    auto* file = AddChild<CFileNode>(*programs, "a.nc");
    auto* url = AddChild<CUrlNode>(*programs, "Manual");
    auto* loose = AddChild<CFileNode>(*top, "b.nc");
    auto* groupFolder = AddChild<CFolderNode>(*cellB, "Shared");
    EXPECT_EQ(DropOnlyOnNodeFor(*file), mill1);
    EXPECT_EQ(DropOnlyOnNodeFor(*programs), mill1);
    EXPECT_EQ(DropOnlyOnNodeFor(*groupFolder), cellB);
    EXPECT_EQ(DropOnlyOnNodeFor(*loose), nullptr);
    EXPECT_EQ(DropOnlyOnNodeFor(*url), nullptr);
    EXPECT_EQ(DropOnlyOnNodeFor(*mill1), nullptr) << "only files and folders are limited";
    {
        // The drag object publishes the dragged node and its limit for as long as it lives. The
        // braces end it, and the two checks after them prove that its destructor takes both back.
        ScopedNodeDrag drag(file);
        EXPECT_EQ(GetDraggedNode(), file);
        EXPECT_EQ(GetDragLimit().GetNode(), mill1);
    }
    EXPECT_EQ(GetDraggedNode(), nullptr);
    EXPECT_FALSE(GetDragLimit().IsRestricted());
}

// The source of a drag removes its node only on a drop target's word that it took a copy as a
// move; that word belongs to the drag it was given in.
TEST_F(NodeDragDropTest, ADragIsMovedAwayOnlyWhenADropTargetTookItAsAMove) {
    NoteDropTakenAsMove();  // no drag runs: nothing to note
    {
        ScopedNodeDrag drag(mill1);
        EXPECT_FALSE(drag.WasMovedAway()) << "a word given outside the drag";
        {
            ScopedNodeDrag inner(programs);
            NoteDropTakenAsMove();
            EXPECT_TRUE(inner.WasMovedAway());
        }
        EXPECT_FALSE(drag.WasMovedAway()) << "the inner drag's word";
        // With the inner drag gone the outer one is the current drag again, so this second call
        // marks it. Drags nest like a stack and the word goes to the innermost one.
        NoteDropTakenAsMove();
        EXPECT_TRUE(drag.WasMovedAway());
    }
    // Uses the same node as the first drag, so a word remembered per node instead of per drag
    // would show up here as true.
    ScopedNodeDrag next(mill1);
    EXPECT_FALSE(next.WasMovedAway()) << "each drag starts without a word";
}

// A drag of something that is no cell node (a job entry) keeps no drop out of any place, and a
// drop target's word that it took the drag as a move counts for it as for a node's drag.
TEST_F(NodeDragDropTest, ADragOfNoCellNodeLimitsNothingAndTakesADropTargetsWord) {
    {
        // A drag without a node answers null from GetDraggedNode, just as when no drag runs. Code
        // that must know whether a drag is going on therefore cannot go by that pointer alone.
        ScopedNodeDrag drag;
        EXPECT_EQ(GetDraggedNode(), nullptr);
        EXPECT_FALSE(GetDragLimit().IsRestricted());
        EXPECT_FALSE(drag.WasMovedAway());
        NoteDropTakenAsMove();
        EXPECT_TRUE(drag.WasMovedAway());
    }
    NoteDropTakenAsMove();  // no drag runs any more
    // Started after the stray call above; it would begin with true if a word given between two
    // drags were kept for the following one.
    ScopedNodeDrag next;
    EXPECT_FALSE(next.WasMovedAway());
}

// Checks which scroll directions a pointer position asks for. A direction needs two things: the
// pointer lies in the band along that side, and the range of that axis still has room that way.
TEST(DragScrollTest, ABorderBandScrollsTowardSidesThatCanStillScroll) {
    // The ranges are written as position, lowest, highest. So {5, 0, 10} can move both ways, {0,
    // 0, 10} cannot go left or up, and {10, 0, 10} cannot go right or down.
    const DragRect client{0, 0, 200, 100};
    const ScrollRange middle{5, 0, 10};
    const ScrollRange atStart{0, 0, 10};
    const ScrollRange atEnd{10, 0, 10};
    struct Case {
        int x, y;
        ScrollRange h, v;
        int expected;
    };
    // Each axis is judged by itself and the flags are combined with OR. At 196,96 the pointer is
    // in both the right and the bottom band, but the horizontal range is at its end, so
    // kScrollDown alone remains.
    const Case cases[] = {
        {100, 50, middle, middle, 0},                           // inside the inner rectangle
        {5, 50, middle, middle, kScrollLeft},                   // left band
        {5, 50, atStart, middle, 0},                            // cannot go further left
        {195, 50, middle, middle, kScrollRight},                // right band
        {100, 3, middle, middle, kScrollUp},                    // top band
        {100, 3, middle, atStart, 0},                           // at the top already
        {100, 95, middle, middle, kScrollDown},                 // bottom band
        {100, 95, middle, atEnd, 0},                            // at the bottom already
        {3, 3, middle, middle, kScrollLeft | kScrollUp},        // a corner combines
        {196, 96, atEnd, middle, kScrollDown},                  // right is at its end
        {CDragScroller::kDefaultInset, 50, middle, middle, 0},  // the inset's edge is inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDragScrollDirection(c.x, c.y, client, CDragScroller::kDefaultInset, c.h, c.v), c.expected)
            << c.x << "," << c.y;
}

// Passes the time in as a number, so no real waiting is needed. The call at 1000 just arms the
// scroller; 1049 is one short of the delay of 50, 1050 scrolls, and the next line is due 50 later
// at 1100.
TEST(DragScrollTest, TheFirstWishArmsTheDelayThenOneLineEveryInterval) {
    CDragScroller scroller;
    EXPECT_FALSE(scroller.Tick(1000)) << "arms";
    EXPECT_TRUE(scroller.IsArmed());
    EXPECT_FALSE(scroller.Tick(1049));
    EXPECT_TRUE(scroller.Tick(1050));
    EXPECT_FALSE(scroller.Tick(1099));
    EXPECT_TRUE(scroller.Tick(1100));
    scroller.Reset();
    // Time 5000 is far past the last scroll at 1100, yet the answer is false: Reset drops the old
    // timing, so this call arms again and 5050 is the first to scroll.
    EXPECT_FALSE(scroller.Tick(5000)) << "after a reset the delay starts again";
    EXPECT_TRUE(scroller.Tick(5050));
}

// Follows a machine through a block: SaveNodeToGlobalMemory writes it with its children and
// DropNodeBlock builds a second machine from the bytes. The last argument is false for a paste and
// true for a drop.
TEST_F(NodeDragDropTest, APastedMachineHasTheSameSettingsAndCommands) {
    // Both values are set before the block is saved, so a setting lost on the way through the
    // block makes the comparison below fail. The line break in the text checks that control
    // characters survive too.
    mill1->Delay = 1234;
    mill1->MessageStart = "%\r\nO9";
    const std::vector<uint8_t> block = doc.SaveNodeToGlobalMemory(mill1);
    const NodeDropResult result = DropNodeBlock(doc, cellB, Format(CELLNODE_MACHINE), block, false);
    ASSERT_TRUE(result.accepted) << result.error;
    auto* copy = dynamic_cast<CMachineNode*>(result.inserted);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, mill1);
    EXPECT_EQ(copy->GetParent(), cellB);
    EXPECT_EQ(FirstChild(cellB), copy) << "pasted first under the target";
    EXPECT_EQ(copy->GetName(), "Mill 1");
    // The casts cut the comparison down to the settings part. The node parts cannot be equal as a
    // whole, because the copy has cellB as its parent and the source has cellA.
    EXPECT_TRUE(static_cast<const MachineSettings&>(*copy) == static_cast<const MachineSettings&>(*mill1));
    std::vector<std::string> names;
    // GetNext returns the node at pos and moves pos on, so the loop has no step of its own. The
    // names are compared in order, which also proves that the children keep their sequence.
    for (NodePosition pos = copy->GetHeadPosition(); pos;)
        names.push_back(copy->GetNext(pos)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Send A", "Programs"}));
    EXPECT_EQ(mill1->GetParent(), cellA) << "the source stays";
}

// One folder block gives three results depending on target and flag: paths for the machine, paths
// for the schedule, or an inserted folder. When paths are given, inserted stays null, so a caller
// has to test it before use.
TEST_F(NodeDragDropTest, AFolderDroppedOnAMachineGivesItsFilesAsSendPaths) {
    auto* a = AddChild<CFileNode>(*programs, "a.nc");
    a->SetPath("/nc/a.nc");
    auto* b = AddChild<CFileNode>(*sub, "b.nc");
    b->SetPath("/nc/b.nc");
    // The two files were added after SetUp attached the tree, so their branch is attached again
    // before it is saved.
    doc.AttachNodes(programs);
    const std::vector<uint8_t> block = doc.SaveNodeToGlobalMemory(programs);
    const std::size_t children = ChildCount(mill2);
    NodeDropResult result = DropNodeBlock(doc, mill2, Format(CELLNODE_FOLDER), block, true);
    ASSERT_TRUE(result.accepted) << result.error;
    EXPECT_EQ(result.inserted, nullptr);
    EXPECT_FALSE(result.forSchedule);
    // One path is from Programs itself and one from Sub below it, which shows that the files of
    // nested folders are collected as well.
    EXPECT_EQ(result.sendPaths.size(), 2u);
    EXPECT_EQ(ChildCount(mill2), children) << "nothing is inserted";
    result = DropNodeBlock(doc, schedule, Format(CELLNODE_FOLDER), block, true);
    // The same block on Night gives the same two paths; forSchedule is what tells the caller that
    // they are meant for the schedule and not for the machine's commands.
    EXPECT_TRUE(result.forSchedule);
    EXPECT_EQ(result.sendPaths.size(), 2u);
    // Pasted (not dropped) the folder is inserted as it is.
    result = DropNodeBlock(doc, mill2, Format(CELLNODE_FOLDER), block, false);
    ASSERT_NE(result.inserted, nullptr);
    EXPECT_EQ(result.inserted->GetName(), "Programs");
}

// Checks that a refused drop leaves the target as it was. This matters most for the shortened
// block, where reading may fail after part of a node has been built.
TEST_F(NodeDragDropTest, BlocksThatDoNotFitAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> machine = doc.SaveNodeToGlobalMemory(mill1);
    std::vector<uint8_t> cut(machine.begin(), machine.begin() + static_cast<std::ptrdiff_t>(machine.size() / 2));
    struct Case {
        const char* what;
        CCellNodeBase* target;
        uint32_t format;
        const std::vector<uint8_t>* block;
    };
    // Each row spoils one thing in a combination that the paste test above accepts, a machine
    // block under cellB in the machine format: first the target, then the bytes, then the format,
    // and last a format that belongs to no node type.
    const Case cases[] = {
        {"a machine under a folder", top, Format(CELLNODE_MACHINE), &machine},
        {"a block cut short", cellB, Format(CELLNODE_MACHINE), &cut},
        {"a block under another node format", cellB, Format(CELLNODE_FOLDER), &machine},
        {"no node format", cellB, 0x1234, &machine},
    };
    for (const Case& c : cases) {
        // Counted anew for each row, because the rows do not share one target: the first uses top
        // and the others cellB.
        const std::size_t before = ChildCount(c.target);
        const NodeDropResult result = DropNodeBlock(doc, c.target, c.format, *c.block, true);
        EXPECT_FALSE(result.accepted) << c.what;
        EXPECT_EQ(ChildCount(c.target), before) << c.what;
    }
}

// Job data has its own block format and its own entry point, DropJobBlock. A job folder becomes a
// folder node whose entries become its children, placed first under the target.
TEST_F(NodeDragDropTest, AJobEntryBecomesAFileOrFolderNode) {
    CParentNode jobFolder;
    jobFolder.SetName("Job");
    auto entry = std::make_unique<CChildNode>();
    entry->SetName("O1.nc");
    entry->SetPath("/nc/O1.nc");
    // The job folder takes over the entry here; the name and path have to be set before, since
    // entry is empty after the move.
    jobFolder.AddChildTail(std::move(entry));
    const std::vector<uint8_t> block = jobFolder.CopyToGlobal();
    NodeDropResult result = DropJobBlock(doc, top, block);
    ASSERT_TRUE(result.accepted) << result.error;
    ASSERT_EQ(result.inserted->GetNodeType(), CELLNODE_FOLDER);
    EXPECT_EQ(FirstChild(top), result.inserted);
    ASSERT_EQ(ChildCount(result.inserted), 1u);
    EXPECT_EQ(FirstChild(result.inserted)->GetName(), "O1.nc");
    // On a machine the entry's files are offered to its tasks instead.
    result = DropJobBlock(doc, mill2, block, true);
    ASSERT_TRUE(result.accepted) << result.error;
    EXPECT_EQ(result.inserted, nullptr);
    // The job folder itself adds no path: Job with the single entry O1.nc gives exactly one path,
    // that of the entry.
    EXPECT_EQ(result.sendPaths, (std::vector<std::string>{"/nc/O1.nc"}));
    EXPECT_FALSE(result.forSchedule);
    // Damaged job data and a target without children are refused.
    std::vector<uint8_t> damaged(block.begin(), block.end() - 3);
    // The damaged block starts like a good one and lacks just its last three bytes, so a check of
    // its beginning alone would not refuse it.
    EXPECT_FALSE(DropJobBlock(doc, top, damaged).accepted);
    EXPECT_FALSE(DropJobBlock(doc, AddChild<CFileNode>(*top, "leaf.nc"), block).accepted);
}

// Builds a real directory tree, because the rules tested here, the order of the children and the
// treatment of links, depend on what the file system reports.
TEST_F(NodeDragDropTest, ADroppedDiskFolderHoldsItsFoldersThenFilesAndNeverFollowsFolderLinks) {
    test_support::ScopedTempDir temp;
    namespace fs = std::filesystem;
    const fs::path base = fs::path(temp.Path()) / "Parts";
    fs::create_directories(base / "A");
    fs::create_directories(base / "B");
    std::ofstream(base / "x.nc") << "x";
    std::ofstream(base / "y.nc") << "y";
    std::ofstream(base / "pack.zip") << "PK";
    std::ofstream(base / "A" / "a.nc") << "a";
    // A link back to the top folder: followed, it would never end.
    fs::create_directory_symlink(base, base / "A" / "loop");
    // A link to a file sits beside the folder link as its counterpart: this one must appear as a
    // file node, while loop must not appear at all.
    fs::create_symlink(base / "x.nc", base / "B" / "link.nc");
    std::unique_ptr<CCellNodeBase> node = MakeNodeForDroppedPath(base.string());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetNodeType(), CELLNODE_FOLDER);
    EXPECT_EQ(node->GetName(), "Parts");
    std::vector<std::string> names;
    for (NodePosition pos = node->GetHeadPosition(); pos;) {
        const CCellNodeBase* child = node->GetNext(pos);
        names.push_back(child->GetName() + ":" + std::to_string(child->GetNodeType()));
    }
    // Each text is a name with its node type number. Directories come first and then files, both
    // in falling name order: B, A and then y, x, pack. The zip file has a type of its own but is
    // sorted among the files.
    EXPECT_EQ(names, (std::vector<std::string>{"B:8", "A:8", "y.nc:9", "x.nc:9", "pack.zip:15"}));
    // A std::function is used because the lambda has to call itself by name. It counts the node
    // plus all below it: A with a.nc gives 2, B with link.nc gives 2, three files give 3, and
    // Parts itself makes 8.
    std::function<int(const CCellNodeBase&)> count = [&](const CCellNodeBase& n) {
        int total = 1;
        for (NodePosition pos = n.GetHeadPosition(); pos;)
            total += count(*n.GetNext(pos));
        return total;
    };
    // Parts, A, a.nc, B, link.nc (a link to a file is a file), x, y, pack.
    EXPECT_EQ(count(*node), 8);
    // A path that does not exist gives null and no empty node, so callers have to check the result
    // before they insert it.
    EXPECT_EQ(MakeNodeForDroppedPath((base / "gone").string()), nullptr);
    const std::unique_ptr<CCellNodeBase> file = MakeNodeForDroppedPath((base / "x.nc").string());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetNodeType(), CELLNODE_FILE);
}

// ---- List --------------------------------------------------------------------------------------

TEST_F(NodeDragDropTest, TheListTakesScheduleFilesFirstThenFilesOnly) {
    const uint32_t scheduleFile = Format(CELLNODE_SCHEDULE_FILE);
    const uint32_t file = Format(CELLNODE_FILE);
    // The schedule file format wins although it is offered second. The list goes by its own
    // preference, unlike MakeDropOffer, where the first node format in the offer decides.
    EXPECT_EQ(ListDropFormat(std::vector<uint32_t>{file, scheduleFile}), scheduleFile);
    EXPECT_EQ(ListDropFormat(std::vector<uint32_t>{file}), file);
    // Neither a folder nor plain disk files suit the list; 0 stands for no usable format, and
    // ListDragOverEffect answers kDropNone for it.
    EXPECT_EQ(ListDropFormat(std::vector<uint32_t>{Format(CELLNODE_FOLDER), CJobClipboardFormats::kFileDropFormat}),
              0u);
}

// The effects depend on the dragged node and not on where it is kept: the live folder sits in the
// ordinary folder Programs, which may be moved, and still offers just a copy.
TEST_F(NodeDragDropTest, ListDragsOfferCopyOnlyForListedAndDynamicNodes) {
    auto* file = AddChild<CFileNode>(*programs, "a.nc");
    auto live = std::make_unique<CLiveFolderNode>("/nc", "", "");
    // The plain pointers are taken before the unique pointers are moved into the tree, which owns
    // the nodes from then on.
    CLiveFolderNode* liveFolder = live.get();
    programs->AddTail(std::move(live));
    auto listed = std::make_unique<CLiveFileNode>(liveFolder);
    CLiveFileNode* liveFile = listed.get();
    liveFolder->AddTail(std::move(listed));
    EXPECT_EQ(ListDragEffects(*file), kDropCopy | kDropMove);
    EXPECT_EQ(ListDragEffects(*programs), kDropCopy | kDropMove);
    EXPECT_EQ(ListDragEffects(*liveFolder), kDropCopy);
    EXPECT_EQ(ListDragEffects(*liveFile), kDropCopy);
    EXPECT_TRUE(CanDragListNode(file));
    EXPECT_TRUE(CanDragListNode(programs));
    EXPECT_FALSE(CanDragListNode(mill1));
    // Null is answered with false, so a row without a node needs no check before this call.
    EXPECT_FALSE(CanDragListNode(nullptr));
}

TEST(ListDropRulesTest, OverTheDraggedRowOrNoRowThereIsNoEffect) {
    // No format table is needed here: the rule takes the id as a number, and any value other than
    // 0 counts as a usable format.
    const uint32_t format = 0xC00A;
    // This line is the one combination that gives a move. Each line after it spoils something: the
    // row is the dragged one, there is no row (-1), the first flag is off, the format is 0, or the
    // last flag is off.
    EXPECT_EQ(ListDragOverEffect(format, true, 3, -1, true), kDropMove);
    EXPECT_EQ(ListDragOverEffect(format, true, 3, 3, true), kDropNone);
    EXPECT_EQ(ListDragOverEffect(format, true, -1, 3, true), kDropNone);
    EXPECT_EQ(ListDragOverEffect(format, false, 2, 3, true), kDropNone);
    EXPECT_EQ(ListDragOverEffect(0, true, 2, 3, true), kDropNone);
    EXPECT_EQ(ListDragOverEffect(format, true, 2, 3, false), kDropNone);
}

// A drop does nothing when the row would go back into the gap it came from. For dragged row 3
// these gaps are after row 2, insertion row 3, and before row 4, insertion row 4. With -1 as the
// dragged row no gap matches, so the drop counts.
TEST(ListDropRulesTest, DropsRightNextToTheDraggedRowChangeNothing) {
    struct Case {
        int dropRow;
        bool after;
        int dragRow;
        bool noOp;
    };
    const Case cases[] = {
        {2, true, 3, true},                          // below the row above
        {4, false, 3, true},                         // above the row below
        {2, false, 3, false},                        // above the row above: a real move
        {4, true, 3, false},  {1, true, -1, false},  // no drag from this list
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNoOpListDrop(c.dropRow, c.after, c.dragRow), c.noOp) << c.dropRow << c.after << c.dragRow;
}

TEST(ListDropRulesTest, TheTreeFollowsTheRowTheListShows) {
    // The row index the list gives the new row, and the row whose node it follows in the tree:
    // always the row just above that index.
    struct Case {
        int dropRow;
        bool after;
        int row;
        int predecessor;
    };
    // The insertion row is the drop row, plus one for a drop after it, and the predecessor is one
    // less: after row 1 gives 2 and 1. Before row 0 gives 0 and -1, where -1 means that no row is
    // above.
    const Case cases[] = {{0, false, 0, -1}, {0, true, 1, 0}, {1, false, 1, 0}, {1, true, 2, 1}, {5, false, 5, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(ListInsertionRow(c.dropRow, c.after), c.row);
        EXPECT_EQ(ListPredecessorRow(c.dropRow, c.after), c.predecessor) << c.dropRow << c.after;
        // Ties the two functions to each other, so that a change to one of them cannot put the
        // node at another place in the tree than the row has in the list.
        EXPECT_EQ(ListPredecessorRow(c.dropRow, c.after), ListInsertionRow(c.dropRow, c.after) - 1);
    }
}

// The last two arguments of AcceptDroppedListNode are the node to follow and the selected node.
// The first decides when it is given; the selection serves when there is no row above.
TEST_F(NodeDragDropTest, ADroppedListFileGoesAfterTheRowsNodeOrFirstUnderTheSelection) {
    auto* first = AddChild<CFileNode>(*programs, "first.nc");
    auto* second = AddChild<CFileNode>(*programs, "second.nc");
    doc.AttachNodes(programs);
    // The dragged file is a local node that never joins the document; the drop works from the
    // bytes of its block, so inserted is a new node each time.
    CFileNode dragged;
    dragged.SetName("new.nc");
    dragged.SetPath("/nc/new.nc");
    const std::vector<uint8_t> block = MakeClipboardBlock(&dragged);
    NodeDropResult result = AcceptDroppedListNode(doc, block, false, first, nullptr);
    ASSERT_TRUE(result.accepted) << result.error;
    EXPECT_EQ(result.inserted->GetParent(), programs);
    NodePosition pos = programs->GetHeadPosition();
    std::vector<const CCellNodeBase*> order;
    while (pos)
        order.push_back(programs->GetNext(pos));
    // Sub was in Programs since SetUp, so the whole order is checked: the new node comes right
    // after first, and second moves one place down.
    EXPECT_EQ(order, (std::vector<const CCellNodeBase*>{sub, first, result.inserted, second}));
    // No row above: first under the selected folder, or under a selected file's parent.
    result = AcceptDroppedListNode(doc, block, false, nullptr, programs);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(FirstChild(programs), result.inserted);
    result = AcceptDroppedListNode(doc, block, false, nullptr, second);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(FirstChild(programs), result.inserted);
    // A file block under the schedule-file format, and a folder under the file format, are refused.
    const std::size_t before = ChildCount(programs);
    EXPECT_FALSE(AcceptDroppedListNode(doc, block, true, first, nullptr).accepted);
    EXPECT_FALSE(AcceptDroppedListNode(doc, doc.SaveNodeToGlobalMemory(sub), false, first, nullptr).accepted);
    // A folder row dragged onto the list of its own files is refused.
    {
        // The row to follow is in Programs, so the drop would go into the very folder being
        // dragged. The same block at the same place was accepted above without a drag.
        ScopedNodeDrag drag(programs);
        EXPECT_FALSE(AcceptDroppedListNode(doc, block, false, first, nullptr).accepted);
    }
    // Programs holds six children by now, Sub, the two files and three accepted copies, and none
    // of the three refusals may change that.
    EXPECT_EQ(ChildCount(programs), before);
}

}  // namespace
