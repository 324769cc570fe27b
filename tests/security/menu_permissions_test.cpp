/*
 * Checks how menu permissions are loaded, applied, saved and recovered after a bad file, and that
 * the program's menu tables are well formed. The fixture writes a data file with two users; a
 * typical test then logs one in and calls LoadMenuPermissions, which puts its result in the state
 * returned by GetMenuPermissions. Refusals are added straight to the loaded entries, and the
 * checks query single commands or strip a menu and compare its shape. Flags and state are global,
 * so order matters: log in, load, restrict, then save before any reset or reload that has to keep
 * the refusals.
 */
#include "security/menu_permissions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "security_fixture.h"

namespace test_security {
namespace {

// These numbers go through MakeSid, so they have to differ: an entry meant for one principal would
// otherwise match another.
constexpr uint32_t kMenuUser = 1, kMenuOther = 2, kGroup = 100;
constexpr uint32_t kCmdUserManagerId = 32932;  // Administrator > User Manager...

// A pop-up adds the commands below it at any depth but nothing for itself. The set keeps one id
// when a command appears in several menus, matching the rule that an id has one entry.
void CollectCommands(const std::vector<MenuItemDef>& items, std::set<uint32_t>& ids) {
    for (const auto& item : items) {
        if (item.IsPopup())
            CollectCommands(item.children, ids);
        else if (!item.IsSeparator())
            ids.insert(item.commandId);
    }
}

// Builds the expected set of governed commands from the menu tables. At the top level of a menu
// just the pop-ups are followed, so a plain command placed there is not counted.
std::set<uint32_t> PermissionMenuCommands() {
    std::set<uint32_t> ids;
    // This list has to agree with the menus the loader covers, because the test without a file
    // compares the number of loaded entries with the size of this set.
    for (uint32_t menu : {125u, 126u, 128u, 158u, 175u}) {
        const MenuResourceDef* def = FindMenuResource(menu);
        // An ASSERT macro cannot be used in a function that returns a value, so a missing menu is
        // recorded here and the null check below keeps the loop from dereferencing it.
        EXPECT_NE(def, nullptr) << menu;
        if (def)
            for (const auto& top : def->items)
                if (top.IsPopup())
                    CollectCommands(top.children, ids);
    }
    return ids;
}

// Gives each test the two users on disk and a fixed non-administrator role, but leaves logging in
// and loading to the test, because several tests change the flags or the file first.
class MenuPermissionsTest : public SecurityTest {
protected:
    // Ursula is in the group and Otto is not, so one group entry refuses her without naming her,
    // while an entry for Otto must leave her unaffected.
    MenuPermissionsTest() {
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(kGroup)}, MakeSid(kMenuUser)});
        file.users.push_back({"otto", "pw", {}, MakeSid(kMenuOther)});
        WriteDataFile(file);
    }

    void LogInUrsula() { LogIn("ursula", "pw"); }

    // The program is not run as the administrator unless a test says so, whoever runs the tests.
    ScopedRunsAsAdministrator m_NotAdministrator{false};

    static CMenuItemArray& Items() { return *const_cast<CMenuItemArray*>(GetMenuPermissions()->items.get()); }
    // Adds an access entry to the loaded set in memory; nothing reaches the file until
    // SaveMenuPermissions. In these tests level 0 refuses and level 8 allows. The command must
    // already have an entry: if not, the ASSERT leaves just this helper, and the calling test runs
    // on without the restriction.
    static void Restrict(uint32_t command, uint32_t sid, uint32_t level) {
        auto entry = GetMenuPermissions()->items->FindEntry(command);
        ASSERT_NE(entry, nullptr) << command;
        entry->GetAccessList().AddEntry(std::make_unique<CSecurityAD>(ToSid(MakeSid(sid)), level));
    }
};

