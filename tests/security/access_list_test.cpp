/*
 * Checks an access control list from four sides: the levels it grants the logged-in user, what its
 * walking and removing calls yield, its text listing, and its stored byte form. The fixture writes
 * a data file with two users. Tests that depend on who is asking call LogIn first, and the answers
 * then come from matching the entries against that user's own sid and groups. The security flags
 * live in theGlobal rather than in the list, so the same list can answer differently once they
 * change. The last test queries levels on one thread while another replaces the entries.
 */
#include "security/access_list.h"

#include <atomic>
#include <thread>

#include "platform/archive.h"
#include "security_fixture.h"

namespace test_security {
namespace {

// ursula is kUser and belongs to groups 100 and 101. Group 102 belongs to otto alone, so an entry
// for it must not affect ursula's levels.
constexpr uint32_t kUser = 1, kOther = 2, kGroup1 = 100, kGroup2 = 101, kForeignGroup = 102;

class AccessListTest : public SecurityTest {
protected:
    AccessListTest() {
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(kGroup1), MakeSid(kGroup2)}, MakeSid(kUser)});
        file.users.push_back({"otto", "pw", {MakeSid(kForeignGroup)}, MakeSid(kOther)});
        WriteDataFile(file);
    }

    // Returns a unique_ptr because the list takes ownership of what is added to it.
    static std::unique_ptr<CSecurityAD> Entry(uint32_t sid, uint32_t level) {
        return std::make_unique<CSecurityAD>(ToSid(MakeSid(sid)), level);
    }
};

struct LevelCase {
    int flags;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // sid, level
    uint32_t lowest;
    uint32_t highest;
    // Expected IsEmpty(), which depends on the flags as well as on the entries: with flags 4 or 0
    // a list holding one entry still reports empty.
    bool countsAsEmpty;
    const char* why;
};

// An entry for the user's own sid settles both levels. Without one, the lowest and highest are
// taken over the user's groups: {kGroup1, 5} and {kGroup2, 2} give 2 and 5. If nothing matches,
// the results stay at 8 and 0, so the lowest is then above the highest.
TEST_F(AccessListTest, LevelRules) {
    LogIn("ursula", "pw");
    const LevelCase cases[] = {
        // Security inactive or everything allowed: full access whatever the list says.
        {4, {{kUser, 0}}, 8, 8, true, "flags 4 allow everything; the list counts as empty"},
        {0, {{kUser, 0}}, 8, 8, true, "flags 0 allow everything"},
        {5, {{kUser, 0}}, 8, 8, false, "bit 4 wins even with bit 1 set"},
        // Security active.
        {1, {}, 8, 8, true, "an empty list grants full access"},
        {1, {{kOther, 0}}, 8, 0, false, "nothing names the user: lowest 8, highest 0"},
        {1, {{kForeignGroup, 0}}, 8, 0, false, "another user's group does not count"},
        {1, {{kGroup1, 0}}, 0, 0, false, "a group of the user at level 0"},
        {1, {{kGroup1, 0}, {kGroup2, 8}}, 0, 8, false, "two groups: lowest and highest differ"},
        {1, {{kGroup2, 8}, {kGroup1, 0}}, 0, 8, false, "order of the entries does not matter"},
        {1, {{kGroup1, 5}, {kGroup2, 2}}, 2, 5, false, "levels compare as numbers"},
        {1, {{kUser, 8}, {kGroup1, 0}}, 8, 8, false, "the user's own entry wins over a refusing group"},
        {1, {{kGroup1, 8}, {kUser, 0}}, 0, 0, false, "the user's own entry wins even when listed last"},
        {1, {{kUser, 3}}, 3, 3, false, "the own entry's level, whatever it is"},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The list is new in each round but the flags are global, so each case has to set its own.
        theGlobal.SetSecurityFlags(c.flags);
        CSecurityACList list;
        for (const auto& [sid, level] : c.entries)
            ASSERT_TRUE(list.AddEntry(Entry(sid, level)));
        EXPECT_EQ(list.GetLowestAccessLevel(), c.lowest);
        EXPECT_EQ(list.GetHighestAccessLevel(), c.highest);
        EXPECT_EQ(list.IsEmpty(), c.countsAsEmpty);
        EXPECT_EQ(list.GetEntryCount(), c.entries.size()) << "entries are kept whatever the state";
    }
}

