// Job node records: golden bytes, the job file, the clipboard block, version rules, refused input
// and the folder operations.

#include "jobs/job_nodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "celltree/celltree_test_helpers.h"
#include "foundation/settings.h"
#include "jobs/job_tree_helpers.h"
#include "jobs/jobs_tree_bytes.h"
#include "platform/archive.h"
#include "platform/user_exception.h"

namespace {

using jobs_test::Names;

using Cause = platform::ArchiveException::Cause;

// Pins down the bytes that job nodes write and the input that reading accepts. Trees are stored,
// compared with byte lists built by hand, read back and stored again, so the writer and the reader
// cannot drift apart together unnoticed. Loading reports through shared state as well as through
// exceptions: a flag in the global settings tells that an older version was met, and the inherited
// ui record holds the messages. Tests that load repeatedly therefore reset both between passes.
// The folder tests follow who owns a node when it is added, refused, copied or removed.
class JobNodesTest : public celltree_test::CellTreeTest {};

using celltree_test::Bytes;

using jobs_test::AddJobNode;

// The folder owns the new file; the returned pointer only gives access to it and is good as long
// as the node exists.
CChildNode* AddFile(CParentNode& folder, const std::string& name, const std::string& path) {
    CChildNode* file = AddJobNode<CChildNode>(folder, name);
    file->SetPath(path);
    return file;
}

// Jobs / A (C:\nc\a.nc), Sub
std::unique_ptr<CParentNode> MakeJobsTree() {
    auto root = std::make_unique<CParentNode>();
    root->SetName("Jobs");
    AddFile(*root, "A", "C:\\nc\\a.nc");
    AddJobNode<CParentNode>(*root, "Sub");
    return root;
}

using jobs_test::JobsTreeBytes;

TEST_F(JobNodesTest, EmptyDocumentIsTwentyThreeBytes) {
    CParentNode root;
    const std::vector<uint8_t> bytes = StoreJobDocument(root);
    EXPECT_EQ(bytes, Bytes().U32(1).U16(0).U32(1).Str("Untitled").U32(1).data);
    // The sum is 4 for the document version, 2 for the child count, 4 for the name version, 1 + 8
    // for the name and 4 for the folder version.
    EXPECT_EQ(bytes.size(), 23u);
    std::unique_ptr<CParentNode> again = LoadJobDocument(bytes);
    EXPECT_EQ(again->GetName(), "Untitled");
    EXPECT_EQ(again->GetChildCount(), 0u);
    // Reading the present version must leave the flag alone, otherwise every opened file would be
    // taken for a converted one.
    EXPECT_FALSE(theGlobal.IsFileConverted());
}

TEST_F(JobNodesTest, DocumentRecordsAreByteExactAndReadBack) {
    std::unique_ptr<CParentNode> root = MakeJobsTree();
    ASSERT_EQ(StoreJobDocument(*root), JobsTreeBytes());

    std::unique_ptr<CParentNode> again = LoadJobDocument(JobsTreeBytes());
    EXPECT_EQ(again->GetName(), "Jobs");
    EXPECT_EQ(Names(*again), (std::vector<std::string>{"A", "Sub"}));
    CChildNode* a = AsJobFile(again->GetChildren().front().get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetPathText(), "C:\\nc\\a.nc");
    // The file holds no link from a child to its folder, so reading has to set the parent as it
    // attaches the children.
    for (const auto& child : again->GetChildren())
        EXPECT_EQ(child->GetParent(), again.get());
    EXPECT_EQ(StoreJobDocument(*again), JobsTreeBytes());
}

TEST_F(JobNodesTest, ASecondEntryOfAClassIsTaggedWithItsIndex) {
    // The root is written without a class tag and takes no index, so the numbering begins with its
    // first child. The class tag of a later entry is 0x8000 with the index of the class, not that
    // of an earlier entry.
    CParentNode root;
    AddFile(root, "A", "a");
    AddFile(root, "B", "b");
    // CChildNode is class 1, the first entry object 2: the second entry is tagged 0x8001.
    const std::vector<uint8_t> expected = Bytes()
                                              .U32(1)
                                              .U16(2)
                                              .NewClass("CChildNode")
                                              .U32(1)
                                              .Str("A")
                                              .U32(1)
                                              .Str("a")
                                              .U16(0x8001)
                                              .U32(1)
                                              .Str("B")
                                              .U32(1)
                                              .Str("b")
                                              .U32(1)
                                              .Str("Untitled")
                                              .U32(1)
                                              .data;
    EXPECT_EQ(StoreJobDocument(root), expected);
}

// Records of single nodes, written with their tag as the only element of an object list.
TEST_F(JobNodesTest, EachRecordIsByteExact) {
    // Writing through the object pointer puts the class tag before the record, which is what lets
    // the reader further down create the right class by itself.
    auto store = [](platform::ArchiveObject& object) {
        auto ar = platform::Archive::ForStoring();
        ar.WriteObject(&object);
        return ar.TakeBuffer();
    };
    CNode node;
    node.SetName("n");
    CChildNode child;
    child.SetName("c");
    child.SetPath("p");
    CParentNode parent;
    parent.SetName("f");
    CNodeBase nodeBase;
    nodeBase.SetName("nb");
    CChildNodeBase childBase;
    childBase.SetName("cb");
    childBase.SetPath("pb");
    CParentNodeBase parentBase;
    parentBase.SetName("fb");
    struct Case {
        platform::ArchiveObject* object;
        std::vector<uint8_t> expected;
    };
    // The two families order their fields differently: CChildNode writes its name before its path
    // and CChildNodeBase the path first, while CParentNode writes its children before its name and
    // CParentNodeBase after it. A field moved in one family must not be moved in the other.
    const Case cases[] = {
        {&node, Bytes().NewClass("CNode").U32(1).Str("n").data},
        {&child, Bytes().NewClass("CChildNode").U32(1).Str("c").U32(1).Str("p").data},
        {&parent, Bytes().NewClass("CParentNode").U16(0).U32(1).Str("f").U32(1).data},
        {&nodeBase, Bytes().NewClass("CNodeBase").U32(1).Str("nb").data},
        {&childBase, Bytes().NewClass("CChildNodeBase").U32(1).Str("pb").U32(1).Str("cb").data},
        {&parentBase, Bytes().NewClass("CParentNodeBase").U32(1).U32(1).Str("fb").U16(0).data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object->GetArchiveClassName()));
        const std::vector<uint8_t> bytes = store(*c.object);
        EXPECT_EQ(bytes, c.expected);
        auto ar = platform::Archive::ForLoading(bytes, JobNodeClassRegistry());
        std::unique_ptr<platform::ArchiveObject> again = ar.ReadOwnedObject<platform::ArchiveObject>();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(ar.IsAtEnd());
        // Storing the object again and comparing the bytes checks its class and all its fields at
        // once, without knowing the class here.
        EXPECT_EQ(store(*again), c.expected);
    }
}