TEST_F(MenuPermissionsTest, WithoutFileEveryMenuCommandGetsAnOpenEntry) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    const auto state = GetMenuPermissions();
    const std::set<uint32_t> expected = PermissionMenuCommands();
    ASSERT_EQ(state->items->GetCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(theGlobal.GetMenuItemCount(), state->items->GetCount());
    // Starting at 0 also requires the first id to be above 0. Strictly rising ids, an equal count
    // and membership in the expected set together prove that the loaded ids are exactly the
    // expected ones.
    uint32_t previous = 0;
    for (int i = 0; i < state->items->GetCount(); ++i) {
        const auto& entry = state->items->GetItem(i);
        EXPECT_GT(entry->GetCommandId(), previous) << "sorted by id, no id twice";
        previous = entry->GetCommandId();
        EXPECT_EQ(entry->GetValue(), 1);
        // An empty access list is what makes an entry open: it names nobody, so nobody is refused.
        EXPECT_EQ(entry->GetAccessList().GetEntryCount(), 0u);
        EXPECT_TRUE(expected.count(entry->GetCommandId()));
        EXPECT_TRUE(IsCommandAllowed(entry->GetCommandId()));
    }
    EXPECT_FALSE(IsCommandAllowed(153)) << "a command of no permission menu has no entry";
    // Valid indexes run from 0 to the count minus one; both neighbours of that range must throw
    // instead of returning an entry.
    EXPECT_THROW(state->items->GetItem(state->items->GetCount()), std::invalid_argument);
    EXPECT_THROW(state->items->GetItem(-1), std::invalid_argument);

    ASSERT_EQ(state->trees.size(), 5u);
    // The tree order is part of the contract: the permission dialog picks a tree by its position
    // in the list of menu names.
    const std::vector<std::string> names = {"Main", "Velox", "DOV Ezovezed", "Job", "Popup Menu"};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(state->trees[i]->GetName(), names[i]);
    // Follows the first branch two levels down, from the tree to its first pop-up to that pop-up's
    // first command. Pop-ups are inner nodes, and commands are leaves that lead to an entry.
    const CMenuTreeNode& file = *state->trees[0]->GetChildren().front();
    EXPECT_EQ(file.GetName(), "File") << "shown without its mnemonic mark";
    EXPECT_FALSE(file.IsLeaf());
    const CMenuTreeNode& fileNew = *file.GetChildren().front();
    EXPECT_TRUE(fileNew.IsLeaf());
    EXPECT_EQ(fileNew.GetParent(), &file);
    EXPECT_EQ(fileNew.GetEntry()->GetCommandId(), 57600u);
    EXPECT_EQ(fileNew.GetName(), "New...") << "shown without its mnemonic mark and accelerator";
}

TEST_F(MenuPermissionsTest, SecurityInactiveAllowsEverythingAndStripsNothing) {
    // The flags must be set before the load, since the load itself looks at them: it reports
    // success yet leaves the set empty.
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
    EXPECT_TRUE(LoadMenuPermissions());
    EXPECT_EQ(GetMenuPermissions()->items->GetCount(), 0) << "nothing is loaded while security is inactive";
    for (uint32_t id : {57600u, 1u, 32954u})
        EXPECT_TRUE(IsCommandAllowed(id)) << id;
    // A copy is stripped, because ApplyMenuPermissions edits the vector it is given and the menu
    // table is shared by the other tests.
    std::vector<MenuItemDef> menu = FindMenuResource(128)->items;
    const size_t before = menu.size();
    ApplyMenuPermissions(&menu);
    EXPECT_EQ(menu.size(), before);
    // A null menu has to be accepted and ignored.
    ApplyMenuPermissions(nullptr);
}

TEST_F(MenuPermissionsTest, GroupRefusalAndOtherUsersEntries) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);      // Delete refused to the user's group
    // An entry that names somebody else does not turn the list into a list of permitted users:
    // Ursula is not mentioned, so the command stays open to her.
    Restrict(32898, kMenuOther, 0);  // Rename names only another user
    Restrict(57600, kGroup, 0);
    // Command 57600 now carries level 0 for her group and level 8 for herself. The result has to
    // be allowed although the refusing entry was added first.
    Restrict(57600, kMenuUser, 8);  // the user's own entry wins
    EXPECT_FALSE(IsCommandAllowed(32870));
    EXPECT_TRUE(IsCommandAllowed(32898));
    EXPECT_TRUE(IsCommandAllowed(57600));
}

