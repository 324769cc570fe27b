// Clipboard formats, transfer blocks, pastes with their containment rules, the delayed-render
// data source and the conversion of job-document entries.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/node_class_registry.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "foundation/scrambler.h"
#include "platform/archive.h"
#include "schedule_test_helpers.h"

using namespace schedule_test;
using celltree_test::AddChild;

namespace {

// Fixture for the tests that need registered formats and an open document. The formats test below
// is a plain TEST instead, because it has to see a set of formats before registration.
class ClipboardTest : public ScheduleTest {
protected:
    // Registration comes first because GetFormat gives 0 until it has run, and a paste under
    // format 0 is refused. The new document supplies the root that Root() hands out.
    ClipboardTest() {
        GetCellClipboardFormats().RegisterFormats();
        m_Doc.OnNewDocument();
    }
    uint32_t Format(int type) const { return GetCellClipboardFormats().GetFormat(type); }
    // Dereferences without a check, which holds because the constructor has already opened a new
    // document.
    CRootNode& Root() { return *m_Doc.GetRootNode(); }

    // Its tree owns the nodes the tests add under Root(), so the raw pointers they keep are good
    // only while the node stays in the tree.
    CCellDoc m_Doc;
};

// Works on its own CCellClipboardFormats object, so registrations made by other tests cannot hide
// the zero state.
TEST(ClipboardFormatsTest, FormatsAreZeroUntilRegisteredThenWalkedInTableOrder) {
    CCellClipboardFormats formats;
    // The range goes one step beyond both ends: types 1 to 16 get formats later, while 0 and 17
    // lie outside the table.
    for (int type = 0; type <= 17; ++type)
        EXPECT_EQ(formats.GetFormat(type), 0u) << type;
    EXPECT_EQ(formats.GetShopFormat(), 0u);
    EXPECT_EQ(formats.GetNodeType(0), 0);

    ASSERT_TRUE(formats.RegisterFormats());
    const std::vector<std::string> expected = {
        "ZCellRootV100",         "ZCellBuildingV100", "ZCellCellV100",     "ZCellMachineV100",
        "ZCellStatusV100",       "ZCellProtHeadV100", "ZCellProtocolV100", "ZCellScheduleV100",
        "ZCellScheduleFileV100", "ZCellFolderV100",   "ZCellFileV100",     "ZLiveFolderV100",
        "ZLiveFileV100",         "ZZipFolderV100",    "ZZipFileV100",      "ZUrlV100"};
    std::vector<std::string> walked;
    // The position is a cursor passed by reference: each GetNextFormat returns one format and
    // moves on, and 0 means the end. That is why the first position is 1 and not 0.
    int pos = formats.GetStartPosition();
    EXPECT_EQ(pos, 1);
    while (pos != 0)
        walked.push_back(GetClipboardFormatName(formats.GetNextFormat(pos)));
    EXPECT_EQ(walked, expected);
    // A position past the sixteenth entry gives format 0 and is itself set to 0, so a loop that
    // tests the position still ends.
    pos = 17;
    EXPECT_EQ(formats.GetNextFormat(pos), 0u);
    EXPECT_EQ(pos, 0);

    // Ties type constants to names. The loop over 1 to 16 further down checks only that the two
    // lookups undo each other, and would still pass if two names were swapped.
    EXPECT_EQ(GetClipboardFormatName(formats.GetFormat(CELLNODE_STATUS)), "ZCellStatusV100");
    EXPECT_EQ(GetClipboardFormatName(formats.GetFormat(CELLNODE_LIVEFOLDER)), "ZLiveFolderV100");
    EXPECT_EQ(GetClipboardFormatName(formats.GetShopFormat()), "ZShopV100");
    // The shop format is registered but belongs to no node type, so code that looks up a type must
    // be ready for 0 even with a valid format id.
    EXPECT_EQ(formats.GetNodeType(formats.GetShopFormat()), 0);
    for (int type = 1; type <= 16; ++type)
        EXPECT_EQ(formats.GetNodeType(formats.GetFormat(type)), type) << type;
    EXPECT_EQ(formats.GetFormat(17), 0u);
    // Registering a known name again returns the id it already has; an empty name gets 0.
    EXPECT_EQ(RegisterClipboardFormatName("ZCellFileV100"), formats.GetFormat(CELLNODE_FILE));
    EXPECT_EQ(RegisterClipboardFormatName(""), 0u);
}

// Pins the byte layout of a block, so a change to the writer shows up here even when the reader
// was changed to match.
TEST_F(ClipboardTest, BlockOfOneFileIsByteExact) {
    // Declared before the nodes, so that it is in force for the wrapper built here as well as for
    // the temporary root inside MakeClipboardBlock. With fresh GUIDs the expected bytes could not
    // be written down.
    FixedGuids guids;
    CFolderNode folder;
    CFileNode* file = AddChild<CFileNode>(folder, "part");
    file->SetPath("/nc/part.nc");
    CRootNode wrapper;  // what the block's temporary root looks like with fixed GUIDs

    Bytes b;
    b.U32(1).U32(1);
    BaseRecord(b, wrapper);
    // The 16-bit 1 is the child count of the wrapper root, since a block carries exactly one node.
    // The class name follows so that the loader knows which node to build.
    b.U16(1).NewClass("CFileNode");
    b.U32(1).U32(1).Str("/nc/part.nc");
    BaseRecord(b, *file);
    EXPECT_EQ(MakeClipboardBlock(file), b.data);
    // The document's own method must give the same bytes as the free function, so a block from
    // either can be pasted the same way.
    EXPECT_EQ(m_Doc.SaveNodeToGlobalMemory(file), b.data);
    EXPECT_EQ(file->GetParent(), &folder) << "the node stays where it is";
}

// Every kind of this layer (machines, commands and protocols in the engine's tests): built, copied into a block, read
// back, and copied again to the same bytes.
TEST_F(ClipboardTest, EveryKindRoundTripsThroughABlock) {
    // Each block gets a new temporary root, so without fixed GUIDs the first and second block of
    // one node would differ in the wrapper alone.
    FixedGuids guids;
    using Make = std::function<std::unique_ptr<CCellNodeBase>()>;
    // The table holds functions instead of nodes because an initializer list copies its elements,
    // and a unique_ptr cannot be copied.
    const std::vector<std::pair<int, Make>> kinds = {
        {CELLNODE_BUILDING, [] { return std::make_unique<CBuildingNode>(); }},
        {CELLNODE_CELL,
         [] {
             auto cell = std::make_unique<CCellNode>();
             AddChild<CFileNode>(*cell, "inside")->SetPath("/nc/in.nc");
             return cell;
         }},
        {CELLNODE_STATUS, [] { return std::make_unique<CStatusNode>(); }},
        {CELLNODE_FOLDER,
         [] {
             auto folder = std::make_unique<CFolderNode>();
             AddChild<CFolderNode>(*folder, "sub");
             AddChild<CUrlNode>(*folder, "web")->SetPath("http://x");
             return folder;
         }},
        {CELLNODE_FILE, [] { return std::make_unique<CFileNode>(); }},
        {CELLNODE_URL, [] { return std::make_unique<CUrlNode>(); }},
        {CELLNODE_SCHEDULE,
         [] {
             // Sets path, name and a child, but no password: a block leaves that out, as
             // ScheduleBlockLeavesThePasswordOut shows.
             auto schedule = std::make_unique<CScheduleNode>();
             schedule->SetDatabaseFile("/srv/db");
             schedule->SetScheduleName("Night");
             schedule->AddTail(MakeScheduleFile("Send", "/nc/a.nc", 3, 1));
             return schedule;
         }},
        {CELLNODE_SCHEDULE_FILE, [] { return MakeScheduleFile("Send", "/nc/b.nc", 2); }},
    };
    for (const auto& [type, make] : kinds) {
        std::unique_ptr<CCellNodeBase> node = make();
        // Name and icon number are derived from the type, so the values read back cannot be
        // defaults or leftovers of the round before.
        node->SetName("kind " + std::to_string(type));
        node->SetIconNumber(type);
        const std::vector<uint8_t> block = MakeClipboardBlock(node.get());
        std::string error;
        std::unique_ptr<CCellNodeBase> back = ReadClipboardBlock(block, type, &error);
        ASSERT_NE(back, nullptr) << type << ": " << error;
        EXPECT_EQ(back->GetNodeType(), type);
        EXPECT_EQ(back->GetName(), node->GetName());
        EXPECT_EQ(back->GetIconNumber(), type);
        // The node has been taken out of the block's temporary root; the caller owns it and it has
        // no parent until it is inserted.
        EXPECT_EQ(back->GetParent(), nullptr);
        // Comparing whole blocks also covers the fields that have no check of their own above.
        EXPECT_EQ(MakeClipboardBlock(back.get()), block) << type;
    }
    // A root has a format but no place to go: its block is never read back as a node.
    CRootNode root;
    // A fresh string, so that a non-empty text afterwards can come only from this refusal.
    std::string error;
    EXPECT_EQ(ReadClipboardBlock(MakeClipboardBlock(&root), 0, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The default mode of PasteClipboardBlock is a copy: the block is read into new nodes, put under
// the target and attached to the document, and the source is not touched.
TEST_F(ClipboardTest, PasteInsertsACopyUnderANodeThatAcceptsIt) {
    CFolderNode* folder = AddChild<CFolderNode>(Root(), "folder");
    CFileNode* file = AddChild<CFileNode>(*folder, "a");
    file->SetPath("/nc/a.nc");
    // Called once the file is inside the folder, so that the one call covers the whole subtree.
    m_Doc.AttachNodes(folder);
    CCellNode* cell = AddChild<CCellNode>(Root(), "cell");
    m_Doc.AttachNodes(cell);
    // Building the tree may have set the flag; clearing it here means that the modified state
    // checked below comes from the paste.
    m_Doc.SetModifiedFlag(false);

    PasteResult pasted = PasteClipboardBlock(m_Doc, cell, nullptr, Format(CELLNODE_FOLDER), MakeClipboardBlock(folder));
    ASSERT_NE(pasted.node, nullptr) << pasted.error;
    EXPECT_EQ(pasted.node->GetParent(), cell);
    EXPECT_EQ(pasted.node->GetDocument(), &m_Doc);
    EXPECT_NE(pasted.node, folder);
    EXPECT_TRUE(m_Doc.IsModified());
    NodePosition pos = pasted.node->GetHeadPosition();
    auto* copied = dynamic_cast<CFileNode*>(pasted.node->GetNext(pos));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetPath(), "/nc/a.nc");
    // Checks the nested file too, because attaching only the top pasted node would leave its
    // children without a document.
    EXPECT_EQ(copied->GetDocument(), &m_Doc);
    EXPECT_EQ(folder->GetParent(), &Root()) << "a copy leaves its source";
}

// After each of the first three refusals the root must still be empty: the checks come before the
// insertion, so there is nothing to undo.
TEST_F(ClipboardTest, PasteIsRefusedWhereContainmentForbidsIt) {
    CUrlNode url;
    url.SetPath("http://x");
    PasteResult refused = PasteClipboardBlock(m_Doc, &Root(), nullptr, Format(CELLNODE_URL), MakeClipboardBlock(&url));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_TRUE(Root().IsEmpty());

    // A forged folder with a building inside is refused as a whole.
    CFolderNode forged;
    // AddChild applies no containment rule, which is how a tree that breaks the rules gets into a
    // block here. The paste therefore has to check the nodes below the top one as well.
    AddChild<CBuildingNode>(forged, "hidden");
    refused = PasteClipboardBlock(m_Doc, &Root(), nullptr, Format(CELLNODE_FOLDER), MakeClipboardBlock(&forged));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_TRUE(Root().IsEmpty());

    // A block whose node is not the kind its format names.
    CFileNode file;
    // The format id and the block are separate arguments and can disagree. Taking the id at its
    // word would insert a file as though it were a folder.
    refused = PasteClipboardBlock(m_Doc, &Root(), nullptr, Format(CELLNODE_FOLDER), MakeClipboardBlock(&file));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_TRUE(Root().IsEmpty());

    // The shop floor's format and unknown ids are no node formats.
    for (uint32_t id : {GetCellClipboardFormats().GetShopFormat(), 0u, 7u}) {
        // The shop format is registered yet maps to node type 0, so it is not enough for a paste
        // to know that an id is registered.
        refused = PasteClipboardBlock(m_Doc, &Root(), nullptr, id, MakeClipboardBlock(&file));
        EXPECT_EQ(refused.node, nullptr) << id;
    }
}

TEST_F(ClipboardTest, DamagedForeignOrOversizedBlocksAreRefused) {
    CFolderNode folder;
    AddChild<CFileNode>(folder, "f")->SetPath("/x");
    const std::vector<uint8_t> block = MakeClipboardBlock(&folder);
    std::string error;
    // Tries each proper prefix, from the empty block to one byte short, so the cut falls inside
    // and between all fields. None may give a half-read node.
    for (size_t cut = 0; cut < block.size(); ++cut) {
        std::vector<uint8_t> part(block.begin(), block.begin() + static_cast<long>(cut));
        EXPECT_EQ(ReadClipboardBlock(part, 0, &error), nullptr) << cut;
    }
    std::vector<uint8_t> trailing = block;
    // With one byte too many the node itself still reads completely; the refusal depends on
    // checking that the block ends where the tree ends.
    trailing.push_back(0);
    EXPECT_EQ(ReadClipboardBlock(trailing, 0, &error), nullptr);

    // A root record holding two nodes is a document, not a block.
    CRootNode two;
    AddChild<CFileNode>(two, "a");
    AddChild<CFileNode>(two, "b");
    // The root record can be read, and it is the number of children that fails, which the error
    // text confirms. A root with no child is refused as well.
    EXPECT_EQ(ReadClipboardBlock(StoreNodeTree(two), 0, &error), nullptr);
    EXPECT_NE(error.find("exactly one"), std::string::npos);
    CRootNode none;
    EXPECT_EQ(ReadClipboardBlock(StoreNodeTree(none), 0, &error), nullptr);

    // As a 32-bit number the first four bytes read 0x41414141, where a block begins with 1.
    std::vector<uint8_t> text(200, 'A');
    EXPECT_EQ(ReadClipboardBlock(text, 0, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The password is dropped in clipboard blocks only. Storing the document goes through
// StoreNodeTree, which keeps it, so the two paths must not be merged without keeping this
// difference.
TEST_F(ClipboardTest, ScheduleBlockLeavesThePasswordOut) {
    CScheduleNode schedule;
    schedule.SetPassword("db-secret");
    schedule.SetScheduleName("Night");
    const std::vector<uint8_t> block = MakeClipboardBlock(&schedule);
    std::unique_ptr<CCellNodeBase> back = ReadClipboardBlock(block, CELLNODE_SCHEDULE, nullptr);
    auto* pasted = dynamic_cast<CScheduleNode*>(back.get());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetPassword(), "");
    EXPECT_EQ(pasted->GetScheduleName(), "Night");
    // Leaving the password out of the block must not clear it in the node that was copied.
    EXPECT_EQ(schedule.GetPassword(), "db-secret");
    // The document itself still keeps it.
    CRootNode root;
    root.AddTail(ReadClipboardBlock(block, CELLNODE_SCHEDULE, nullptr));
    // The node came out of a block without its password, so it is set again before the tree is
    // stored.
    dynamic_cast<CScheduleNode*>(root.GetAt(root.GetHeadPosition()))->SetPassword("db-secret");
    // The bytes are a temporary that ends with this statement, while the archive is read in the
    // next one, so the archive needs its own copy.
    auto ar = platform::Archive::ForLoadingCopy(StoreNodeTree(root), CellNodeClassRegistry());
    auto loaded = LoadNodeTree(ar);
    EXPECT_EQ(dynamic_cast<CScheduleNode*>(loaded->GetAt(loaded->GetHeadPosition()))->GetPassword(), "db-secret");
}

// SetNode only remembers the node and its format; the bytes are made in OnRenderData. A later
// change to the node therefore reaches the drop.
TEST_F(ClipboardTest, DataSourceRendersTheNodeAsItIsWhenAsked) {
    CFolderNode* folder = AddChild<CFolderNode>(Root(), "before");
    m_Doc.AttachNodes(folder);
    CCellOleDataSource source;
    source.SetNode(&m_Doc, folder);
    EXPECT_EQ(source.GetOfferedFormat(), Format(CELLNODE_FOLDER));
    folder->SetName("after");  // changed between the drag's start and the drop
    std::vector<uint8_t> medium;
    ASSERT_TRUE(source.OnRenderData(Format(CELLNODE_FOLDER), medium));
    EXPECT_EQ(ReadClipboardBlock(medium, CELLNODE_FOLDER, nullptr)->GetName(), "after");
    // The same node is refused under a format other than the one offered.
    EXPECT_FALSE(source.OnRenderData(Format(CELLNODE_FILE), medium));

    // A node that went away renders nothing; a source told null forgets its node.
    m_Doc.UpdateNode(folder, HINT_NODE_DELETED, nullptr);
    EXPECT_FALSE(source.OnRenderData(Format(CELLNODE_FOLDER), medium));
    CFileNode* file = AddChild<CFileNode>(Root(), "f");
    source.SetNode(&m_Doc, file);
    // A null document is enough to clear the source, even though a node is passed with it.
    source.SetNode(nullptr, file);
    EXPECT_EQ(source.GetOfferedFormat(), 0u);
    EXPECT_FALSE(source.OnRenderData(Format(CELLNODE_FILE), medium));
}

// A move inserts a copy read from the block and then removes the source through the document, so
// that the selection and other holders of the node are told.
TEST_F(ClipboardTest, PasteMoveRemovesTheSourceThroughTheDocument) {
    CFolderNode* from = AddChild<CFolderNode>(Root(), "from");
    CFolderNode* to = AddChild<CFolderNode>(Root(), "to");
    CFileNode* file = AddChild<CFileNode>(*from, "f");
    m_Doc.AttachNodes(&Root());
    // Selecting the file that is about to go shows what becomes of a selection on a removed node:
    // it moves up to the old parent.
    m_Doc.SetSelectedNode(file);

    // The block holds only a copy of the data, so the source has to be named separately, here by a
    // handle, for the move to know what to remove.
    PasteResult moved = PasteClipboardBlock(m_Doc, to, nullptr, Format(CELLNODE_FILE), MakeClipboardBlock(file),
                                            PasteMode::Move, NodeHandle::Of(file));
    ASSERT_NE(moved.node, nullptr) << moved.error;
    EXPECT_TRUE(from->IsEmpty());
    EXPECT_EQ(moved.node->GetParent(), to);
    EXPECT_EQ(m_Doc.GetSelectedNode(), from) << "the document let go of the moved node";

    // Into its own subtree: refused before anything changes.
    PasteResult refused = PasteClipboardBlock(m_Doc, to, nullptr, Format(CELLNODE_FOLDER), MakeClipboardBlock(to),
                                              PasteMode::Move, NodeHandle::Of(to));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_EQ(to->GetChildCount(), 1u);
}

// If the copy went into inner and outer were then removed, the copy would disappear together with
// its source. The target's ancestors must be checked before anything is inserted.
TEST_F(ClipboardTest, PasteMoveIntoItsOwnDescendantIsRefusedAndChangesNothing) {
    CFolderNode* outer = AddChild<CFolderNode>(Root(), "outer");
    CFolderNode* inner = AddChild<CFolderNode>(*outer, "inner");
    CFileNode* file = AddChild<CFileNode>(*inner, "f");
    m_Doc.AttachNodes(&Root());
    m_Doc.SetModifiedFlag(false);

    PasteResult refused = PasteClipboardBlock(m_Doc, inner, nullptr, Format(CELLNODE_FOLDER), MakeClipboardBlock(outer),
                                              PasteMode::Move, NodeHandle::Of(outer));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(outer->GetParent(), &Root());
    EXPECT_EQ(Root().GetChildCount(), 1u);
    EXPECT_EQ(inner->GetParent(), outer);
    ASSERT_EQ(inner->GetChildCount(), 1u);
    NodePosition pos = inner->GetHeadPosition();
    // Compares pointers, so the original file must still be there and not an equal copy of it.
    EXPECT_EQ(inner->GetNext(pos), file);
    EXPECT_FALSE(m_Doc.IsModified());
}

// A job tree held in memory. The kind alone decides the two questions the converter can ask, and
// Other answers no to both.
class JobEntry : public IJobTreeNode {
public:
    enum class Kind { File, Folder, Other };
    JobEntry(Kind kind, std::string name, std::string path = {})
        : m_Kind(kind), m_Name(std::move(name)), m_Path(std::move(path)) {}
    // Returns the new child so that deeper levels can be built. Children live on the heap, so the
    // reference stays valid when the vector grows.
    JobEntry& Add(Kind kind, std::string name, std::string path = {}) {
        m_Children.push_back(std::make_unique<JobEntry>(kind, std::move(name), std::move(path)));
        return *m_Children.back();
    }
    bool IsJobFile() const override { return m_Kind == Kind::File; }
    bool IsJobFolder() const override { return m_Kind == Kind::Folder; }
    std::string GetName() const override { return m_Name; }
    std::string GetPath() const override { return m_Path; }
    std::size_t GetChildCount() const override { return m_Children.size(); }
    // An index out of range throws instead of giving null, so a converter that counts wrongly
    // fails the test.
    const IJobTreeNode* GetChild(std::size_t index) const override { return m_Children.at(index).get(); }

private:
    Kind m_Kind;
    std::string m_Name;
    std::string m_Path;
    std::vector<std::unique_ptr<JobEntry>> m_Children;
};

TEST(ConvertJobNodeTest, FoldersAndFilesBecomeCellNodesInOrder) {
    JobEntry job(JobEntry::Kind::Folder, "Job 7");
    job.Add(JobEntry::Kind::File, "Op 10", "/nc/op10.nc");
    // Neither file nor folder, so it is passed over: four job children become three nodes, with
    // their order kept.
    job.Add(JobEntry::Kind::Other, "note");
    job.Add(JobEntry::Kind::File, "Op 20", "/nc/op20.nc");
    job.Add(JobEntry::Kind::Folder, "empty");

    std::unique_ptr<CCellNodeBase> converted = ConvertJobNode(&job);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetNodeType(), CELLNODE_FOLDER);
    EXPECT_EQ(converted->GetName(), "Job 7");
    std::vector<std::string> seen;
    NodePosition pos = converted->GetHeadPosition();
    CCellNodeBase* last = nullptr;
    while (pos) {
        last = converted->GetNext(pos);
        auto* file = dynamic_cast<CFileNode*>(last);
        // Joins name and path, as in "Op 10|/nc/op10.nc", so that one comparison covers order,
        // kind and content.
        seen.push_back(last->GetName() + "|" + (file != nullptr ? file->GetPath() : std::string("folder")));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Op 10|/nc/op10.nc", "Op 20|/nc/op20.nc", "empty|folder"}));
    EXPECT_TRUE(last->IsEmpty());
    EXPECT_EQ(ConvertJobNode(nullptr), nullptr);
    // An entry that cannot be converted gives null at the top as well, just as a null job does.
    JobEntry other(JobEntry::Kind::Other, "x");
    EXPECT_EQ(ConvertJobNode(&other), nullptr);
    EXPECT_EQ(job.GetChildCount(), 4u) << "the job tree is not changed";
}

}  // namespace