TEST_F(JobNodesTest, ReadOnlyFamilyKeepsItsChildrenAndBlock) {
    CParentNodeBase folder;
    folder.SetName("F");
    auto file = std::make_unique<CChildNodeBase>();
    file->SetName("x");
    file->SetPath("x.nc");
    CChildNodeBase* raw = file.get();
    folder.AddChildTail(std::move(file));
    EXPECT_EQ(raw->GetParent(), &folder);

    // The block is a folder record named Untitled with this node as its one child, so a copied
    // node is read back through a folder.
    const std::vector<uint8_t> block = raw->CopyToGlobal();
    EXPECT_EQ(block, Bytes()
                         .U32(1)
                         .U32(1)
                         .Str("Untitled")
                         .U16(1)
                         .NewClass("CChildNodeBase")
                         .U32(1)
                         .Str("x.nc")
                         .U32(1)
                         .Str("x")
                         .data);
    // The folder around the copy serves only for writing, so the node must still point to its real
    // one.
    EXPECT_EQ(raw->GetParent(), &folder);

    CNodeBase other;
    // The copy takes over the name and the parent pointer but does not enter the parent's list of
    // children.
    other.CopyFrom(*raw);
    EXPECT_EQ(other.GetName(), "x");
    EXPECT_EQ(other.GetParent(), &folder);

    // The search goes by the node itself: a copy with the same name and the same parent is not a
    // child, so nothing is removed.
    EXPECT_EQ(folder.RemoveChild(&other), nullptr);
    // The returned pointer now owns the node, which keeps the plain pointer valid for the
    // comparison. The folder is empty after this, and the next call gives null.
    std::unique_ptr<CNodeBase> head = folder.RemoveHeadChild();
    EXPECT_EQ(head.get(), raw);
    EXPECT_EQ(folder.RemoveHeadChild(), nullptr);
}