// The kind keeps its default, which has to be the plain command: Shape prints an id just for items
// that are neither separator nor pop-up.
MenuItemDef Cmd(uint32_t id) {
    MenuItemDef item;
    item.commandId = id;
    item.text = std::to_string(id);
    return item;
}
MenuItemDef Sep() {
    MenuItemDef item;
    item.kind = MenuItemKind::kSeparator;
    return item;
}
MenuItemDef Popup(std::vector<MenuItemDef> children) {
    MenuItemDef item;
    item.kind = MenuItemKind::kPopup;
    item.text = "popup";
    item.children = std::move(children);
    return item;
}

// A compact picture of a menu: ids, "-" for separators, "[...]" for pop-ups.
std::string Shape(const std::vector<MenuItemDef>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += ' ';
        if (item.IsSeparator())
            out += '-';
        else if (item.IsPopup())
            out += '[' + Shape(item.children) + ']';
        else
            out += std::to_string(item.commandId);
    }
    return out;
}

TEST_F(MenuPermissionsTest, StrippingRemovesRefusedCommandsAndTidiesSeparators) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    // Refused: 32870 (Delete) and 32898 (Rename). 57634 (Copy) and 57635 (Cut) stay allowed.
    Restrict(32870, kGroup, 0);
    // One refusal comes through the group and one through the user's own entry, so stripping is
    // tested on both routes.
    Restrict(32898, kMenuUser, 0);
    constexpr uint32_t kNoEntry = 4242;  // in no permission menu: stays
    struct Case {
        std::vector<MenuItemDef> menu;
        const char* expected;
        const char* why;
    };
    // In the fourth case, removing 32870 from 57634, separator, 32870, separator, 57635 brings two
    // separators together, and one is kept. In the last case the same tidying inside a pop-up
    // drops the leading separator and both trailing ones, leaving "[57634]".
    const Case cases[] = {
        {{Sep(), Cmd(32870), Sep()}, "", "separator, refused, separator: both separators go"},
        {{Cmd(57634), Sep(), Sep()}, "57634", "doubled separators at the end: none is left last"},
        {{Cmd(57634), Sep(), Cmd(32870)}, "57634", "a separator left last by a refused command goes"},
        {{Cmd(57634), Sep(), Cmd(32870), Sep(), Cmd(57635)},
         "57634 - 57635",
         "separators merge around a removed command"},
        {{Sep(), Cmd(57634), Cmd(32898)}, "57634", "leading separator and trailing refused command"},
        {{Cmd(57634), Sep(), Cmd(57635)}, "57634 - 57635", "nothing refused: unchanged"},
        {{Cmd(kNoEntry), Cmd(32870)}, "4242", "a command without an entry stays in the menu"},
        {{Popup({Cmd(32870), Cmd(32898)}), Sep(), Cmd(57634)}, "[] - 57634", "an emptied pop-up stays"},
        {{Popup({Sep(), Cmd(57634), Sep(), Sep(), Cmd(32870)})}, "[57634]", "pop-ups are tidied as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The case is const and stripping works in place, so every case edits its own copy.
        std::vector<MenuItemDef> menu = c.menu;
        ApplyMenuPermissions(&menu);
        EXPECT_EQ(Shape(menu), c.expected);
    }
    EXPECT_FALSE(IsCommandAllowed(kNoEntry)) << "...but the command itself is refused";
}

