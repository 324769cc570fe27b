/*
 * Checks what CSecurityData makes of a security data file: the users and groups it lists, its
 * answers to lookups and logins, and the status it reports for a file it cannot use. Most tests
 * build a ZscFile, have the fixture write it to disk and question a new CSecurityData, which reads
 * the file on Load or on the first question. The load status is static, so the loop over damaged
 * files resets the process state for each case. The last two tests examine WipeString alone.
 */
#include <sys/stat.h>

#include <cstring>

#include "foundation/crypto.h"
#include "platform/archive.h"
#include "security_fixture.h"

namespace test_security {
namespace {

// Holds three users in spite of its name. The two called alice differ in password, SID and
// description, so a test can tell which one was picked. Tests index into this order, for example
// users[1] for bob, and a reordering breaks them.
ZscFile TwoUsersOneGroup() {
    ZscFile file;
    file.users.push_back({"alice", "Secret1", {MakeSid(100)}, MakeSid(1), "first alice"});
    file.users.push_back({"bob", "pw", {MakeSid(100), MakeSid(101)}, MakeSid(2), "bob"});
    file.users.push_back({"alice", "other", {}, MakeSid(3), "second alice"});
    file.groups.push_back({"Operators", MakeSid(100), "shop operators"});
    return file;
}

class SecurityDataTest : public SecurityTest {};

TEST_F(SecurityDataTest, LoadsUsersAndGroupsInFileOrder) {
    WriteDataFile(TwoUsersOneGroup());
    CSecurityData data;
    ASSERT_TRUE(data.Load());
    EXPECT_FALSE(data.HasNoUsers());
    EXPECT_EQ(CSecurityData::GetLoadStatus(), SecurityLoadStatus::kLoaded);

    std::vector<SecurityPrincipal> users;
    data.GetUsers(users);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].name, "alice");
    EXPECT_EQ(users[0].description, "first alice");
    EXPECT_EQ(users[1].name, "bob");
    EXPECT_TRUE(users[1].sid->IsEqual(ToSid(MakeSid(2))));

    std::vector<SecurityPrincipal> groups;
    data.GetGroups(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Operators");
    EXPECT_EQ(groups[0].description, "shop operators");

    EXPECT_EQ(data.GetNameBySid(ToSid(MakeSid(2))), "bob");
    EXPECT_EQ(data.GetNameBySid(ToSid(MakeSid(100))), "Operators");
    EXPECT_EQ(data.GetNameBySid(ToSid(MakeSid(999))), "");
}

TEST_F(SecurityDataTest, VersionZeroFileIsRead) {
    ZscFile file = TwoUsersOneGroup();
    file.version = 0;
    WriteDataFile(file);
    // No Load call comes first: HasNoUsers reads the file by itself, and a refused file would make
    // it return true.
    EXPECT_FALSE(CSecurityData().HasNoUsers());
}

// The codes are 0 for an accepted login, 1 for a name not found and 2 for a known name with a
// wrong password. Alice with "other" gives 2: the first alice decides, and her password is
// "Secret1", although the second alice has "other".
TEST_F(SecurityDataTest, LoginChecks) {
    WriteDataFile(TwoUsersOneGroup());
    struct Case {
        const char* login;
        const char* password;
        int expected;
        const char* description;  // of the user expected on success
        const char* why;
    };
    const Case cases[] = {
        {"alice", "Secret1", 0, "first alice", "right name and password"},
        {"bob", "pw", 0, "bob", "second user"},
        {"carol", "Secret1", 1, nullptr, "unknown user"},
        {"alice", "wrong", 2, nullptr, "wrong password"},
        {"Alice", "Secret1", 1, nullptr, "login names differ in case: not found"},
        {"ALICE", "Secret1", 1, nullptr, "login names differ in case: not found"},
        {"alice", "secret1", 2, nullptr, "passwords differ in case: wrong password"},
        {"alice", "other", 2, nullptr, "two users of one name: the first decides"},
        {"alice", "", 2, nullptr, "empty password is just wrong"},
        {"", "Secret1", 1, nullptr, "empty name finds nobody"},
        {"alice ", "Secret1", 1, nullptr, "no trimming of the name"},
    };
    CSecurityData data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CSecurityUser* user = nullptr;
        EXPECT_EQ(data.CheckLogin(c.login, c.password, &user), c.expected) << c.login << " / " << c.password;
        if (c.expected == 0) {
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->GetDescription(), c.description);
        }
    }
}

