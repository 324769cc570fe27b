// Stored records of schedules and schedule files: golden bytes, every version, refused input.

#include <gtest/gtest.h>

#include "celltree/node_class_registry.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "foundation/scrambler.h"
#include "platform/archive.h"
#include "schedule_test_helpers.h"

using namespace schedule_test;

namespace {

using celltree_test::Load;
using celltree_test::Store;

// Expected records are written field by field with the byte builders. They are then either
// compared with what Store produces or wrapped by InRoot and loaded, so that the node's getters
// show what the reader made of each field. ScheduleFileRecord and ScheduleRecord write the fields
// of their own kind, and BaseRecord or ParentRecord the part taken from a live node, which must
// therefore carry the name and GUID the test expects. The conversion flag in theGlobal outlives a
// load, so the table tests reset it before each case.
class ScheduleRecordsTest : public ScheduleTest {};

// A root record holding one stored object, with everything of the root fixed.
std::vector<uint8_t> InRoot(const CRootNode& root, const std::string& className, const std::vector<uint8_t>& record) {
    Bytes b;
    b.U32(1).U32(1);
    BaseRecord(b, root);
    // The 16-bit 1 is the child count, where ParentRecord writes 0. The class name comes before
    // the record because the loader picks the node class from it.
    b.U16(1).NewClass(className).Raw(record);
    return b.data;
}

// The schedule-file record around a file record of path.
Bytes ScheduleFileRecord(int status, int copies, int64_t queue, int64_t creation, int flags, int sent,
                         const std::string& command, int remove, const CCellNodeBase& base, const std::string& path) {
    Bytes b;
    // The casts keep the bit pattern of negative values: copies of -1 are stored as 0xFFFFFFFF.
    b.U32(1).U32(static_cast<uint32_t>(status)).U32(0).U32(static_cast<uint32_t>(copies));
    I64(b, queue);
    I64(b, creation);
    b.U32(static_cast<uint32_t>(flags)).U32(static_cast<uint32_t>(sent)).U32(0).U32(0).U32(0);
    b.Str(command).Str("").U32(static_cast<uint32_t>(remove));
    // The enclosed file record starts here. Its path comes before the base record, so the name,
    // identity and GUID taken from base end the whole record.
    b.U32(1).U32(1).Str(path);
    BaseRecord(b, base);
    return b;
}

TEST_F(ScheduleRecordsTest, ScheduleFileRecordIsByteExact) {
    // Declared before the node, so that a GUID drawn while the node is built is already the fixed
    // one.
    FixedGuids guids;
    CScheduleFileNode file;
    file.SetName("part.nc");
    file.SetPath("/nc/part.nc");
    file.SetCommandName("Send");
    file.SetStatus(kScheduleStatusHold);
    file.SetCopies(3);
    file.SetSentCount(2);
    // Wider than 32 bits on purpose: I64 writes 0x3456789A and then 0x12, so a lost or swapped
    // half shows.
    const int64_t queue = 0x123456789A;
    file.SetQueueTime(&queue);
    // The status 2 is kScheduleStatusHold as stored. The flag and the remove value 1 are not set
    // above, so they pin what a new node starts with. The creation time is read from the node
    // because the test does not set it.
    const Bytes expected = ScheduleFileRecord(2, 3, queue, file.GetCreationTime(), kScheduleFlagOncePerRequest, 2,
                                              "Send", 1, file, "/nc/part.nc");
    EXPECT_EQ(Store(file), expected.data);
}

TEST_F(ScheduleRecordsTest, ScheduleFileLoadAdjustsCopiesAndSentCount) {
    FixedGuids guids;
    CRootNode root;
    CScheduleFileNode base;  // supplies the expected base record
    base.SetName("a");
    struct Case {
        int copies;
        int flags;
        int storedSent;
        int wantCopies;
        int wantFlags;
    };
    // Copies of -1 become 0 and add bit 1 to the flags, 2 | 1 = 3; the other rows keep copies and
    // flags. The sent count has no expected column because it must load as 0 in each row.
    const Case cases[] = {
        {-1, 2, 0, 0, 3},  // the older "send for ever"
        {4, 0, 5, 4, 0},   // a stored sent count of 5 loads as 0
        {1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Without this, a conversion marked by an earlier load would still show in the
        // IsFileConverted check below.
        theGlobal.Reset();
        const Bytes record = ScheduleFileRecord(3, c.copies, 10, 20, c.flags, c.storedSent, "Cmd", 0, base, "/a");
        auto loaded = Load(InRoot(root, "CScheduleFileNode", record.data));
        auto* file = dynamic_cast<CScheduleFileNode*>(loaded->GetAt(loaded->GetHeadPosition()));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetCopies(), c.wantCopies) << c.copies;
        EXPECT_EQ(file->GetFlags(), c.wantFlags) << c.copies;
        EXPECT_EQ(file->GetSentCount(), 0);
        EXPECT_EQ(file->GetCommandName(), "Cmd");
        // A new node stores 1 here, as the byte-exact test expects, so the 0 must have come from
        // the record.
        EXPECT_EQ(file->GetRemoveWhenComplete(), 0);
        EXPECT_EQ(file->GetQueueTime(), 10);
        EXPECT_EQ(file->GetPath(), "/a");
        EXPECT_FALSE(theGlobal.IsFileConverted()) << "nothing else is marked";
    }
}

// The schedule record of one version, followed by the parent record of base with no children.
Bytes ScheduleRecord(uint32_t version, const std::string& id, const std::string& directory, uint32_t flags,
                     const std::string& dbFile, const std::string& storedPassword, const std::string& name) {
    // Arguments for fields a version lacks are ignored. Version 1 is the bare version word,
    // version 2 adds the directory, versions 3 and 4 add the flags, file, password and name, and
    // version 5 puts the id before the directory.
    Bytes b;
    b.U32(version);
    if (version == 5)
        b.Str(id);
    if (version >= 2)
        b.Str(directory);
    if (version >= 3)
        b.U32(flags).Str(dbFile).Str(storedPassword).Str(name);
    return b;
}

// Appends to b in place. Pass withVersion as false when the caller has already written the
// parent's version word, as one version-3 case does through its trailer.
Bytes& ParentRecord(Bytes& b, const CCellNodeBase& base, bool withVersion = true) {
    if (withVersion)
        b.U32(1);
    BaseRecord(b, base);
    b.U16(0);
    return b;
}

TEST_F(ScheduleRecordsTest, ScheduleRecordVersion5IsByteExactWithAnEmptyPassword) {
    FixedGuids guids;
    CScheduleNode schedule;
    schedule.SetName("Nightly");
    schedule.SetDirectory("/nc/night");
    schedule.SetDatabaseLinked(true);
    schedule.SetDatabaseFile("/srv/plant.zsdb");
    schedule.SetScheduleName("Night shift");
    EXPECT_EQ(schedule.GetScheduleId().substr(0, 3), "SCH");
    // The flags value 1 is the database link set above. With no password set, the stored text is
    // still one byte, 0x03, and not an empty string.
    Bytes expected =
        ScheduleRecord(5, schedule.GetScheduleId(), "/nc/night", 1, "/srv/plant.zsdb", "\x03", "Night shift");
    ParentRecord(expected, schedule);
    EXPECT_EQ(Store(schedule), expected.data);
}

TEST_F(ScheduleRecordsTest, PasswordIsStoredScrambledAndComesBack) {
    CRootNode root;
    auto* schedule = celltree_test::AddChild<CScheduleNode>(root, "S");
    schedule->SetPassword("hunter2-db");
    schedule->SetScheduleName("S1");
    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    const std::string text(bytes.begin(), bytes.end());
    // Searches the bytes of the whole tree, so the clear text may not turn up in any other field
    // either.
    EXPECT_EQ(text.find("hunter2-db"), std::string::npos);
    auto loaded = Load(bytes);
    auto* back = dynamic_cast<CScheduleNode*>(loaded->GetAt(loaded->GetHeadPosition()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPassword(), "hunter2-db");
    EXPECT_EQ(back->GetScheduleId(), schedule->GetScheduleId());
    EXPECT_EQ(back->GetScheduleName(), "S1");
    EXPECT_FALSE(back->IsScheduleRunning()) << "the running flag is not stored";
    EXPECT_FALSE(theGlobal.IsFileConverted());
}

TEST_F(ScheduleRecordsTest, OlderVersionsConvertAndGetANewId) {
    FixedGuids guids;
    CRootNode root;
    CScheduleNode base;
    base.SetName("Old");
    const std::string scrambled = CGuidScrambler().ScrambleText("pw");
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<uint8_t> trailer;  // the version-3 byte(s) before the parent record
        bool parentVersionWord;
        bool linked;
    };
    // Version 3 has two shapes: two zero bytes before the parent record, or the parent record at
    // once. In the second, the trailer 1 0 0 0 is the parent's version word itself, so
    // parentVersionWord is false to keep it from appearing twice.
    const Case cases[] = {
        {"v4", 4, {}, true, true},
        {"v3 with 0 0", 3, {0, 0}, true, true},
        {"v3 with the parent's version", 3, {1, 0, 0, 0}, false, true},
        {"v2", 2, {}, true, false},
        {"v1", 1, {}, true, false},
    };
    for (const Case& c : cases) {
        theGlobal.Reset();
        Bytes record = ScheduleRecord(c.version, "", "/dir", 1, "/db", scrambled, "Name");
        record.Raw(c.trailer);
        ParentRecord(record, base, c.parentVersionWord);
        auto loaded = Load(InRoot(root, "CScheduleNode", record.data));
        auto* schedule = dynamic_cast<CScheduleNode*>(loaded->GetAt(loaded->GetHeadPosition()));
        ASSERT_NE(schedule, nullptr) << c.what;
        EXPECT_TRUE(theGlobal.IsFileConverted()) << c.what;
        // Versions below 5 store no id, so this one cannot come from the record.
        EXPECT_EQ(schedule->GetScheduleId().substr(0, 4), "SCH{") << c.what;
        EXPECT_EQ(schedule->GetName(), "Old") << c.what;
        EXPECT_EQ(schedule->GetDirectory(), c.version >= 2 ? "/dir" : "") << c.what;
        EXPECT_EQ(schedule->IsDatabaseLinked(), c.linked) << c.what;
        // The linked column also tells whether the record has the version-3 fields; versions 1 and
        // 2 leave password and name empty.
        EXPECT_EQ(schedule->GetPassword(), c.linked ? "pw" : "") << c.what;
        EXPECT_EQ(schedule->GetScheduleName(), c.linked ? "Name" : "") << c.what;
    }
}

TEST_F(ScheduleRecordsTest, NewerRecordsAreRefused) {
    FixedGuids guids;
    CRootNode root;
    CScheduleNode base;
    Bytes schedule;
    // Built by hand because ScheduleRecord writes an id for version 5 only.
    schedule.U32(6).Str("SCH{x}");
    ParentRecord(schedule, base);
    // InRoot returns a temporary that is gone after this statement, before LoadNodeTree reads the
    // archive.
    auto ar = platform::Archive::ForLoadingCopy(InRoot(root, "CScheduleNode", schedule.data), CellNodeClassRegistry());
    EXPECT_THROW(LoadNodeTree(ar), platform::UserException);
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{243});

    // Cleared so that the second comparison counts only the message of the schedule-file record.
    ui.stringIds.clear();
    Bytes file;
    // Nothing follows the version word, so the refusal has to come from the version alone; reading
    // on would run out of data, which is a different exception.
    file.U32(2);
    auto fileAr =
        platform::Archive::ForLoadingCopy(InRoot(root, "CScheduleFileNode", file.data), CellNodeClassRegistry());
    EXPECT_THROW(LoadNodeTree(fileAr), platform::UserException);
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{243});
}

TEST_F(ScheduleRecordsTest, TruncatedRecordsAreRefusedAtEveryLength) {
    CRootNode root;
    auto* schedule = celltree_test::AddChild<CScheduleNode>(root, "S");
    schedule->SetScheduleName("Night");
    // A file inside the schedule lets the cuts fall within both kinds of record.
    schedule->AddTail(MakeScheduleFile("Send", "/a.nc"));
    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    // Starts with an empty archive and stops one byte short of the full length, which is a valid
    // tree.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        auto ar = platform::Archive::ForLoading(part, CellNodeClassRegistry());
        EXPECT_THROW(LoadNodeTree(ar), platform::ArchiveException) << cut;
    }
}

}  // namespace