// What the menus offer follows the security state. While a login is pending, and after it failed,
// every command of the permission menus is taken away; with everything allowed (flags 0, or bit 4
// set) nothing is, not even a command a loaded entry refuses or all of them while the file is
// refused; a command of no permission menu always stays.
TEST_F(MenuPermissionsTest, MenusOfferTheGovernedCommandsAsTheSecurityStateAllows) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    constexpr uint32_t kNoEntry = 4242;
    // One id for each situation: open entry, refused entry, a second open entry, and a command
    // that has no entry at all. The order matters, because the expected strings list the ids in
    // this order.
    const uint32_t ids[] = {57600, 32870, kCmdUserManagerId, kNoEntry};
    const struct {
        int flags;
        const char* offered;
        const char* offeredWhileFileRefused;
        const char* why;
    } cases[] = {
        {kSecurityActive, "57600 32932 4242", "4242", "logged in: only what the entries refuse goes"},
        {kSecurityLoginPending, "4242", "4242", "a login pending or failed: every governed command goes"},
        {kSecurityAllowAll, "57600 32870 32932 4242", "57600 32870 32932 4242", "security off: all allowed"},
        {0, "57600 32870 32932 4242", "57600 32870 32932 4242", "flags 0: everything allowed"},
        {kSecurityActive | kSecurityAllowAll, "57600 32870 32932 4242", "57600 32870 32932 4242",
         "bit 4 beside bit 1: everything allowed"},
    };
    // Works out the offer twice, once by asking IsMenuCommandRefused for each id and once by
    // stripping a menu made of the same ids, and requires both to agree. A change to one path
    // alone therefore fails here even if the table below is still met.
    const auto offeredNow = [&ids](int flags) {
        theGlobal.SetSecurityFlags(flags);
        std::vector<MenuItemDef> menu;
        std::string offered;
        for (const uint32_t id : ids) {
            menu.push_back(Cmd(id));
            if (!IsMenuCommandRefused(id))
                offered += (offered.empty() ? "" : " ") + std::to_string(id);
        }
        StripMenu(menu);
        EXPECT_EQ(Shape(menu), offered) << "the menus strip what the windows disable";
        return offered;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(offeredNow(c.flags), c.offered);
    }
    // A damaged file refused at the last load (security switched off later keeps that state).
    theGlobal.SetSecurityFlags(kSecurityActive);
    // Four bytes hold the version word and stop before the entry count.
    WriteBytes(MenuFile(), {1, 0, 0, 0});
    ASSERT_FALSE(LoadMenuPermissions());
    ASSERT_TRUE(GetMenuPermissions()->refused);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the file refused; ") + c.why);
        EXPECT_EQ(offeredNow(c.flags), c.offeredWhileFileRefused);
    }
}

TEST_F(MenuPermissionsTest, SavedFileRoundTrip) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    Restrict(32870, kMenuOther, 8);
    ASSERT_TRUE(SaveMenuPermissions());
    const int count = GetMenuPermissions()->items->GetCount();

    // Drops the set in memory, so the refusals found after the next load can have come from the
    // file alone.
    ResetMenuPermissionsForTesting();
    ASSERT_TRUE(LoadMenuPermissions());
    const auto state = GetMenuPermissions();
    EXPECT_EQ(state->items->GetCount(), count);
    const auto entry = state->items->FindEntry(32870);
    ASSERT_NE(entry, nullptr);
    // Both entries must survive, the refusing one for the group and the allowing one for Otto.
    // Comparing the answers alone would miss the loss of the second, since it does not affect
    // Ursula.
    ASSERT_EQ(entry->GetAccessList().GetEntryCount(), 2u);
    EXPECT_FALSE(IsCommandAllowed(32870));
    EXPECT_TRUE(IsCommandAllowed(32898));
    // A clean round trip shows no message.
    EXPECT_TRUE(ui.Boxes().empty());
}

// A permission file whose name differs only in case is read, written and deleted as the one file:
// its refusals hold, and no second file appears beside it.
TEST_F(MenuPermissionsTest, PermissionFileIsFoundWhateverTheCaseOfItsName) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    ASSERT_TRUE(SaveMenuPermissions());
    const std::string spelled = dir.Join("ZORVANTA.zml");
    // Renaming leaves a single file on disk under the other spelling, so the load below has to
    // match the name without regard to case.
    ASSERT_EQ(std::rename(MenuFile().c_str(), spelled.c_str()), 0);

    ResetMenuPermissionsForTesting();
    ASSERT_TRUE(LoadMenuPermissions());
    EXPECT_FALSE(IsCommandAllowed(32870));
    // Saving has to reuse the spelling found on disk. Writing to the default name would leave two
    // files, and a later load could read the one without the latest refusals.
    ASSERT_TRUE(SaveMenuPermissions());
    EXPECT_FALSE(std::filesystem::exists(MenuFile())) << "a second file was written beside it";
    EXPECT_TRUE(std::filesystem::exists(spelled));
}

