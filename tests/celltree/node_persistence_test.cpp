// Stored node records: golden bytes, round trips, version rules and refused input.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "platform/archive.h"
#include "security/security_items.h"

using namespace celltree_test;

namespace {

using celltree_test::Load;

class NodePersistenceTest : public CellTreeTest {};

CSecuritySID SidOf(uint32_t word) {
    CSecuritySID::Words words{};
    words[0] = word;
    return CSecuritySID(words);
}

// Fills every stored field of a node with values derived from a seed.
void FillEverything(CCellNodeBase& node, int seed) {
    const std::string s = std::to_string(seed);
    node.SetName("name" + s);
    node.SetMemoText("memo " + s);
    for (int i = 2; i <= 4; ++i)
        node.SetTempStr(i, "ts" + std::to_string(i) + "-" + s);
    node.SetIconNumber(seed);
    for (int i = 1; i <= 4; ++i)
        node.SetTemp(i, seed * 10 + i);
    for (int i = 1; i <= 10; ++i)
        node.SetDwTemp(i, 0x80000000u + static_cast<uint32_t>(seed * 100 + i));
    for (int i = 1; i <= 5; ++i)
        node.SetStrTemp(i, "st" + std::to_string(i) + "-" + s);
    for (int i = 1; i <= 3; ++i) {
        CGuid guid;
        guid.GetGuid()->Data1 = static_cast<uint32_t>(seed * 7 + i);
        guid.GetGuid()->Data4[7] = static_cast<uint8_t>(i);
        node.SetGuidAt(i, guid);
    }
    node.GetAccessList().AddEntry(std::make_unique<CSecurityAD>(SidOf(static_cast<uint32_t>(seed)), 3));
}

void ExpectSameFields(const CCellNodeBase& a, const CCellNodeBase& b) {
    EXPECT_EQ(a.GetArchiveClassName(), b.GetArchiveClassName());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetIdentity(), b.GetIdentity());
    EXPECT_EQ(a.GetMemoText(), b.GetMemoText());
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(a.GetTempStr(i), b.GetTempStr(i));
    EXPECT_EQ(a.GetIconNumber(), b.GetIconNumber());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(a.GetTemp(i), b.GetTemp(i));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(a.GetDwTemp(i), b.GetDwTemp(i));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(a.GetStrTemp(i), b.GetStrTemp(i));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(a.GetGuidAt(i) == b.GetGuidAt(i));
    ASSERT_EQ(a.GetAccessList().GetEntryCount(), b.GetAccessList().GetEntryCount());
    auto ea = a.GetAccessList().CopyEntries();
    auto eb = b.GetAccessList().CopyEntries();
    for (size_t i = 0; i < ea.size(); ++i) {
        EXPECT_TRUE(ea[i]->GetSid().IsEqual(eb[i]->GetSid()));
        EXPECT_EQ(ea[i]->GetAccessLevel(), eb[i]->GetAccessLevel());
    }
    auto* la = dynamic_cast<const CCellChildNodeBase*>(&a);
    auto* lb = dynamic_cast<const CCellChildNodeBase*>(&b);
    ASSERT_EQ(la == nullptr, lb == nullptr);
    if (la != nullptr) {
        EXPECT_EQ(la->GetPath(), lb->GetPath());
    }
    ASSERT_EQ(a.IsEmpty(), b.IsEmpty());
    NodePosition pa = a.GetHeadPosition();
    NodePosition pb = b.GetHeadPosition();
    while (pa && pb) {
        const CCellNodeBase* ca = a.GetNext(pa);
        const CCellNodeBase* cb = b.GetNext(pb);
        EXPECT_EQ(cb->GetParent(), &b);
        ExpectSameFields(*ca, *cb);
    }
    EXPECT_EQ(static_cast<bool>(pa), static_cast<bool>(pb));
}

}  // namespace

