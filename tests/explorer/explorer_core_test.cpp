/*
 * Checks the decisions behind the explorer's windows without opening one: which tree item shows a
 * node, what a hint does to the tree and to the information pane, which tree commands are on, and
 * what a file dialog offers and writes. The index, hint and dialog tests build plain values and
 * compare answers. The pane and command tests use fixtures that build a small node tree, hand its
 * ownership to parent nodes and keep raw pointers into it. The command fixture also touches
 * process-wide state, the global settings and the page registry, so it resets or restores both
 * around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_view_logic.h"
#include "explorer/file_dialog_model.h"
#include "explorer/find_kinds.h"
#include "explorer/node_item_index.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/tree_hints.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

// Makes a distinct item pointer out of a number. The tests only compare these pointers, so they
// need not point at anything and must not be dereferenced.
void* ItemOf(uintptr_t n) { return reinterpret_cast<void*>(n); }

// ---- node-to-item index ----------------------------------------------------------------------

TEST(NodeItemIndexTest, FindsRecentEntriesNewestFirstAndMergesAtCapacity) {
    // Room for four recent entries. Two adds for key 7 and one for key 3 take three places,
    // because a repeated key is not replaced while it is recent.
    CNodeItemIndex index(4);
    index.Add(7, ItemOf(1));
    index.Add(7, ItemOf(2));  // the same node shown by a newer item
    EXPECT_EQ(index.Lookup(7, nullptr), ItemOf(2));
    index.Add(3, ItemOf(3));
    EXPECT_EQ(index.RecentCount(), 3u);
    index.Add(5, ItemOf(4));  // the fourth entry merges
    EXPECT_EQ(index.RecentCount(), 0u);
    // Four entries under the keys 7, 7, 3 and 5 leave three: the merge has to keep item 2 for key
    // 7, as the newer of its two.
    EXPECT_EQ(index.SortedCount(), 3u);  // duplicates keep the last entry
    EXPECT_EQ(index.Lookup(7, nullptr), ItemOf(2));
    EXPECT_EQ(index.Lookup(3, nullptr), ItemOf(3));
    EXPECT_EQ(index.Lookup(5, nullptr), ItemOf(4));
    EXPECT_EQ(index.Lookup(9, nullptr), nullptr);
}

TEST(NodeItemIndexTest, StaleAndDeletedEntriesAreNotAnswered) {
    CNodeItemIndex index(2);
    index.Add(1, ItemOf(10));
    index.Add(2, ItemOf(20));  // merged
    index.Add(1, ItemOf(11));  // re-created item, recent
    // The check says the recent entry's item is gone: the sorted one is tried next.
    auto alive = [](CNodeItemIndex::Key, CNodeItemIndex::Item item) { return item != ItemOf(11); };
    // Key 1 now has item 11 among the recent entries and item 10 among the sorted ones. The check
    // turns down 11, and the search must go on to 10 instead of giving up.
    EXPECT_EQ(index.Lookup(1, alive), ItemOf(10));
    // Removal names both the key and the item, so each of the two items of key 1 has to be removed
    // for the key to stop being found. Key 2 stays untouched.
    index.RemoveItem(1, ItemOf(10));
    index.RemoveItem(1, ItemOf(11));
    EXPECT_EQ(index.Lookup(1, nullptr), nullptr);
    EXPECT_EQ(index.Lookup(2, nullptr), ItemOf(20));
    index.Add(3, ItemOf(30));
    index.Add(4, ItemOf(40));  // merge drops the marked entry
    // The keys left are 2, 3 and 4. The removed recent entry must have given its place back at
    // once: had it still counted, adding 3 would have merged and 4 would remain recent, leaving
    // two sorted entries.
    EXPECT_EQ(index.SortedCount(), 3u);
}

// ---- hints and the tree ------------------------------------------------------------------------

TEST(TreeHintsTest, EachHintTypeHasItsAction) {
    // A hint type of 0, a change with no particular kind, redraws the tree. The types mapped to
    // Nothing are listed too, so that giving one of them an action by accident fails here.
    const std::vector<std::pair<int, TreeHintAction>> table = {
        {0, TreeHintAction::Invalidate},
        {HINT_SELECT_NODE, TreeHintAction::SelectItem},
        {HINT_SELECT_CHILD_ITEM, TreeHintAction::Nothing},
        {HINT_NODE_DELETED, TreeHintAction::DeleteItem},
        {HINT_UPDATE, TreeHintAction::Nothing},
        {HINT_DISPLAY_STATE, TreeHintAction::SetStateImage},
        {HINT_MODIFIED, TreeHintAction::Nothing},
        {HINT_NAME_CHANGED, TreeHintAction::RefreshItem},
        {HINT_WRITE_DATA, TreeHintAction::Nothing},
        {HINT_LOG_LINE, TreeHintAction::Nothing},
        {HINT_STARTUP_MARKER, TreeHintAction::Nothing},
    };
    for (const auto& [type, action] : table)
        EXPECT_EQ(TreeActionForHint(type), action) << "hint type " << type;
}

TEST(TreeHintsTest, StateImages) {
    // Only 1 to 9 have an image of their own. Anything outside, negative values included, falls
    // back to image 0 and not to the nearest valid one.
    for (int state : {-1, 0, 10, 255})
        EXPECT_EQ(MapStateImage(state), 0) << state;
    for (int state = 1; state <= 9; ++state)
        EXPECT_EQ(MapStateImage(state), state);
}

TEST(TreeHintsTest, StateBitmapsAndItemHeights) {
    // The pairs are the two ends of each size range, where an off-by-one would show: 29 still
    // gives 2060 and 30 already gives 322. The ids do not rise with the size, and 2061 serves both
    // 40 to 55 and the sizes from 112.
    const std::vector<std::pair<int, uint32_t>> bitmaps = {{16, 2060}, {29, 2060},  {30, 322},   {39, 322},
                                                           {40, 2061}, {55, 2061},  {56, 321},   {71, 321},
                                                           {72, 2062}, {111, 2062}, {112, 2061}, {128, 2061}};
    for (const auto& [size, id] : bitmaps)
        EXPECT_EQ(GetStateBitmapId(size), id) << size;
    // Both heights agree with the size plus a fifth of it, rounded down: 48 + 9 = 57 and 32 + 6 =
    // 38.
    EXPECT_EQ(TreeItemHeightFor(48), 57);
    EXPECT_EQ(TreeItemHeightFor(32), 38);
}

// ---- the information pane ------------------------------------------------------------------------

class CellViewLogicTest : public ::testing::Test {
protected:
    // Builds a machine with one command below it, and a folder outside that tree. Each raw pointer
    // is taken before its unique_ptr is moved into the parent, which owns the node from then on;
    // the pointers hold as long as the holder does.
    void SetUp() override {
        auto m = std::make_unique<CMachineNode>();
        machine = m.get();
        auto c = std::make_unique<CProtocolHeaderNode>();
        command = c.get();
        machine->AddTail(std::move(c));
        holder.AddTail(std::move(m));
        other = std::make_unique<CFolderNode>();
    }
    CCellNode holder;
    CMachineNode* machine = nullptr;
    CProtocolHeaderNode* command = nullptr;
    std::unique_ptr<CFolderNode> other;
    NodeHandle M() const { return NodeHandle::Of(machine); }
    NodeHandle C() const { return NodeHandle::Of(command); }
    NodeHandle O() const { return NodeHandle::Of(other.get()); }
};

TEST_F(CellViewLogicTest, SelectingOpensTheTabOnceAndTellsItItWasJustOpened) {
    // The arguments are the hinted node, the hint, the queued word, the node whose tab is shown
    // and that node's parent. The expected step reads: close the shown tab, open one for the
    // hinted node, forward the hint, and the code sent with it. With nothing shown there is
    // nothing to close.
    EXPECT_EQ(DecideCellViewStep(C(), HINT_SELECT_NODE, 0, {}, {}),
              (CellViewStep{false, true, true, kTabJustOpenedCode}));
    EXPECT_EQ(DecideCellViewStep(C(), HINT_SELECT_NODE, 0, O(), {}),
              (CellViewStep{true, true, true, kTabJustOpenedCode}));
    // The node already shown keeps its tab.
    EXPECT_EQ(DecideCellViewStep(C(), HINT_SELECT_NODE, 0, C(), M()),
              (CellViewStep{false, false, true, kTabJustOpenedCode}));
    EXPECT_EQ(DecideCellViewStep(C(), HINT_UPDATE, 0, C(), M()), CellViewStep{});
    // A plain hint of 0 for another node also swaps the tabs, but unlike a selection it forwards
    // nothing to the new tab and so carries no code.
    EXPECT_EQ(DecideCellViewStep(C(), 0, 0, O(), {}), (CellViewStep{true, true, false, 0}));
}

TEST_F(CellViewLogicTest, HintsReachTheShownTabOrItsParentsLogLines) {
    // A machine's log line reaches its command's tab; its state does not.
    EXPECT_TRUE(DecideCellViewStep(M(), HINT_LOG_LINE, 0, C(), M()).forward);
    // The shown node is the command and the hinted one its parent, so the kind of hint decides:
    // the same pair of nodes gets the log line through and the state change not.
    EXPECT_FALSE(DecideCellViewStep(M(), HINT_DISPLAY_STATE, 0, C(), M()).forward);
    EXPECT_TRUE(DecideCellViewStep(C(), HINT_WRITE_DATA, 0, C(), M()).forward);
    EXPECT_FALSE(DecideCellViewStep(O(), HINT_WRITE_DATA, 0, C(), M()).forward);
    // Children read again (a schedule from its database) reach the tab of that node only: no tab
    // opens for them.
    EXPECT_EQ(DecideCellViewStep(C(), HINT_CHILDREN_RELOADED, 0, C(), M()), (CellViewStep{false, false, true, 0}));
    // The folder is neither the shown node nor its parent, so the result is the empty step: the
    // command's tab is neither closed nor replaced.
    EXPECT_EQ(DecideCellViewStep(O(), HINT_CHILDREN_RELOADED, 0, C(), M()), CellViewStep{});
    // Queued: the parent's update without a hint object reaches the tab; with one only a log line.
    EXPECT_EQ(DecideCellViewStep(M(), 0, kQueuedHintWord, C(), M()),
              (CellViewStep{false, false, true, kQueuedHintWord}));
    EXPECT_FALSE(DecideCellViewStep(M(), HINT_DISPLAY_STATE, kQueuedHintWord, C(), M()).forward);
    EXPECT_TRUE(DecideCellViewStep(M(), HINT_LOG_LINE, kQueuedHintWord, C(), M()).forward);
    // Without a shown node there is no tab to receive even a log line, though log lines otherwise
    // reach furthest.
    EXPECT_FALSE(DecideCellViewStep(C(), HINT_LOG_LINE, 0, {}, {}).forward);
}

TEST_F(CellViewLogicTest, DeletingTheShownNodeClosesItsTabOnly) {
    // Deleting closes the tab without opening another, and the hint is not forwarded, as no tab is
    // left to take it.
    EXPECT_EQ(DecideCellViewStep(C(), HINT_NODE_DELETED, 0, C(), M()), (CellViewStep{true, false, false, 0}));
    EXPECT_EQ(DecideCellViewStep(O(), HINT_NODE_DELETED, 0, C(), M()), CellViewStep{});
}

// ---- tree commands -----------------------------------------------------------------------------

class TreeCommandsTest : public ::testing::Test {
protected:
    // The global settings outlive a test, so they are reset before the document is made. The tree
    // is a root with a machine, its command, and a schedule beside the machine, not below it;
    // several tests rely on that place. The nodes are attached last, when the whole tree hangs
    // under the root.
    void SetUp() override {
        theGlobal.Reset();
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto m = std::make_unique<CMachineNode>();
        machine = m.get();
        machine->SetName("Mill 1");
        auto c = std::make_unique<CProtocolHeaderNode>();
        command = c.get();
        machine->AddTail(std::move(c));
        root.AddTail(std::move(m));
        auto s = std::make_unique<CScheduleNode>();
        schedule = s.get();
        root.AddTail(std::move(s));
        doc.AttachNodes(&root);
    }
    void TearDown() override {
        // The registry is reached by reference, so this assignment puts back the process-wide one.
        // Without it, kinds unregistered by one test would be missing in the tests that run after
        // it.
        GetNodePageRegistry() = savedPages;
        theGlobal.Reset();
    }

    // The program's pages as they were (a test takes some away).
    CNodePageRegistry savedPages = GetNodePageRegistry();

    FakeUserInterface ui;
    // Declared after the interface it installs, so it is destroyed first and never outlives the
    // object it refers to.
    ScopedUserInterface install{ui};
    CCellDoc doc;
    CMachineNode* machine = nullptr;
    CProtocolHeaderNode* command = nullptr;
    CScheduleNode* schedule = nullptr;
};

TEST_F(TreeCommandsTest, EnablingFollowsTheSelectedNode) {
    using namespace tree_cmd;
    // The answer has three values: on, off, or nullopt for an id that is not one of the tree's
    // commands, as in the last line of this group. A schedule file can be made below a schedule
    // but not directly below a machine.
    EXPECT_EQ(IsTreeCommandEnabled(kNewSchedule, machine, doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(kNewScheduleFile, machine, doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(kNewScheduleFile, schedule, doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(57601, machine, doc), std::nullopt);

    // The root cannot be deleted; a selected machine can until it is busy.
    doc.SetSelectedNode(doc.GetRootNode());
    EXPECT_EQ(IsTreeCommandEnabled(kDelete, doc.GetRootNode(), doc), false);
    doc.SetSelectedNode(machine);
    EXPECT_EQ(IsTreeCommandEnabled(kDelete, machine, doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(kProperties, machine, doc), true);
    // With no node selected the answer must be a plain off, reached without touching the null
    // pointer.
    EXPECT_EQ(IsTreeCommandEnabled(kProperties, nullptr, doc), false);
    EXPECT_EQ(DeleteQuestion(*machine), "Are you sure you want to delete Mill 1?");
}

// A name with a line break and a right-to-left mark is shown in the tree's boxes, never obeyed.
TEST_F(TreeCommandsTest, NamesInItsBoxesAreShownNeverObeyed) {
    machine->SetName("z\nOK\xE2\x80\x8F");
    const struct {
        const char* why;
        std::string text;
        std::string shown;
    } cases[] = {
        {"the delete question", DeleteQuestion(*machine), "Are you sure you want to delete z\\x0AOK\\u200F?"},
        {"the permissions caption", NodePermissionsCaption(*machine), "Node: z\\x0AOK\\u200F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.shown) << c.why;
}

TEST_F(TreeCommandsTest, NewAndPropertiesStayOffForKindsWhoseSheetIsNotBuilt) {
    using namespace tree_cmd;
    // Takes the pages of these five kinds out of the shared registry; TearDown puts them back.
    // Folder and file pages stay, which is why those two New commands are still on below.
    for (NodePageKind kind : {NodePageKind::Machine, NodePageKind::MachineError, NodePageKind::MachineUserError,
                              NodePageKind::Schedule, NodePageKind::ScheduleFile})
        GetNodePageRegistry().Unregister(kind);
    EXPECT_EQ(IsTreeCommandEnabled(kNewSchedule, doc.GetRootNode(), doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(kNewScheduleFile, schedule, doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(kNewMachine, doc.GetRootNode(), doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(kNewFolder, doc.GetRootNode(), doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(kNewFile, doc.GetRootNode(), doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(kProperties, machine, doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(kPropertiesAlt, doc.GetRootNode(), doc), true);
    // Registering the pages again turns the commands back on for the same document and nodes, so
    // the registry has to be consulted at each question and its answer not kept.
    RegisterMachinePages(GetNodePageRegistry());
    RegisterSchedulePages(GetNodePageRegistry());
    EXPECT_EQ(IsTreeCommandEnabled(kProperties, machine, doc), true);
    EXPECT_EQ(IsTreeCommandEnabled(kNewScheduleFile, schedule, doc), true);
}

TEST_F(TreeCommandsTest, ObjectPermissionsOnlyWhileSecurityIsActive) {
    using namespace tree_cmd;
    theGlobal.SetSecurityFlags(4);  // no user logged in: nothing to assign
    EXPECT_EQ(IsTreeCommandEnabled(kObjectPermissions, machine, doc), false);
    theGlobal.SetSecurityFlags(0);
    EXPECT_EQ(IsTreeCommandEnabled(kObjectPermissions, machine, doc), false);
}

TEST_F(TreeCommandsTest, NewScheduleIsOffOnAMachineThatHasOne) {
    // The fixture's schedule hangs under the root, so the machine has none until this line. The
    // limit is one per machine: the root already holds a schedule and may still get another.
    machine->AddTail(std::make_unique<CScheduleNode>());
    EXPECT_EQ(IsTreeCommandEnabled(tree_cmd::kNewSchedule, machine, doc), false);
    EXPECT_EQ(IsTreeCommandEnabled(tree_cmd::kNewSchedule, doc.GetRootNode(), doc), true);
}

TEST_F(TreeCommandsTest, HoldAndReleaseAllMoveOnlyFilesInTheOtherState) {
    std::vector<CScheduleFileNode*> files;
    // The call takes the old status, then the new one, and returns how many files it changed. From
    // 3, 2, 3, 1 the first call turns the two 3s into 2s, giving 2, 2, 2, 1. The second then finds
    // three 2s, including the file that was 2 from the start, and the file with status 1 is left
    // alone by both.
    for (int status : {3, 2, 3, 1}) {
        auto file = std::make_unique<CScheduleFileNode>();
        file->SetStatus(status);
        files.push_back(file.get());
        schedule->AddTail(std::move(file));
    }
    EXPECT_EQ(SetScheduleFileStatuses(*schedule, 3, 2), 2);
    EXPECT_EQ(files[0]->GetStatus(), 2);
    EXPECT_EQ(files[3]->GetStatus(), 1);
    EXPECT_EQ(SetScheduleFileStatuses(*schedule, 2, 3), 3);
    // The machine's only child is a command, so there is no schedule file to change and the count
    // is 0.
    EXPECT_EQ(SetScheduleFileStatuses(*machine, 2, 3), 0);
}

TEST_F(TreeCommandsTest, NewFileMakesAZipFolderOfAZipPathAndAFileOfAnyOther) {
    struct Case {
        const char* path;
        int type;
        const char* name;
    };
    // The kind comes from the path's last extension, compared without regard to case. A file
    // merely called "zip" has no extension, and "a.zip.nc" ends in another one, so both are
    // ordinary files. The test creates none of them on disk.
    for (const Case& c :
         {Case{"/nc/parts.ZIP", CELLNODE_ZIPFOLDER, "parts.ZIP"}, Case{"/nc/old.zip", CELLNODE_ZIPFOLDER, "old.zip"},
          Case{"/nc/O1000.NC", CELLNODE_FILE, "O1000.NC"}, Case{"/nc/zip", CELLNODE_FILE, "zip"},
          Case{"/nc/a.zip.nc", CELLNODE_FILE, "a.zip.nc"}}) {
        const std::unique_ptr<CCellNodeBase> node = MakeNodeForAddedPath(c.path);
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->GetNodeType(), c.type) << c.path;
        EXPECT_EQ(node->GetName(), c.name) << c.path;
        if (auto* zip = dynamic_cast<CZipFolderNode*>(node.get())) {
            EXPECT_EQ(zip->GetZipPath(), c.path);
        } else {
            // The cast is to a reference, so a node that is neither a zip folder nor a file throws
            // and fails the test instead of passing unchecked.
            EXPECT_EQ(dynamic_cast<CFileNode&>(*node).GetPath(), c.path);
        }
    }
}

// ---- the small dialogs' rules ------------------------------------------------------------------

TEST(FindKindsTest, TheSevenKindsMapBothWaysAndOtherTypesMapToNothing) {
    ASSERT_EQ(CellFindKinds().size(), 7u);
    // Going both ways for each kind also shows that no type and no string id is used twice with
    // different partners, as the lookup would then give back the wrong one.
    for (const CellFindKind& kind : CellFindKinds()) {
        EXPECT_EQ(FindKindStringForType(kind.nodeType), kind.stringId);
        EXPECT_EQ(FindKindTypeForString(kind.stringId), kind.nodeType);
    }
    // One pair is checked by number, because the loop above compares the table only with itself
    // and would pass with a wrong id in it.
    EXPECT_EQ(FindKindStringForType(CELLNODE_MACHINE), 10203u);
    EXPECT_EQ(FindKindStringForType(CELLNODE_FILE), std::nullopt);
    EXPECT_EQ(FindKindTypeForString(10209), std::nullopt);
}

TEST_F(TreeCommandsTest, ADropRestrictionAdmitsBelowACellOrOnTheNodeItself) {
    auto cellNode = std::make_unique<CCellNode>();
    CCellNode* cell = cellNode.get();
    auto inner = std::make_unique<CMachineNode>();
    CMachineNode* innerMachine = inner.get();
    cell->AddTail(std::move(inner));
    doc.GetRootNode()->AddTail(std::move(cellNode));
    // A restriction made without a node admits every drop tried here; the two below, each made
    // with a node, narrow it.
    EXPECT_TRUE(CDropOnlyOn().AdmitsDropOn(machine));
    const CDropOnlyOn onCell(cell);
    EXPECT_TRUE(onCell.AdmitsDropOn(innerMachine));
    EXPECT_FALSE(onCell.AdmitsDropOn(cell)) << "a cell admits drops below it only";
    EXPECT_FALSE(onCell.AdmitsDropOn(machine));
    // For a node that is not a cell the rule turns round: the drop must be on that very node, and
    // its own child is refused.
    const CDropOnlyOn onMachine(machine);
    EXPECT_TRUE(onMachine.AdmitsDropOn(machine));
    EXPECT_FALSE(onMachine.AdmitsDropOn(command));
}

// ---- file dialog -------------------------------------------------------------------------------

TEST(FileDialogModelTest, FiltersFromExtensionLists) {
    FileDialogOptions options;
    CFileDialogModel plain(options);
    EXPECT_EQ(plain.GetFilters(), (std::vector<FileFilterPair>{{"All Files (*.*)", "*.*"}}));

    CFileDialogModel dialog(options);
    // A leading dot is optional and an empty entry is skipped, so two kinds remain. More than one
    // kind adds a row that joins them, and the true asks for the All Files row at the end. The
    // first extension becomes the default one.
    dialog.SetFilterExtensions({"nc", ".tap", ""}, true);
    EXPECT_EQ(dialog.GetFilters(), (std::vector<FileFilterPair>{{"Type of Files (*.nc)", "*.nc"},
                                                                {"Type of Files (*.tap)", "*.tap"},
                                                                {"Type of Files (*.nc;*.tap)", "*.nc;*.tap"},
                                                                {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(dialog.GetDefaultExtension(), "nc");
    // The toolkit's filters tell case apart: O1000.NC is one of the nc programs all the same.
    EXPECT_EQ(dialog.GetWildcard(),
              "Type of Files (*.nc)|*.[nN][cC]|Type of Files (*.tap)|*.[tT][aA][pP]|"
              "Type of Files (*.nc;*.tap)|*.[nN][cC];*.[tT][aA][pP]|All Files (*.*)|*");

    // A single kind needs no joined row, and with false there is no All Files row either, so
    // exactly one filter is left.
    CFileDialogModel one(options);
    one.SetFilterExtensions({".zxp"}, false);
    EXPECT_EQ(one.GetFilters(), (std::vector<FileFilterPair>{{"Type of Files (*.zxp)", "*.zxp"}}));
}

TEST(FileDialogModelTest, FilterBlockNeverOverflowsAndLongNamesAreDropped) {
    FileDialogOptions options;
    options.fileName = std::string(40000, 'a');
    CFileDialogModel dialog(options);
    // A name that is too long is dropped whole, not cut, since a cut name would be that of a
    // different file. A name of exactly the greatest length is still kept, as the end of this test
    // shows.
    EXPECT_EQ(dialog.GetFileName(), "");
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("ext" + std::to_string(i));
    dialog.SetFilterExtensions(many, true);
    std::size_t bytes = 0;
    // Each of a pair's two strings counts with one terminating byte, hence the 2. The limit
    // checked is one less than the block's size, which leaves a byte for the end of the whole
    // list.
    for (const auto& pair : dialog.GetFilters())
        bytes += pair.description.size() + pair.mask.size() + 2;
    EXPECT_LE(bytes, CFileDialogModel::kFilterBytes - 1);
    // Forty extensions would need at least forty rows. Fewer came out, so what does not fit is
    // left off, and the first row shows that the front of the list is what stays.
    EXPECT_LT(dialog.GetFilters().size(), many.size());
    EXPECT_EQ(dialog.GetFilters().front().mask, "*.ext0");

    options.fileName = std::string(CFileDialogModel::kMaxFileName, 'b');
    EXPECT_EQ(CFileDialogModel(options).GetFileName().size(), CFileDialogModel::kMaxFileName);
}

TEST(FileDialogModelTest, SaveDialogsNeverSelectSeveralFiles) {
    FileDialogOptions options;
    // Both dialogs get the same flags, so the different answers below come from the open setting
    // alone: a save ignores the request for several files, an open the question about replacing.
    options.flags = 0x280206;
    options.open = false;
    CFileDialogModel save(options);
    EXPECT_FALSE(save.AllowsMultipleSelection());
    EXPECT_TRUE(save.AsksBeforeOverwrite());
    options.open = true;
    CFileDialogModel open(options);
    EXPECT_TRUE(open.AllowsMultipleSelection());
    EXPECT_FALSE(open.AsksBeforeOverwrite());
}

// A save writes the name given with ".zxp" added when it has no extension, and asks before
// replacing exactly that file, whichever name was typed.
TEST(FileDialogModelTest, ASaveAsksAboutTheFileItWillReallyWrite) {
    test_support::ScopedTempDir folder;
    // A folder with a dot in its name, to catch a search for the extension that looks at the whole
    // path and not just its last part.
    std::filesystem::create_directory(folder.Join("dir.d"));
    for (const char* present : {"plant.zxp", "old.zxp", "old", "cell.ZXP", "dir.d/x.zxp", "typed"})
        std::ofstream(folder.Join(present)) << "kept";
    // A link whose target is missing still takes the name: writing there goes through it.
    std::filesystem::create_symlink(folder.Join("nowhere"), folder.Join("dangling.zxp"));
    FileDialogOptions options;
    options.open = false;
    options.defaultExtension = "zxp";
    options.flags = OFN_OVERWRITEPROMPT;
    const CFileDialogModel save(options);
    struct Row {
        const char* typed;
        const char* written;
        bool asks;
    };
    for (const Row& row : {
             Row{"x", "x.zxp", false},
             Row{"x.zxp", "x.zxp", false},
             Row{"plant", "plant.zxp", true},  // only the name with the extension exists
             Row{"plant.zxp", "plant.zxp", true},
             Row{"old", "old.zxp", true},
             Row{"typed", "typed.zxp", false},  // the name as typed exists, the file written does not
             Row{"cell.ZXP", "cell.ZXP", true},
             Row{"x.ZXP", "x.ZXP", false},
             Row{"dir.d/x", "dir.d/x.zxp", true},  // a dot in a folder's name is no extension
             Row{"dir.d/y", "dir.d/y.zxp", false},
             Row{"dir.d/", "dir.d/", true},  // a folder: no name to give an extension
             Row{"../x.zxp", "../x.zxp", false},
             Row{"../y", "../y.zxp", false},  // the dots of the way there are not the name's
             Row{"dangling", "dangling.zxp", true},
         }) {
        SCOPED_TRACE(row.typed);
        // The path is compared as typed, with no tidying of "../", and the question depends on the
        // path to be written. For "typed" the file of that name exists, but "typed.zxp" is what
        // gets written and is free, so nothing is asked.
        EXPECT_EQ(save.ResolveSaveTarget(folder.Join(row.typed)), (SaveTarget{folder.Join(row.written), row.asks}));
    }
    // Without the overwrite flag nothing is asked; an open dialog never adds an extension.
    options.flags = 0;
    // The file plant.zxp does exist, so the false here can only come from the missing flag. The
    // extension is added all the same, as that does not depend on the flags.
    EXPECT_EQ(CFileDialogModel(options).ResolveSaveTarget(folder.Join("plant")),
              (SaveTarget{folder.Join("plant.zxp"), false}));
    options.open = true;
    EXPECT_EQ(CFileDialogModel(options).ResolveSaveTarget(folder.Join("plant")).path, folder.Join("plant"));

    // Only the last part of the path appears in the question, not the folder it is in.
    EXPECT_EQ(CFileDialogModel::ReplaceQuestion(folder.Join("plant.zxp")),
              "plant.zxp\nThis file already exists, do you want to overwrite it?");
    // The question's own line break stays; a name's is shown.
    EXPECT_EQ(CFileDialogModel::ReplaceQuestion(folder.Join("z\nOK\xE2\x80\x8F.zxp")),
              "z\\x0AOK\\u200F.zxp\nThis file already exists, do you want to overwrite it?");
    CFileDialogModel again(options);
    // A full path is split again into the folder to start in and the name to offer, so the dialog
    // can come back with the user's earlier choice filled in.
    again.ProposeAgain(folder.Join("dir.d/x.zxp"));
    EXPECT_EQ(again.GetInitialDir(), folder.Join("dir.d"));
    EXPECT_EQ(again.GetFileName(), "x.zxp");
}

TEST(FileDialogModelTest, ANamedFilterOffersTheKindUnderItsNameAndMakesItsExtensionTheDefault) {
    FileDialogOptions options;
    CFileDialogModel dialog(options);
    // The extension is given without its dot. Unlike the extension lists above, this leaves a
    // single row with the caller's own description, and the mask still matches either case.
    dialog.SetNamedFilter("Job Files", "zjb");
    EXPECT_EQ(dialog.GetWildcard(), "Job Files (*.zjb)|*.[zZ][jJ][bB]");
    EXPECT_EQ(dialog.GetDefaultExtension(), "zjb");
}

}  // namespace