// The stored layout of a two-entry file, byte for byte.
std::vector<uint8_t> TwoEntryFile(uint32_t countWord, uint32_t firstId = 100, uint32_t secondId = 200) {
    std::vector<uint8_t> bytes;
    AppendU32(bytes, 1);          // file version
    AppendU32(bytes, countWord);  // entry count
    AppendU32(bytes, 1);          // array version
    // The array's own count is the leading 2 and stays fixed whatever countWord says, which is how
    // the two counts are made to disagree. The 13 is the length of the class name that follows.
    bytes.insert(bytes.end(), {2, 0, 0xFF, 0xFF, 1, 0, 13, 0});
    const std::string name = "CMenuItemNode";
    bytes.insert(bytes.end(), name.begin(), name.end());
    AppendU32(bytes, 1);  // entry version
    AppendU32(bytes, 1);  // value
    AppendU32(bytes, firstId);
    bytes.insert(bytes.end(), {0, 0});  // empty access list
    // The second entry has these two bytes where the first has its class name, so the name is
    // stored once per file.
    bytes.insert(bytes.end(), {0x01, 0x80});
    AppendU32(bytes, 1);
    AppendU32(bytes, 1);
    AppendU32(bytes, secondId);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

TEST_F(MenuPermissionsTest, StoredBytesOfTwoEntries) {
    CMenuItemArray items;
    // InsertCommand returns the position taken, not the order of arrival: 200 goes to 0, then 100
    // goes to 0 ahead of it, and 150 lands at 1 between them. A repeated id gives -1 and adds
    // nothing.
    EXPECT_EQ(items.InsertCommand(200, 1), 0);
    EXPECT_EQ(items.InsertCommand(100, 1), 0);
    EXPECT_EQ(items.InsertCommand(200, 1), -1) << "an id gets one entry";
    EXPECT_EQ(items.InsertCommand(150, 1), 1);
    EXPECT_EQ(items.FindCommand(150), 1);
    EXPECT_EQ(items.FindCommand(151), -1);
    CMenuItemArray two;
    // Inserted in descending order on purpose: the stored bytes must list 100 before 200, as the
    // parser refuses ids that do not rise.
    two.InsertCommand(200, 1);
    two.InsertCommand(100, 1);
    EXPECT_EQ(FormatMenuPermissionFile(two), TwoEntryFile(2));

    CMenuItemArray parsed;
    EXPECT_EQ(ParseMenuPermissionFile(TwoEntryFile(2), parsed), 1u);
    ASSERT_EQ(parsed.GetCount(), 2);
    EXPECT_EQ(parsed.GetItem(1)->GetCommandId(), 200u);
}

TEST_F(MenuPermissionsTest, DamagedFilesAreRefused) {
    std::vector<uint8_t> newerEntry = TwoEntryFile(2);
    std::vector<uint8_t> truncated = TwoEntryFile(2);
    // Cuts the second entry's access list in half, so the data ends inside a field.
    truncated.pop_back();
    // The offset is 33: twelve bytes of leading words, two for the array count, six for the three
    // words before the name, and thirteen for the name. Any change to the layout in TwoEntryFile
    // has to be followed here.
    newerEntry[12 + 2 + 2 + 2 + 2 + 13] = 2;  // first entry's version word
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;  // part of the message shown
        const char* why;
    };
    const Case cases[] = {
        {TwoEntryFile(3), "disagrees", "count larger than the array"},
        {TwoEntryFile(1), "disagrees", "count smaller than the array"},
        {TwoEntryFile(0xFFFFFFFF), "disagrees", "absurd count"},
        {TwoEntryFile(2, 200, 100), "out of order", "entries out of order"},
        {TwoEntryFile(2, 100, 100), "out of order", "an id twice"},
        {truncated, "cannot be used", "truncated"},
        {{1, 0, 0, 0}, "cannot be used", "no count"},
        {newerEntry, "newer version", "entry of a newer version"},
        {[] {
             std::vector<uint8_t> b;
             AppendU32(b, 2);
             AppendU32(b, 0);
             return b;
         }(),
         "newer version", "file of a newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Everything global is reset for each case, and the paths and login are set up again. The
        // separate message recorder makes the count of one message at the end apply to this case
        // alone.
        ResetAll();
        theGlobal.InitPaths(dir.Join("Vexa"));
        FakeUserInterface caseUi;
        // Declared after caseUi so that it is destroyed first; the recorder must not disappear
        // while it is still installed.
        ScopedUserInterface scope(caseUi);
        LogInUrsula();
        // The damaged bytes of the previous case are still on disk. Without this removal the load
        // that has to succeed would read them and fail.
        std::filesystem::remove(MenuFile());
        ASSERT_TRUE(LoadMenuPermissions());  // a good set first: a refused reload must not keep it
        ASSERT_GT(GetMenuPermissions()->items->GetCount(), 0);
        WriteBytes(MenuFile(), c.bytes);
        EXPECT_FALSE(LoadMenuPermissions());
        const auto state = GetMenuPermissions();
        // Nothing of the good set may remain: entries kept from it would be open ones, and the
        // commands would stay allowed.
        EXPECT_EQ(state->items->GetCount(), 0);
        EXPECT_TRUE(state->trees.empty());
        EXPECT_FALSE(IsCommandAllowed(57600)) << "with the file refused, commands stay refused";
        ASSERT_EQ(caseUi.Texts().size(), 1u);
        EXPECT_NE(caseUi.Texts()[0].find(c.message), std::string::npos) << caseUi.Texts()[0];
    }
}

TEST_F(MenuPermissionsTest, ReloadLeavesHoldersWithLiveEntries) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    const auto oldState = GetMenuPermissions();
    // The raw pointer owns nothing. The old trees have to outlive the reload, since the last check
    // reads through this leaf while oldState is still in scope.
    const CMenuTreeNode* leaf = oldState->trees[0]->GetChildren().front()->GetChildren().front().get();
    const std::shared_ptr<CMenuItemNode> heldEntry = leaf->GetEntry();

    ASSERT_TRUE(SaveMenuPermissions());
    ASSERT_TRUE(LoadMenuPermissions());
    const auto newState = GetMenuPermissions();
    EXPECT_EQ(newState->trees.size(), 5u) << "a reload replaces the trees instead of adding a second set";
    // Compares object identity, not content: the reload must build a new entry for the same id
    // instead of refilling the one somebody still holds.
    EXPECT_NE(newState->items->FindEntry(57600), heldEntry);
    EXPECT_EQ(heldEntry->GetCommandId(), 57600u) << "the old entry is still alive for its holder";
    EXPECT_EQ(leaf->GetEntry()->GetCommandId(), 57600u);
}