TEST_F(NodePersistenceTest, SmallTreeHasTheGoldenBytes) {
    CRootNode root;
    Pin(root, "Plant", 1);
    CCellNode* cell = AddChild<CCellNode>(root, "Cell A");
    Pin(*cell, "Cell A", 2);
    cell->GetAccessList().AddEntry(std::make_unique<CSecurityAD>(SidOf(0x1234), 5));
    CFileNode* file = AddChild<CFileNode>(*cell, "f1");
    Pin(*file, "f1", 3);
    file->SetPath("/nc/part1.nc");
    CUrlNode* url = AddChild<CUrlNode>(*cell, "u");
    Pin(*url, "u", 4);
    url->SetPath("http://x");
    CFileNode* file2 = AddChild<CFileNode>(*cell, "f2");
    Pin(*file2, "f2", 5);

    Bytes entry;  // one access entry: class 3, object 4
    entry.U16(1).NewClass("CSecurityAD").U32(1).U32(5).U32(1).U32(0x1234);
    for (int i = 1; i < 16; ++i)
        entry.U32(0);
    Bytes empty;
    empty.U16(0);

    Bytes b;
    b.U32(1).U32(1);  // root record, parent record: the root is stored without a tag
    BaseRecord(b, root, empty.data);
    b.U16(1).NewClass("CCellNode");  // class 1, object 2
    b.U32(1).U32(1);
    BaseRecord(b, *cell, entry.data);
    b.U16(3).NewClass("CFileNode");  // class 5, object 6
    b.U32(1).U32(1).Str("/nc/part1.nc");
    BaseRecord(b, *file, empty.data);
    b.NewClass("CUrlNode");  // class 7, object 8
    b.U32(2).U32(1).U32(1).Str("http://x");
    BaseRecord(b, *url, empty.data);
    b.U16(0x8005);  // CFileNode seen before, object 9
    b.U32(1).U32(1).Str("");
    BaseRecord(b, *file2, empty.data);  // leaves store no list; the cell's and the root's lists end here

    EXPECT_EQ(StoreNodeTree(root), b.data);
    EXPECT_FALSE(theGlobal.IsFileConverted());
}

TEST_F(NodePersistenceTest, RoundTripKeepsEveryFieldOfEveryPlainKind) {
    CRootNode root;
    FillEverything(root, 1);
    auto* building = AddChild<CBuildingNode>(root, "b");
    FillEverything(*building, 2);
    auto* cell = AddChild<CCellNode>(*building, "c");
    FillEverything(*cell, 3);
    auto* status = AddChild<CStatusNode>(*cell, "s");
    FillEverything(*status, 4);
    auto* folder = AddChild<CFolderNode>(*cell, "f");
    FillEverything(*folder, 5);
    auto* file = AddChild<CFileNode>(*folder, "file");
    FillEverything(*file, 6);
    file->SetPath("/nc/a.nc");
    auto* url = AddChild<CUrlNode>(*folder, "url");
    FillEverything(*url, 7);
    url->SetPath("https://example.invalid/x");
    auto* deep = AddChild<CFolderNode>(*folder, "deep");
    FillEverything(*deep, 8);
    AddChild<CFileNode>(root, "top file");

    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    std::unique_ptr<CRootNode> loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    ExpectSameFields(root, *loaded);
    EXPECT_FALSE(theGlobal.IsFileConverted());
    // Storing the loaded tree gives the same bytes.
    EXPECT_EQ(StoreNodeTree(*loaded), bytes);
}

TEST_F(NodePersistenceTest, OlderBaseRecordsConvert) {
    // A base record of version 1 holds the name only.
    Bytes v1;
    v1.U32(1).U32(1).U32(1).Str("Old").U16(0);
    std::unique_ptr<CRootNode> root = Load(v1.data);
    EXPECT_EQ(root->GetName(), "Old");
    EXPECT_EQ(root->GetIdentity().substr(0, 3), "CLL");
    EXPECT_EQ(root->GetIdentity().size(), 41u);
    EXPECT_EQ(root->GetMemoText(), "");
    EXPECT_EQ(root->GetAccessList().GetEntryCount(), 0u);
    EXPECT_FALSE(root->GetGuidAt(1) == CGuid());
    EXPECT_TRUE(root->GetGuidAt(2) == CGuid());
    EXPECT_TRUE(theGlobal.IsFileConverted());

    // Version 4 keeps everything but makes a new identity.
    theGlobal.SetFileConverted(0);
    CRootNode source;
    FillEverything(source, 9);
    std::vector<uint8_t> v4 = StoreNodeTree(source);
    // Turn the base version word (bytes 8..11) into 4 and take the identity text out.
    v4[8] = 4;
    const size_t nameLength = v4[12];
    const size_t identityAt = 13 + nameLength;
    v4.erase(v4.begin() + static_cast<long>(identityAt),
             v4.begin() + static_cast<long>(identityAt + 1 + v4[identityAt]));
    std::unique_ptr<CRootNode> loaded = Load(v4);
    EXPECT_TRUE(theGlobal.IsFileConverted());
    EXPECT_NE(loaded->GetIdentity(), source.GetIdentity());
    EXPECT_EQ(loaded->GetIdentity().substr(0, 3), "CLL");
    EXPECT_EQ(loaded->GetMemoText(), source.GetMemoText());
    EXPECT_EQ(loaded->GetDwTemp(10), source.GetDwTemp(10));
    EXPECT_TRUE(loaded->GetGuidAt(3) == source.GetGuidAt(3));
    EXPECT_EQ(loaded->GetAccessList().GetEntryCount(), 1u);
}