TEST_F(JobNodesTest, ClipboardBlockWrapsTheNodeAndLeavesItInPlace) {
    std::unique_ptr<CParentNode> root = MakeJobsTree();
    CNode* a = root->GetChildren().front().get();
    // The block has the layout of a job document without the leading document version, with the
    // copied node as the only child of a folder named Untitled.
    const std::vector<uint8_t> block = a->CopyToGlobal();
    EXPECT_EQ(block, Bytes()
                         .U16(1)
                         .NewClass("CChildNode")
                         .U32(1)
                         .Str("A")
                         .U32(1)
                         .Str("C:\\nc\\a.nc")
                         .U32(1)
                         .Str("Untitled")
                         .U32(1)
                         .data);
    EXPECT_EQ(a->GetParent(), root.get());
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"A", "Sub"}));

    std::unique_ptr<CNode> pasted = ReadJobClipboardBlock(block);
    ASSERT_NE(pasted, nullptr);
    // The pasted node has been taken out of the folder it was read in, so the caller can add it to
    // a tree of its own.
    EXPECT_EQ(pasted->GetParent(), nullptr);
    EXPECT_TRUE(pasted->IsJobFile());
    EXPECT_EQ(pasted->GetPath(), "C:\\nc\\a.nc");

    // A whole folder travels with its subtree.
    std::unique_ptr<CNode> folder = ReadJobClipboardBlock(root->CopyToGlobal());
    ASSERT_TRUE(folder->IsJobFolder());
    EXPECT_EQ(Names(*AsJobFolder(folder.get())), (std::vector<std::string>{"A", "Sub"}));
}

// A node whose record cannot be written.
class FailingFile : public CChildNode {
public:
    // The normal record is written first and the error comes afterwards, so the copy fails midway
    // with the node already being written and not before it has started.
    void Serialize(platform::Archive& ar) override {
        CChildNode::Serialize(ar);
        throw std::runtime_error("disk gone");
    }
};

TEST_F(JobNodesTest, ACopyThatThrowsKeepsTheCallersNode) {
    CParentNode root;
    FailingFile* failing = AddJobNode<FailingFile>(root, "F");
    // A folder that wraps the node for writing must not delete it when the exception unwinds,
    // since the node still belongs to the root.
    EXPECT_THROW(failing->CopyToGlobal(), std::runtime_error);
    // Still alive (the sanitizer would report a use after free) and still in its folder.
    EXPECT_EQ(failing->GetName(), "F");
    EXPECT_EQ(failing->GetParent(), &root);
    EXPECT_EQ(root.FindChildPosition(failing).has_value(), true);
}

TEST_F(JobNodesTest, VersionRuleOfEveryVersionWord) {
    const std::vector<uint8_t> good = JobsTreeBytes();
    // Offsets of the version words: document, A's node block, A's record, Sub's node block,
    // Sub's record, the root's node block, the root's record.
    const size_t offsets[] = {0, 22, 28, 62, 70, 74, 83};
    // The offsets follow from the field sizes: the first record begins at 22, after 4 bytes of
    // version, 2 of child count and 16 of class tag, the last being three two-byte numbers and the
    // ten letters of CChildNode.
    for (size_t offset : offsets) {
        SCOPED_TRACE(offset);
        // Confirms that the offset really points at the low byte of a version 1, so a changed
        // layout fails here and not by altering some other field.
        ASSERT_EQ(good[offset], 1);
        ASSERT_EQ(good[offset + 1], 0);
        std::vector<uint8_t> newer = good;
        newer[offset] = 2;
        // One version word that is too new anywhere in the tree refuses the whole file, with a
        // single message.
        EXPECT_THROW(LoadJobDocument(newer), platform::UserException);
        EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{243}));

        std::vector<uint8_t> older = good;
        older[offset] = 0;
        // Cleared first, so that the flag found set afterwards was raised by this load.
        theGlobal.SetFileConverted(0);
        EXPECT_NO_THROW(LoadJobDocument(older));
        EXPECT_TRUE(theGlobal.IsFileConverted());
        theGlobal.SetFileConverted(0);
        // The check above expects exactly one message, so the list has to be empty again before
        // the next offset.
        ui.stringIds.clear();
    }
}