TEST_F(MenuPermissionsTest, RemoveSecuritySwitchDeletesTheFile) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    ASSERT_TRUE(SaveMenuPermissions());
    // The switch acts during the next load. Ursula has no refusal on 32954, so she holds the right
    // the switch requires; the file is deleted and the load yields open entries.
    theGlobal.SetRemoveSecurity(1);
    ASSERT_TRUE(LoadMenuPermissions());
    EXPECT_FALSE(std::filesystem::exists(MenuFile()));
    EXPECT_TRUE(IsCommandAllowed(32870));
    EXPECT_EQ(theGlobal.GetRemoveSecurity(), 1);
}

TEST_F(MenuPermissionsTest, RemoveSecuritySwitchNeedsTheRightToAssignMenuPermissions) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    // This refusal makes the difference from the test above. It has to be saved, because the load
    // that handles the switch judges the right by what the file says.
    Restrict(32954, kMenuUser, 0);
    ASSERT_TRUE(SaveMenuPermissions());
    theGlobal.SetRemoveSecurity(1);
    ASSERT_TRUE(LoadMenuPermissions());
    EXPECT_TRUE(std::filesystem::exists(MenuFile()));
    EXPECT_FALSE(IsCommandAllowed(32870));
    // The refused switch is cleared, not just ignored, and the user is told once.
    EXPECT_EQ(theGlobal.GetRemoveSecurity(), 0) << "the switch no longer strips node permissions either";
    ASSERT_EQ(ui.Texts().size(), 1u);
}