TEST_F(NodePersistenceTest, UrlRecordOfVersionOneHasNoFileWord) {
    CRootNode pinned;
    Pin(pinned, "r", 1);
    Bytes b;
    b.U32(1).U32(1);
    Bytes empty;
    empty.U16(0);
    BaseRecord(b, pinned, empty.data);
    b.U16(1).NewClass("CUrlNode");
    CUrlNode url;
    Pin(url, "u", 2);
    b.U32(1).U32(1).Str("http://old");  // URL 1, child 1, path
    BaseRecord(b, url, empty.data);
    std::unique_ptr<CRootNode> root = Load(b.data);
    ASSERT_EQ(root->GetChildCount(), 1u);
    auto* loaded = dynamic_cast<CUrlNode*>(root->GetAt(root->GetHeadPosition()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetPath(), "http://old");
    EXPECT_EQ(loaded->GetName(), "u");
    EXPECT_TRUE(theGlobal.IsFileConverted());
}

TEST_F(NodePersistenceTest, NewerVersionsAreRefusedWithMessage243) {
    CRootNode root;
    AddChild<CUrlNode>(root, "u");
    const std::vector<uint8_t> good = StoreNodeTree(root);
    struct Case {
        size_t offset;  // of the version word to raise
        const char* why;
    };
    // Offsets: 0 root record, 4 parent record, 8 base record.
    const Case cases[] = {{0, "root record"}, {4, "parent record"}, {8, "base record"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ui.stringIds.clear();
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.offset == 8 ? 6 : 2;
        auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
        EXPECT_THROW(LoadNodeTree(ar), platform::UserException);
        EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{243}));
    }

    // A URL record of version 3 below the root.
    std::vector<uint8_t> bytes = good;
    const std::string name = "CUrlNode";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    *(at + static_cast<long>(name.size())) = 3;
    ui.stringIds.clear();
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    EXPECT_THROW(LoadNodeTree(ar), platform::UserException);
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{243}));
}

TEST_F(NodePersistenceTest, RemoveSecurityEmptiesLoadedAccessLists) {
    for (int flags : {0, kSecurityActive}) {
        SCOPED_TRACE(flags);
        theGlobal.Reset();
        CRootNode root;
        root.GetAccessList().AddEntry(std::make_unique<CSecurityAD>(SidOf(1), 0));
        const std::vector<uint8_t> bytes = StoreNodeTree(root);
        theGlobal.SetSecurityFlags(flags);
        theGlobal.SetRemoveSecurity(1);
        std::unique_ptr<CRootNode> loaded = Load(bytes);
        EXPECT_EQ(loaded->GetAccessList().GetEntryCount(), 0u);
        EXPECT_TRUE(theGlobal.IsFileConverted());
    }
}