// The administrator's file comes from Windows: names and passwords are CP-1252 there, while the
// login dialog hands over UTF-8.
TEST_F(SecurityDataTest, NonAsciiLoginsStoredInCp1252LogIn) {
    ZscFile file;
    // The password is split before the e because a hex escape takes in the hex digits that follow
    // it, and e is one. The l in the name is not, so no split is needed there.
    file.users.push_back({"M\xC3\xBCller",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e\xE2\x82\xAC",
                          {},
                          MakeSid(1),
                          "Dreher"});
    WriteDataFile(file);
    // The raw bytes are read without CSecurityData, so a writer and a loader that both skipped the
    // conversion could not pass together. In the password, C3 BC becomes FC, C3 9F becomes DF and
    // E2 82 AC becomes 80.
    const std::vector<uint8_t> bytes = platform::ReadWholeFile(DataFile());
    const std::string stored(bytes.begin(), bytes.end());
    ASSERT_NE(stored.find("M\xFCller"), std::string::npos) << "the writer stores CP-1252, as Windows does";
    ASSERT_NE(stored.find("Gr\xFC\xDF"
                          "e\x80"),
              std::string::npos);

    CSecurityData data;
    const CSecurityUser* user = nullptr;
    EXPECT_EQ(data.CheckLogin("M\xC3\xBCller",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e\xE2\x82\xAC",
                              &user),
              0);
    EXPECT_EQ(data.CheckLogin("M\xFCller",
                              "Gr\xFC\xDF"
                              "e\x80",
                              nullptr),
              1)
        << "raw CP-1252 bytes are no login";
    std::vector<SecurityPrincipal> users;
    data.GetUsers(users);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "M\xC3\xBCller");
}

TEST_F(SecurityDataTest, KeepsOnlyTheDigestOfPasswords) {
    WriteDataFile(TwoUsersOneGroup());
    CSecurityData data;
    const CSecurityUser* user = nullptr;
    ASSERT_EQ(data.CheckLogin("alice", "Secret1", &user), 0);
    EXPECT_EQ(user->GetPasswordDigest(), Sha256(std::string_view("Secret1")));
}

// A missing file raises no box and has its own status. A damaged file also has no users and
// answers logins with 1, so a caller must ask for the load status to tell the two apart.
TEST_F(SecurityDataTest, MissingFileMeansNoSecurity) {
    CSecurityData data;
    EXPECT_FALSE(data.Load());
    EXPECT_TRUE(data.HasNoUsers());
    EXPECT_EQ(CSecurityData::GetLoadStatus(), SecurityLoadStatus::kMissing);
    EXPECT_EQ(data.CheckLogin("alice", "Secret1", nullptr), 1);
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SecurityDataTest, ReadOnceUntilReloaded) {
    WriteDataFile(TwoUsersOneGroup());
    CSecurityData data;
    ASSERT_TRUE(data.Load());
    ZscFile changed;
    changed.users.push_back({"zoe", "z", {}, MakeSid(7)});
    WriteDataFile(changed);
    EXPECT_EQ(data.CheckLogin("zoe", "z", nullptr), 1) << "the loaded data stays until a reload";
    ASSERT_TRUE(data.Reload());
    EXPECT_EQ(data.CheckLogin("zoe", "z", nullptr), 0);
    // Alice is gone after the reload: the new contents replace the old ones and are not added to
    // them.
    EXPECT_EQ(data.CheckLogin("alice", "Secret1", nullptr), 1);
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }

// Version 1, one user list element with the given class name, nothing else.
std::vector<uint8_t> ForeignClassFile(const std::string& name) {
    // Sized once: g++ 12 misreads an insert after a 12-byte initializer list as out of bounds.
    const uint8_t head[] = {1, 0, 0, 0, 1, 0, 0xFF, 0xFF, 1, 0, static_cast<uint8_t>(name.size()), 0};
    // The twelve bytes before the name are version (4), element count (2), the mark FF FF for a
    // class given by name (2), schema (2) and name length (2). CMachine has 8 letters, which makes
    // 20 bytes in all. Just the low byte of the length is filled in, so a name must stay below 256
    // characters.
    std::vector<uint8_t> bytes(sizeof head + name.size());
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(name.begin(), name.end(), bytes.begin() + sizeof head);
    return bytes;
}