// A refused file must stay closed: no command of the permission menus comes back through the
// menus, "Save All" does not write the empty set over the file, and the remove-security switch
// (whose right cannot be checked) is refused.
TEST_F(MenuPermissionsTest, ARefusedFileKeepsEveryRestrictableCommandRefused) {
    LogInUrsula();
    ASSERT_TRUE(LoadMenuPermissions());
    Restrict(32870, kGroup, 0);
    ASSERT_TRUE(SaveMenuPermissions());
    std::vector<uint8_t> damaged = platform::ReadWholeFile(MenuFile());
    // One missing byte at the end is enough to have the whole file refused, including the entries
    // before it that are still complete.
    damaged.pop_back();
    WriteBytes(MenuFile(), damaged);
    theGlobal.SetRemoveSecurity(1);

    EXPECT_FALSE(LoadMenuPermissions());
    EXPECT_TRUE(GetMenuPermissions()->refused);
    EXPECT_EQ(theGlobal.GetRemoveSecurity(), 0);
    EXPECT_TRUE(std::filesystem::exists(MenuFile()));

    constexpr uint32_t kNoEntry = 4242;  // in no permission menu
    std::vector<MenuItemDef> menu = {Cmd(57634), Sep(), Cmd(32870), Cmd(kNoEntry), Popup({Cmd(57635)})};
    StripMenu(menu);
    // The two refused commands go, the separator between them would then stand first and goes too,
    // and the pop-up stays although its one command was taken. Only 4242, which no permission menu
    // contains, is left.
    EXPECT_EQ(Shape(menu), "4242 []");
    EXPECT_FALSE(IsCommandAllowed(57634));

    EXPECT_FALSE(SaveMenuPermissions());  // what "Save All" does
    // Comparing the bytes shows that the failed save did not touch the file; a message or a return
    // value alone would not.
    EXPECT_EQ(platform::ReadWholeFile(MenuFile()), damaged);
    ASSERT_TRUE(LoadMenuPermissions() == false);
    // Only the permission dialog's own save replaces the refused file.
    EXPECT_TRUE(SaveMenuPermissions(MenuPermissionSave::kFromPermissionDialog));
    EXPECT_NE(platform::ReadWholeFile(MenuFile()), damaged);
    // Saving from the dialog lifts the refused state at once, before any reload.
    EXPECT_FALSE(GetMenuPermissions()->refused);
    EXPECT_TRUE(LoadMenuPermissions());
}