TEST_F(JobNodesTest, OtherRegisteredClassesAreRefusedInAJobTree) {
    // A folder holding a plain CNode, a read-only family node or a wrongly-spelled class.
    struct Case {
        const char* className;
        std::vector<uint8_t> record;
        Cause cause;
    };
    // Two causes are told apart. The first four classes are known to the reader but are not
    // allowed in a job folder; the last name is not known to it at all, so its record is not even
    // read.
    const Case cases[] = {
        {"CNode", Bytes().U32(1).Str("n").data, Cause::kWrongKind},
        {"CChildNodeBase", Bytes().U32(1).Str("p").U32(1).Str("n").data, Cause::kWrongKind},
        {"CParentNodeBase", Bytes().U32(1).U32(1).Str("n").U16(0).data, Cause::kWrongKind},
        {"CNodeBase", Bytes().U32(1).Str("n").data, Cause::kWrongKind},
        {"CCellNode", Bytes().U32(1).Str("n").data, Cause::kBadClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        Bytes document;
        // The document is put together around the foreign record: the version, a child count of 1
        // and the class tag come before it, the root's name record and folder version after it.
        document.U32(1).U16(1).NewClass(c.className);
        document.data.insert(document.data.end(), c.record.begin(), c.record.end());
        document.U32(1).Str("Jobs").U32(1);
        // The exception is caught by hand because its cause has to be compared, and a load that
        // returns is reported as a failure.
        try {
            LoadJobDocument(document.data);
            ADD_FAILURE() << "accepted";
        } catch (const platform::ArchiveException& e) {
            EXPECT_EQ(e.GetCause(), c.cause);
        }
        // The same node as a pasted block.
        Bytes block;
        // The same record without the document version in front, since a pasted block begins with
        // the child count.
        block.U16(1).NewClass(c.className);
        block.data.insert(block.data.end(), c.record.begin(), c.record.end());
        block.U32(1).Str("Untitled").U32(1);
        EXPECT_THROW(ReadJobClipboardBlock(block.data), platform::ArchiveException);
    }
}

TEST_F(JobNodesTest, DamagedInputIsRefusedCleanly) {
    const std::vector<uint8_t> good = JobsTreeBytes();
    // Every truncation.
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_THROW(LoadJobDocument(cut), platform::ArchiveException);
    }
    // A child count far beyond the data, a name length beyond the data, a wrong schema.
    std::vector<uint8_t> count = good;
    // With the low byte first this makes a count of 0xFFFE, or 65534 children, where the data
    // holds two.
    count[4] = 0xFE;
    count[5] = 0xFF;
    EXPECT_THROW(LoadJobDocument(count), platform::ArchiveException);
    std::vector<uint8_t> name = good;
    ASSERT_EQ(name[26], 1);
    // The length becomes 240, more than the 87 bytes of the whole file.
    name[26] = 0xF0;  // the length of "A"
    EXPECT_THROW(LoadJobDocument(name), platform::ArchiveException);
    std::vector<uint8_t> schema = good;
    // Bytes 6 and 7 mark a new class and the schema follows them, so this raises the schema of the
    // first class from 1 to 2.
    schema[8] = 2;
    EXPECT_THROW(LoadJobDocument(schema), platform::ArchiveException);
    // A block holding no node.
    EXPECT_THROW(ReadJobClipboardBlock(Bytes().U16(0).U32(1).Str("Untitled").U32(1).data), platform::ArchiveException);
}

TEST_F(JobNodesTest, FolderOperations) {
    CParentNode folder;
    CParentNode other;
    CChildNode* a = AddFile(folder, "A", "a");
    CChildNode* foreign = AddFile(other, "X", "x");

    auto b = std::make_unique<CChildNode>();
    b->SetName("B");
    // Unlike the insertion after a sibling further down, this call takes the node over by value,
    // so the caller keeps nothing.
    CParentNode::Position head = folder.AddChildHead(std::move(b));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"B", "A"}));

    // After a sibling of another folder: nothing changes and the caller keeps the node.
    std::unique_ptr<CNode> c = std::make_unique<CChildNode>();
    c->SetName("C");
    // The node is passed by reference so that ownership moves only on success: a refusal leaves
    // the pointer filled, and the insertion that works leaves it null.
    EXPECT_FALSE(folder.InsertChildAfterChild(foreign, c).has_value());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"B", "A"}));

    EXPECT_TRUE(folder.InsertChildAfterChild(folder.GetChildren().front().get(), c).has_value());
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(folder.GetChildren().back()->GetParent(), &folder);

    // Walking the positions.
    std::vector<std::string> walked;
    // The position is passed by reference and moved on by each step; after the last child it is
    // empty, which ends the loop.
    CParentNode::Position pos = folder.GetFirstChildPosition();
    while (pos)
        walked.push_back(folder.GetNextChild(pos)->GetName());
    EXPECT_EQ(walked, Names(folder));

    // Removing hands the node over without deleting it; a non-child is refused.
    EXPECT_EQ(folder.RemoveChild(foreign), nullptr);
    // The returned pointer keeps the node alive, so its address can still be compared and looked
    // up in the folder below.
    std::unique_ptr<CNode> removed = folder.RemoveChild(a);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"B", "C"}));
    EXPECT_FALSE(folder.FindChildPosition(a).has_value());
    // The nodes come back in a container that is a temporary here, so they are destroyed at the
    // end of this statement.
    EXPECT_EQ(folder.RemoveAllChildren().size(), 2u);
    EXPECT_EQ(folder.GetChildCount(), 0u);
    EXPECT_FALSE(folder.GetFirstChildPosition().has_value());
}