TEST_F(SecurityDataTest, DamagedFilesAreRefusedCleanly) {
    const std::vector<uint8_t> good = WriteZscBytes(TwoUsersOneGroup());
    // Each of these four copies raises a single version number, so the status shows which check
    // refused the file: the file's own version gives kNewerFile, while that of a user, a group's
    // SID or a membership gives kNewerRecord.
    ZscFile newerFile = TwoUsersOneGroup();
    newerFile.version = 2;
    ZscFile newerUser = TwoUsersOneGroup();
    newerUser.users[1].version = 2;
    ZscFile newerGroupSid = TwoUsersOneGroup();
    newerGroupSid.groups[0].sid.version = 7;
    ZscFile newerMembership = TwoUsersOneGroup();
    newerMembership.users[0].groups[0].version = 2;
    ZscFile groupAsUser;
    groupAsUser.users.push_back({"alice", "pw", {}, MakeSid(1)});
    std::vector<uint8_t> groupInUserList = WriteZscBytes(groupAsUser);
    {
        // A group list placed where the users belong: the element is of the wrong kind.
        ZscFile onlyGroups;
        onlyGroups.groups.push_back({"Operators", MakeSid(100)});
        std::vector<uint8_t> g = WriteZscBytes(onlyGroups);
        // version, empty user list (00 00) replaced by the group list and an empty group list
        groupInUserList.assign(g.begin(), g.begin() + 4);
        groupInUserList.insert(groupInUserList.end(), g.begin() + 6, g.end());
        // With this empty list at the end the file again has two complete lists, so it is refused
        // for the kind of its element and not for missing bytes.
        groupInUserList.insert(groupInUserList.end(), {0, 0});
    }

    struct Case {
        std::vector<uint8_t> bytes;
        SecurityLoadStatus status;
        const char* why;
    };
    // FF FF in place of a count says that a 32-bit count follows: 40 42 0F 00, low byte first, is
    // 0x000F4240, or 1,000,000. The text case begins 6E 6F 74 20, which as a version word is
    // 0x20746F6E; that has to count as damage, while version 2 counts as a newer file.
    std::vector<Case> cases = {
        {{}, SecurityLoadStatus::kDamaged, "empty file"},
        {Bytes({1, 0}), SecurityLoadStatus::kDamaged, "version word cut short"},
        {Bytes({1, 0, 0, 0}), SecurityLoadStatus::kDamaged, "no lists"},
        {std::vector<uint8_t>(good.begin(), good.end() - 1), SecurityLoadStatus::kDamaged, "last byte missing"},
        {std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         SecurityLoadStatus::kDamaged, "cut in the middle"},
        {Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0x40, 0x42, 0x0F, 0x00}), SecurityLoadStatus::kDamaged,
         "a million users announced, none present"},
        {Bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0}), SecurityLoadStatus::kDamaged, "null element in the user list"},
        {Bytes({1, 0, 0, 0, 1, 0, 0x05, 0x00, 0, 0}), SecurityLoadStatus::kDamaged, "back reference to nothing"},
        {ForeignClassFile("CSecurityXYZ"), SecurityLoadStatus::kDamaged, "unregistered class name"},
        {ForeignClassFile("CMachine"), SecurityLoadStatus::kDamaged, "class of another file kind"},
        {groupInUserList, SecurityLoadStatus::kDamaged, "a group where a user belongs"},
        {Bytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'}), SecurityLoadStatus::kDamaged,
         "text where the version word belongs"},
        {WriteZscBytes(newerFile), SecurityLoadStatus::kNewerFile, "file version 2"},
        {WriteZscBytes(newerUser), SecurityLoadStatus::kNewerRecord, "user record version 2"},
        {WriteZscBytes(newerGroupSid), SecurityLoadStatus::kNewerRecord, "SID record of a newer version"},
        {WriteZscBytes(newerMembership), SecurityLoadStatus::kNewerRecord, "group membership of a newer version"},
    };
    {
        // Schema word 2 for the user class.
        std::vector<uint8_t> bytes = good;
        // The schema word of the first class lies at offset 8, after version (4), user count (2)
        // and class mark (2). If the writer's layout shifts, this stops the test before the patch
        // hits another byte.
        ASSERT_EQ(bytes[8], 1);
        bytes[8] = 2;
        cases.push_back({bytes, SecurityLoadStatus::kDamaged, "class schema 2"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The load status outlives the CSecurityData object, so without a reset a case could pass
        // on the status of the one before.
        ResetAll();
        theGlobal.InitPaths(dir.Join("Vexa"));
        FakeUserInterface caseUi;
        ScopedUserInterface scope(caseUi);
        WriteBytes(DataFile(), c.bytes);
        CSecurityData data;
        EXPECT_FALSE(data.Load());
        EXPECT_EQ(CSecurityData::GetLoadStatus(), c.status);
        // A refused file leaves nothing behind, not even users read before the damage: the file
        // that lacks its last byte still holds all three in full.
        EXPECT_TRUE(data.HasNoUsers());
        std::vector<SecurityPrincipal> users;
        data.GetUsers(users);
        data.GetGroups(users);
        EXPECT_TRUE(users.empty());
        EXPECT_EQ(data.CheckLogin("alice", "Secret1", nullptr), 1);
        if (c.status == SecurityLoadStatus::kNewerRecord) {
            ASSERT_FALSE(caseUi.Texts().empty());
            EXPECT_EQ(caseUi.Texts().front(), "This file is from a newer version");
        }
    }
}

TEST_F(SecurityDataTest, FolderInPlaceOfTheFileIsUnreadable) {
    ASSERT_EQ(::mkdir(DataFile().c_str(), 0700), 0);
    CSecurityData data;
    EXPECT_FALSE(data.Load());
    EXPECT_EQ(CSecurityData::GetLoadStatus(), SecurityLoadStatus::kUnreadable);
    EXPECT_TRUE(data.HasNoUsers());
}

TEST_F(SecurityDataTest, DataFilePathIsBesideTheProgram) {
    std::string path;
    EXPECT_TRUE(CSecurityData::GetDataFilePath(&path));
    EXPECT_EQ(path, DataFile());
    EXPECT_FALSE(CSecurityData::GetDataFilePath(nullptr));
}

// A data file whose name differs only in case (copied from a system that ignores case) is still
// the security data: security never turns off because of how the file name is spelled.
TEST_F(SecurityDataTest, DataFileIsFoundWhateverTheCaseOfItsName) {
    // On a file system that tells upper from lower case, opening DataFile() by its exact name
    // would miss this file. The path handed back is the spelling on disk.
    const std::string spelled = dir.Join("zsecurity.ZSC");
    WriteBytes(spelled, WriteZscBytes(TwoUsersOneGroup()));
    std::string path;
    ASSERT_TRUE(CSecurityData::GetDataFilePath(&path));
    EXPECT_EQ(path, spelled);
    CSecurityData data;
    EXPECT_FALSE(data.HasNoUsers());
}

TEST(SecurityPasswords, WipeStringEmptiesTheText) {
    std::string secret = "hunter2";
    WipeString(secret);
    EXPECT_TRUE(secret.empty());
}

// Emptying a text leaves its bytes where they were. A short text lives inside the string object
// itself, so what stays behind there after the wipe can be read back: none of the secret.
TEST(SecurityPasswords, WipeStringOverwritesTheSecretsBytes) {
    std::string secret = "hunter2";
    const auto* object = reinterpret_cast<const char*>(&secret);
    // Without this the search below would prove nothing, since a text kept on the heap lies
    // outside the object.
    ASSERT_TRUE(secret.data() >= object && secret.data() < object + sizeof secret)
        << "the short text is kept inside the string object";
    WipeString(secret);
    EXPECT_TRUE(secret.empty());
    const std::string_view left(object, sizeof secret);
    // The first letter is left out because clearing a string puts a zero over it: a search for the
    // full word would miss the rest, which may still be there.
    EXPECT_EQ(left.find("unter2"), std::string_view::npos);
}

}  // namespace
}  // namespace test_security