// Adding, ContainsSid and GetEntryCount work on the stored entries whatever the flags say, while
// the walking and removing calls act as if the list were empty until security is active.
TEST_F(AccessListTest, WalksSeeNothingWhileSecurityIsInactive) {
    CSecurityACList list;
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
    EXPECT_FALSE(list.AddEntry(nullptr));
    ASSERT_TRUE(list.AddEntry(Entry(kUser, 0)));
    EXPECT_TRUE(list.ContainsSid(ToSid(MakeSid(kUser))));
    EXPECT_FALSE(list.GetHeadPosition());
    EXPECT_EQ(list.RemoveHead(), nullptr);
    // Nothing is handed out and nothing is deleted: the count of 1 on the next line shows the
    // entry is still there, and that the null added earlier was not stored.
    EXPECT_TRUE(list.RemoveAll().empty());
    EXPECT_EQ(list.GetEntryCount(), 1u);

    theGlobal.SetSecurityFlags(kSecurityActive);
    auto pos = list.GetHeadPosition();
    ASSERT_TRUE(pos);
    // GetNext returns the entry at pos and moves pos on, so after the sole entry pos tests false,
    // which is how a walk ends.
    CSecurityAD* entry = list.GetNext(pos);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetAccessLevel(), 0u);
    EXPECT_FALSE(pos);
    // RemoveEntry passes ownership back. The returned pointer is a temporary that deletes the
    // object at the end of this statement, so entry must not be used afterwards.
    EXPECT_EQ(list.RemoveEntry(entry).get(), entry);
    EXPECT_EQ(list.GetEntryCount(), 0u);
}