// A later access list that refers back to an entry the switch already stripped: the entry must
// still be there to copy from (it was freed before, and the copy read freed memory).
TEST_F(NodePersistenceTest, RemoveSecurityWithAnEntryReferredBackTo) {
    CRootNode root;
    CCellNode* kid = AddChild<CCellNode>(root, "kid");
    Pin(root, "root", 1);  // the records after the entries differ from their first byte
    Pin(*kid, "kid", 2);
    std::vector<std::unique_ptr<CSecurityAD>> rootEntries;
    rootEntries.push_back(std::make_unique<CSecurityAD>(SidOf(7), 2));
    root.GetAccessList().ReplaceEntries(std::move(rootEntries));
    std::vector<std::unique_ptr<CSecurityAD>> kidEntries;
    kidEntries.push_back(std::make_unique<CSecurityAD>(SidOf(7), 2));
    kid->GetAccessList().ReplaceEntries(std::move(kidEntries));
    std::vector<uint8_t> bytes = StoreNodeTree(root);

    // The root's entry is class 1, object 2; the kid's entry (tag 0x8001, then the same record as
    // the root's) becomes a back reference to object 2.
    const std::string className = "CSecurityAD";
    const auto rootRecord = std::search(bytes.begin(), bytes.end(), className.begin(), className.end()) +
                            static_cast<long>(className.size());
    const std::vector<uint8_t> tag = {0x01, 0x80};
    const auto kidTag = std::search(rootRecord, bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(kidTag, bytes.end());
    const auto recordSize = std::mismatch(rootRecord, bytes.end(), kidTag + 2).first - rootRecord;
    ASSERT_GE(recordSize, 8);
    std::vector<uint8_t> crafted(bytes.begin(), kidTag);
    crafted.push_back(0x02);
    crafted.push_back(0x00);
    crafted.insert(crafted.end(), kidTag + 2 + recordSize, bytes.end());

    {
        std::unique_ptr<CRootNode> loaded = Load(crafted);  // without the switch: a copy
        ASSERT_EQ(loaded->GetChildCount(), 1u);
    }
    theGlobal.SetSecurityFlags(kSecurityActive);
    theGlobal.SetRemoveSecurity(1);
    std::unique_ptr<CRootNode> loaded = Load(crafted);
    EXPECT_EQ(loaded->GetAccessList().GetEntryCount(), 0u);
    ASSERT_EQ(loaded->GetChildCount(), 1u);
}

TEST_F(NodePersistenceTest, BadInputIsRefusedAndNothingIsKept) {
    CRootNode root;
    CCellNode* cell = AddChild<CCellNode>(root, "c");
    AddChild<CFileNode>(*cell, "f");
    const std::vector<uint8_t> good = StoreNodeTree(root);

    auto replace = [&](const std::string& from, const std::string& to) {
        std::vector<uint8_t> bytes = good;
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        EXPECT_NE(at, bytes.end());
        std::copy(to.begin(), to.end(), at);
        return bytes;
    };

    struct Case {
        std::vector<uint8_t> bytes;
        platform::ArchiveException::Cause cause;
        const char* why;
    };
    std::vector<Case> cases;
    cases.push_back(
        {replace("CFileNode", "CFileNodX"), platform::ArchiveException::Cause::kBadClass, "a class no node registers"});
    cases.push_back({replace("CCellNode", "CRootNode"), platform::ArchiveException::Cause::kWrongKind,
                     "a root stored below another node"});
    {
        // An access entry where a node belongs.
        Bytes b;
        CRootNode pinned;
        Bytes empty;
        empty.U16(0);
        b.U32(1).U32(1);
        BaseRecord(b, pinned, empty.data);
        b.U16(1).NewClass("CSecurityAD").U32(1).U32(0).U32(1);
        for (int i = 0; i < 16; ++i)
            b.U32(0);
        cases.push_back({b.data, platform::ArchiveException::Cause::kWrongKind, "a security class in a child list"});
    }
    {
        // A child list whose second element refers back to the first.
        CRootNode two;
        AddChild<CFileNode>(two, "a");
        std::vector<uint8_t> twoBytes = StoreNodeTree(two);
        // The root's count is the u16 right before the first class tag: raise it to 2 and append a
        // back reference to object 2 (the file).
        const std::string name = "CFileNode";
        auto at = std::search(twoBytes.begin(), twoBytes.end(), name.begin(), name.end());
        const size_t countAt = static_cast<size_t>(at - twoBytes.begin()) - 8;
        twoBytes[countAt] = 2;
        twoBytes.push_back(0x02);
        twoBytes.push_back(0x00);
        cases.push_back({twoBytes, platform::ArchiveException::Cause::kBadIndex, "a back reference in a child list"});
    }
    for (size_t cut : {good.size() - 1, good.size() / 2, size_t{3}}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        cases.push_back({bytes, platform::ArchiveException::Cause::kEndOfFile, "data cut short"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto ar = platform::Archive::ForLoading(c.bytes, CellNodeClassRegistry());
        std::unique_ptr<CRootNode> loaded;
        try {
            loaded = LoadNodeTree(ar);
            ADD_FAILURE() << "loaded";
        } catch (const platform::ArchiveException& e) {
            if (c.cause != platform::ArchiveException::Cause::kBadIndex) {
                EXPECT_EQ(e.GetCause(), c.cause) << e.what();
            }
        }
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST_F(NodePersistenceTest, StoredBuildingsAndStatusNodesStayWhereTheFilePutsThem) {
    // No node accepts a building or a status node, yet a stored tree keeps them.
    CRootNode root;
    CBuildingNode* building = AddChild<CBuildingNode>(root, "hall");
    AddChild<CStatusNode>(*building, "status");
    EXPECT_FALSE(root.CanAcceptChild(CELLNODE_BUILDING));
    std::unique_ptr<CRootNode> loaded = Load(StoreNodeTree(root));
    ASSERT_EQ(loaded->GetChildCount(), 1u);
    CCellNodeBase* hall = loaded->GetAt(loaded->GetHeadPosition());
    EXPECT_EQ(hall->GetNodeType(), CELLNODE_BUILDING);
    EXPECT_EQ(hall->GetAt(hall->GetHeadPosition())->GetNodeType(), CELLNODE_STATUS);
}

TEST_F(NodePersistenceTest, PendingVersionReplacesTheParentVersionWord) {
    // A derived record hands over a version it has already read; no word is read for it.
    CFolderNode source;
    source.SetName("p");
    auto out = platform::Archive::ForStoring();
    source.Serialize(out);
    std::vector<uint8_t> bytes = out.TakeBuffer();
    bytes.erase(bytes.begin() + 4, bytes.begin() + 8);  // drop the parent version word
    CFolderNode loaded;
    loaded.SetPendingVersion(1);
    auto in = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    loaded.Serialize(in);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_EQ(loaded.GetName(), "p");
}

// Nesting is bounded so that a forged file cannot exhaust the stack; real plants stay far below.
// The deepest tree the reader takes is stored; one level more is neither stored nor read.
TEST_F(NodePersistenceTest, NestingDepthIsBounded) {
    CRootNode root;
    CCellParentNodeBase* parent = &root;
    for (int i = 0; i < kMaxCellTreeDepth - 1; ++i)
        parent = AddChild<CFolderNode>(*parent, "f");
    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    {
        auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
        std::unique_ptr<CRootNode> loaded = LoadNodeTree(ar);
        EXPECT_EQ(CellSubtreeDepth(*loaded), kMaxCellTreeDepth);
    }

    CCellParentNodeBase* deepest = parent;
    AddChild<CFolderNode>(*deepest, "g");
    try {
        StoreNodeTree(root);
        ADD_FAILURE() << "stored";
    } catch (const platform::ArchiveException& e) {
        EXPECT_EQ(e.GetCause(), platform::ArchiveException::Cause::kBadData);
    }

    // Made by hand: the innermost empty child list (the last two bytes) becomes a list of one more
    // folder, CFolderNode being the file's first class.
    CRootNode single;
    AddChild<CFolderNode>(single, "g");
    const std::vector<uint8_t> one = StoreNodeTree(single);
    const std::string className = "CFolderNode";
    const auto name = std::search(one.begin(), one.end(), className.begin(), className.end());
    ASSERT_NE(name, one.end());
    std::vector<uint8_t> deeper(bytes.begin(), bytes.end() - 2);
    deeper.insert(deeper.end(), {1, 0, 0x01, 0x80});
    deeper.insert(deeper.end(), name + static_cast<std::ptrdiff_t>(className.size()), one.end());
    auto ar = platform::Archive::ForLoading(deeper, CellNodeClassRegistry());
    try {
        LoadNodeTree(ar);
        ADD_FAILURE() << "read";
    } catch (const platform::ArchiveException& e) {
        EXPECT_STREQ(e.what(), "cell tree nested too deeply");
    }
}

// Nodes made for loading take their identity from the record; any node made beside them draws
// its own.
TEST_F(NodePersistenceTest, OnlyTheNodeMadeForARecordSkipsItsIdentity) {
    {
        CellNodeLoadConstruction loading;
        CFileNode forRecord;
        CFileNode other;
        EXPECT_EQ(forRecord.GetIdentity(), "");
        EXPECT_EQ(other.GetIdentity().size(), 41u);
    }
    CFileNode after;
    EXPECT_EQ(after.GetIdentity().size(), 41u);
}