TEST_F(JobNodesTest, JobEntriesOfferTheirKindToTheCellTreeConversion) {
    std::unique_ptr<CParentNode> root = MakeJobsTree();
    // The conversion sees a job tree through this interface, so the calls go through it and not
    // through the folder class.
    const IJobTreeNode& entry = *root;
    EXPECT_TRUE(entry.IsJobFolder());
    EXPECT_FALSE(entry.IsJobFile());
    ASSERT_EQ(entry.GetChildCount(), 2u);
    EXPECT_TRUE(entry.GetChild(0)->IsJobFile());
    EXPECT_EQ(entry.GetChild(0)->GetPath(), "C:\\nc\\a.nc");
    EXPECT_TRUE(entry.GetChild(1)->IsJobFolder());
    // Two children have the indexes 0 and 1; an index past the end gives null and does not throw.
    EXPECT_EQ(entry.GetChild(2), nullptr);
    // A plain node is neither, so the conversion leaves it out.
    CNode plain;
    EXPECT_FALSE(plain.IsJobFile());
    EXPECT_FALSE(plain.IsJobFolder());
    EXPECT_EQ(ConvertJobNode(&plain), nullptr);
    EXPECT_NE(ConvertJobNode(root.get()), nullptr);
}

TEST_F(JobNodesTest, DeepAndWideTreesRoundTrip) {
    CParentNode root;
    // Each new folder becomes the parent of the next, so after 50 steps the files are added to the
    // innermost one.
    CParentNode* level = &root;
    for (int depth = 0; depth < 50; ++depth)
        level = AddJobNode<CParentNode>(*level, "d" + std::to_string(depth));
    // Enough entries for indexes beyond 0x7FFF (the escaped tag form).
    for (int i = 0; i < 16400; ++i)
        AddFile(*level, "f", "p");
    const std::vector<uint8_t> bytes = StoreJobDocument(root);
    std::unique_ptr<CParentNode> again = LoadJobDocument(bytes);
    // Equal bytes stand for equal trees here, which spares a walk through both of them.
    EXPECT_EQ(StoreJobDocument(*again), bytes);
}

// A job file of folders nested depth deep below the root.
std::vector<uint8_t> NestedFolders(int depth) {
    Bytes b;
    b.U32(1);
    // Children are written before the name of their folder, so the file opens all folders first
    // and closes them afterwards. For a depth of 2 that is count 1, the new class, count 1, the
    // tag 0x8001 and count 0, followed by three name records, the innermost folder's first and the
    // root's last.
    for (int i = 0; i < depth; ++i) {
        b.U16(1);
        if (i == 0)
            b.NewClass("CParentNode");
        else
            b.U16(0x8001);
    }
    b.U16(0);
    for (int i = 0; i <= depth; ++i)
        b.U32(1).Str("d").U32(1);
    return b.data;
}

// Close to the archive's nesting bound a tree still reads, stores and goes away on the stack;
// beyond it the file is refused.
TEST_F(JobNodesTest, NestingIsBounded) {
    const std::vector<uint8_t> deep = NestedFolders(990);
    std::unique_ptr<CParentNode> root = LoadJobDocument(deep);
    EXPECT_EQ(StoreJobDocument(*root), deep);
    try {
        // The input is well formed apart from its depth, so the refusal comes from the nesting
        // bound and is reported as bad data.
        LoadJobDocument(NestedFolders(5000));
        ADD_FAILURE() << "accepted";
    } catch (const platform::ArchiveException& e) {
        EXPECT_EQ(e.GetCause(), Cause::kBadData);
    }
}

}  // namespace