TEST_F(AccessListTest, ListingLines) {
    LogIn("ursula", "pw");
    CSecurityACList list;
    list.AddEntry(Entry(kGroup1, 0));
    list.AddEntry(Entry(kOther, 8));
    const std::vector<std::string> expected = {"Lowest = 0",
                                               "Highest = 0",
                                               "User = ursula",
                                               "Item0_Class =  \"CSecurityItem\"",
                                               "Item1_Class =  \"CSecurityItem\"",
                                               ""};
    for (size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(list.FormatListingLine(static_cast<int>(n)), expected[n]) << "line " << n;

    CSecurityACList empty;
    EXPECT_EQ(empty.FormatListingLine(0), "Lowest = 8");
    EXPECT_EQ(empty.FormatListingLine(1), "Highest = 8");
    EXPECT_EQ(empty.FormatListingLine(2), "User = ursula");
    EXPECT_EQ(empty.FormatListingLine(3), "");

    // Two listings taken in turns do not disturb each other.
    EXPECT_EQ(list.FormatListingLine(3), expected[3]);
    EXPECT_EQ(empty.FormatListingLine(3), "");
    EXPECT_EQ(list.FormatListingLine(4), expected[4]);
}

// No LogIn call is made here, so the line keeps its label and has nothing after it.
TEST_F(AccessListTest, ListingWithoutLoginStateHasEmptyUser) {
    CSecurityACList list;
    EXPECT_EQ(list.FormatListingLine(2), "User = ");
}

platform::ArchiveClassRegistry SecurityRegistry() {
    platform::ArchiveClassRegistry registry;
    RegisterSecurityArchiveClasses(registry);
    return registry;
}

// Builds the expected bytes of one entry by hand, independently of Serialize. The level goes
// before the sid, the reverse of the argument order.
void AppendEntryRecord(std::vector<uint8_t>& out, uint32_t sid, uint32_t level) {
    AppendU32(out, 1);
    AppendU32(out, level);
    AppendU32(out, 1);
    for (uint32_t word : MakeSid(sid).words)
        AppendU32(out, word);
}

TEST_F(AccessListTest, StoredBytesAreTheObjectListOfEntries) {
    CSecurityACList list;
    list.AddEntry(Entry(kGroup1, 0));
    list.AddEntry(Entry(kUser, 8));
    platform::Archive out = platform::Archive::ForStoring();
    list.Serialize(out);

    // Count 2 as a 16-bit value with the low byte first, then FF FF announcing a new class, schema
    // 1 and name length 11, followed by the 11 characters of the name without a terminator.
    std::vector<uint8_t> expected = {2, 0, 0xFF, 0xFF, 1, 0, 11, 0};
    const std::string name = "CSecurityAD";
    expected.insert(expected.end(), name.begin(), name.end());
    AppendEntryRecord(expected, kGroup1, 0);
    // 0x8001 is the class flag 0x8000 plus index 1, so the name is not written again.
    expected.insert(expected.end(), {0x01, 0x80});  // class seen before: index 1
    AppendEntryRecord(expected, kUser, 8);
    EXPECT_EQ(out.GetBuffer(), expected);

    const auto registry = SecurityRegistry();
    platform::Archive in = platform::Archive::ForLoading(out.GetBuffer(), registry);
    CSecurityACList loaded;
    loaded.AddEntry(Entry(kOther, 3));  // replaced by the load
    loaded.Serialize(in);
    // Loading must use up exactly the bytes that storing wrote, or whatever follows the list in an
    // archive would be misread.
    EXPECT_TRUE(in.IsAtEnd());
    ASSERT_EQ(loaded.GetEntryCount(), 2u);
    const auto& entries = loaded.Entries();
    auto it = entries.begin();
    EXPECT_TRUE((*it)->GetSid().IsEqual(ToSid(MakeSid(kGroup1))));
    EXPECT_EQ((*it)->GetAccessLevel(), 0u);
    ++it;
    EXPECT_TRUE((*it)->GetSid().IsEqual(ToSid(MakeSid(kUser))));
    EXPECT_EQ((*it)->GetAccessLevel(), 8u);
}

// A record stored twice in one archive refers back to the first copy's entries; reading both
// copies into one list must leave every entry with one owner.
TEST_F(AccessListTest, RepeatedRecordReadTwiceIntoOneList) {
    CSecurityACList list;
    list.AddEntry(Entry(kGroup1, 0));
    list.AddEntry(Entry(kUser, 8));
    platform::Archive out = platform::Archive::ForStoring();
    list.Serialize(out);
    list.Serialize(out);
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    // Second copy: count 2, then the back references 2 and 3.
    const std::vector<uint8_t> tail(bytes.end() - 6, bytes.end());
    // Classes and objects share one numbering: the class took 1 and the two entries took 2 and 3.
    EXPECT_EQ(tail, (std::vector<uint8_t>{2, 0, 2, 0, 3, 0}));

    const auto registry = SecurityRegistry();
    platform::Archive in = platform::Archive::ForLoading(bytes, registry);
    CSecurityACList loaded;
    loaded.Serialize(in);
    loaded.Serialize(in);
    // The second read replaces the first instead of adding to it, so the count is 2 and not 4,
    // even though its back references name objects the list already held.
    ASSERT_EQ(loaded.GetEntryCount(), 2u);
    EXPECT_EQ(loaded.Entries().begin()->get()->GetAccessLevel(), 0u);

    platform::Archive again = platform::Archive::ForLoading(bytes, registry);
    CSecurityACList first, second;
    first.Serialize(again);
    second.Serialize(again);
    ASSERT_EQ(second.GetEntryCount(), 2u);
    // With two lists reading the same back references, the second must get objects of its own;
    // sharing them would have both lists delete the same entry.
    EXPECT_NE(first.Entries().begin()->get(), second.Entries().begin()->get());
}

TEST_F(AccessListTest, DamagedListLeavesTheOldEntries) {
    CSecurityACList list;
    list.AddEntry(Entry(kUser, 8));
    const auto registry = SecurityRegistry();
    // Promises two entries but stops after the schema number, before the class name, so the load
    // throws part way and the list must still hold its one old entry.
    const std::vector<uint8_t> truncated = {2, 0, 0xFF, 0xFF, 1, 0};
    platform::Archive in = platform::Archive::ForLoading(truncated, registry);
    EXPECT_THROW(list.Serialize(in), platform::ArchiveException);
    EXPECT_EQ(list.GetEntryCount(), 1u);
}

TEST_F(AccessListTest, ReplaceAndCopyEntries) {
    CSecurityACList list;
    list.AddEntry(Entry(kUser, 8));
    auto copies = list.CopyEntries();
    ASSERT_EQ(copies.size(), 1u);
    // The copies are separate objects, so they can be edited and handed back while the list keeps
    // its own.
    EXPECT_NE(copies[0].get(), list.Entries().begin()->get());
    copies.push_back(Entry(kGroup1, 0));
    list.ReplaceEntries(std::move(copies));
    EXPECT_EQ(list.GetEntryCount(), 2u);
}

// Worker threads ask for levels while the permission editor replaces the entries on the GUI
// thread; every answer must come from a whole list, old or new.
TEST_F(AccessListTest, LevelQueriesRaceWithReplacement) {
    LogIn("ursula", "pw");
    CSecurityACList list;
    list.AddEntry(Entry(kGroup1, 0));
    std::atomic<bool> done{false};
    std::atomic<int> badAnswers{0};
    std::thread worker([&] {
        while (!done.load()) {
            const uint32_t level = list.GetLowestAccessLevel();
            // Each version of the list has a single entry, either kGroup1 at 0 or kUser at 8, so
            // no other level is valid.
            if (level != 0 && level != 8)
                ++badAnswers;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        std::vector<std::unique_ptr<CSecurityAD>> entries;
        entries.push_back(Entry(i % 2 ? kUser : kGroup1, i % 2 ? 8 : 0));
        list.ReplaceEntries(std::move(entries));
    }
    // Must be set before join, since the worker loops until it sees the flag.
    done = true;
    worker.join();
    EXPECT_EQ(badAnswers.load(), 0);
}

}  // namespace
}  // namespace test_security