// A refused file (damaged or newer) keeps every command refused for users; the administrator alone
// reaches the permission dialog, over open entries, to write a good file, and the message says so.
TEST_F(MenuPermissionsTest, ARefusedFileLetsOnlyTheAdministratorWriteAGoodOne) {
    // A file of version 2 with no entries: it is complete, so the version is the only reason to
    // refuse it.
    std::vector<uint8_t> newer;
    AppendU32(newer, 2);
    AppendU32(newer, 0);
    const struct {
        std::vector<uint8_t> bytes;
        bool administrator;
        const char* shown;  // part of the last message
        const char* why;
    } cases[] = {
        {{1, 0, 0, 0}, false, "until an administrator writes a good file", "damaged, a user"},
        {{1, 0, 0, 0}, true, "As the administrator you may write a good file", "damaged, the administrator"},
        {newer, false, "newer version", "newer, a user"},
        {newer, true, "As the administrator you may write a good file", "newer, the administrator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ResetAll();
        theGlobal.InitPaths(dir.Join("Vexa"));
        // Overrides the fixture's non-administrator role until the end of the iteration.
        ScopedRunsAsAdministrator administrator(c.administrator);
        FakeUserInterface caseUi;
        ScopedUserInterface scope(caseUi);
        LogInUrsula();
        // Overwrites whatever the case before left, which after an administrator case is a good
        // file.
        WriteBytes(MenuFile(), c.bytes);
        EXPECT_FALSE(LoadMenuPermissions());
        ASSERT_FALSE(caseUi.Texts().empty());
        // The last message is checked because the number of messages is left open here.
        EXPECT_NE(caseUi.Texts().back().find(c.shown), std::string::npos) << caseUi.Texts().back();

        EXPECT_EQ(IsCommandAllowed(32954), c.administrator) << "Assign Menu Permissions";
        // These stay refused for the administrator as well: the role opens the way to the repair
        // and nothing else.
        for (const uint32_t refused : {57600u, 32932u, 32870u})
            EXPECT_FALSE(IsCommandAllowed(refused)) << refused;
        std::vector<MenuItemDef> menu = {Cmd(32932), Cmd(32954), Cmd(57600)};
        StripMenu(menu);
        EXPECT_EQ(Shape(menu), c.administrator ? "32954" : "");
        // The administrator gets trees to edit despite the refused file; a user gets none.
        EXPECT_EQ(GetMenuPermissions()->trees.empty(), !c.administrator);
        if (!c.administrator)
            continue;
        // The dialog's OK writes the open entries, and the file is good again.
        ASSERT_TRUE(SaveMenuPermissions(MenuPermissionSave::kFromPermissionDialog));
        // Loading again proves that the file on disk is good, not just the state in memory.
        EXPECT_TRUE(LoadMenuPermissions());
        EXPECT_TRUE(IsCommandAllowed(57600));
    }
}

TEST_F(MenuPermissionsTest, SaveDoesNothingWhileSecurityIsInactive) {
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
    // Having nothing to do counts as success, so a caller need not check first whether security is
    // active.
    EXPECT_TRUE(SaveMenuPermissions());
    EXPECT_FALSE(std::filesystem::exists(MenuFile()));
}

TEST(MenuTable, MenusAreWellFormed) {
    const auto& menus = ProgramMenuResources();
    ASSERT_FALSE(menus.empty());
    // Strictly rising ids also rule out a menu id used twice.
    for (size_t i = 1; i < menus.size(); ++i)
        EXPECT_LT(menus[i - 1].id, menus[i].id);
    for (uint32_t id : {125u, 126u, 128u, 153u, 158u, 175u})
        EXPECT_NE(FindMenuResource(id), nullptr) << id;
    EXPECT_EQ(FindMenuResource(1), nullptr);
    // These commands have to lie inside the pop-ups of the permission menus. One moved elsewhere
    // would lose its entry, and a command without an entry is refused while security is active.
    const std::set<uint32_t> commands = PermissionMenuCommands();
    for (uint32_t id : {57600u, 57601u, 57603u, 57664u, 32932u, 32954u, 32884u, 11000u, 32887u})
        EXPECT_TRUE(commands.count(id)) << id << " is checked by its update handler and needs an entry";
    // An unknown menu id gets a fallback name, not a failure.
    EXPECT_EQ(GetMenuTreeName(999), "Untitled");
}

// The letter after a single '&' ("&&" is a plain ampersand), lower case; 0 for none.
char MenuMnemonicOf(const std::string& text) {
    // Stopping one short of the end means a lone '&' in last place is no mnemonic, which agrees
    // with MenuItemLabel keeping it as text.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        // Both characters of a pair are skipped, otherwise the second would be taken for a mark.
        // "Cut && Paste" gives 0, while "Save &As..." gives 'a'.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // Passing a negative char to std::tolower is undefined, so the character goes through
        // unsigned char first.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

void ExpectUniqueMnemonics(const std::vector<MenuItemDef>& items, const std::string& where) {
    // A new map for each level: the same letter may be used again inside a pop-up, but a pop-up
    // and the commands next to it share one set.
    std::map<char, std::string> seen;
    for (const MenuItemDef& item : items) {
        if (item.IsSeparator())
            continue;
        if (const char key = MenuMnemonicOf(item.text); key != 0) {
            // On a clash emplace keeps the existing element, so the iterator leads to the first
            // item with this letter and the message can name both.
            const auto [it, added] = seen.emplace(key, item.text);
            EXPECT_TRUE(added) << where << ": \"" << item.text << "\" and \"" << it->second << "\" share '" << key
                               << "'";
        }
        if (item.IsPopup())
            ExpectUniqueMnemonics(item.children, where + " > " + item.text);
    }
}

TEST(MenuTable, MenuItemLabelDropsMnemonicsAndAccelerators) {
    EXPECT_EQ(MenuItemLabel("Save &As...\tCtrl+S"), "Save As...");
    EXPECT_EQ(MenuItemLabel("Cut && Paste"), "Cut & Paste");
    EXPECT_EQ(MenuItemLabel("Plain"), "Plain");
    EXPECT_EQ(MenuItemLabel("End&"), "End&");
}

TEST(MenuTable, NoTwoItemsOfOneMenuShareAMnemonic) {
    for (const MenuResourceDef& menu : ProgramMenuResources())
        ExpectUniqueMnemonics(menu.items, "menu " + std::to_string(menu.id));
}

}  // namespace
}  // namespace test_security
