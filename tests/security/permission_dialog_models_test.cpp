/*
 * Checks the models behind the permission dialogs without any window. CAccessCtrlDialogModel works
 * on its own rows for an access list and writes them back just when ApplyToSource is called, while
 * CMenuAclDialogModel offers the loaded menu trees and opens such a model for the entry of a
 * command. The fixture logs in Ursula and seeds the source list with a refusal for Otto, so Otto
 * is row 0 at the start. The last test covers the two functions that decide whether the dialogs
 * may be opened at all.
 */
#include <gtest/gtest.h>

#include "security/access_control_model.h"
#include "security/menu_acl_model.h"
#include "security_fixture.h"

using namespace test_security;

namespace {

constexpr uint32_t kUrsula = 1, kOtto = 2, kOperators = 10, kSetters = 11;

class PermissionDialogModelsTest : public SecurityTest {
protected:
    // The users have to be in the data file before the login. Two users and two groups give four
    // available rows, and the single seeded entry lets the tests tell existing rows from added
    // ones.
    PermissionDialogModelsTest() {
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(kOperators)}, MakeSid(kUrsula), "Shift lead"});
        file.users.push_back({"otto", "pw", {}, MakeSid(kOtto), "Operator"});
        file.groups.push_back({"Operators", MakeSid(kOperators), "Machine operators"});
        file.groups.push_back({"Setters", MakeSid(kSetters), "Tool setters"});
        WriteDataFile(file);
        LogIn("ursula", "pw");
        source.AddEntry(std::make_unique<CSecurityAD>(ToSid(MakeSid(kOtto)), kNoAccess));
    }
    // Gives the models the current session's query, which needs the login made in the constructor.
    std::shared_ptr<CSecurityQuery> Query() const { return theGlobal.GetSecurityQuery(); }
    // Index of a principal in the available rows (users first, then groups).
    int Available(const CAccessCtrlDialogModel& model, const std::string& name) const {
        const auto& rows = model.AvailableRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return static_cast<int>(i);
        // Records the failure and returns -1, which Add answers with NoRow, so a misspelled name
        // cannot add a wrong principal.
        ADD_FAILURE() << name;
        return -1;
    }
    // Reduces the list to plain values, the first word of each sid and the level, so that lists
    // can be compared by content instead of by entry pointers.
    static std::vector<std::pair<uint32_t, uint32_t>> Entries(const CSecurityACList& list) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& entry : list.CopyEntries())
            out.emplace_back(entry->GetSid().GetWords()[0], entry->GetAccessLevel());
        return out;
    }

    CSecurityACList source;
};

}  // namespace

TEST_F(PermissionDialogModelsTest, NodeModeShowsEntriesUsersThenGroupsAndAppliesOnOk) {
    CAccessCtrlDialogModel model(source, AccessListMode::Node, "Node: Mill 2", Query());
    EXPECT_EQ(model.CurrentColumns(), (std::vector<std::string>{"User/Group Name", "Access Type"}));
    EXPECT_EQ(model.AccessTypes(), (std::vector<std::string>{"No Access", "Full Access"}));
    ASSERT_EQ(model.Rows().size(), 1u);
    EXPECT_EQ(model.Rows()[0].name, "otto");
    EXPECT_EQ(model.Rows()[0].accessType, "No Access");
    ASSERT_EQ(model.AvailableRows().size(), 4u);
    // With two users ahead of the groups, index 2 is the first group.
    EXPECT_EQ(model.AvailableRows()[0].name, "ursula");
    EXPECT_EQ(model.AvailableRows()[2].name, "Operators");
    EXPECT_EQ(model.AvailableRows()[2].description, "Machine operators");

    // A group with "Full Access" chosen, then OK.
    EXPECT_EQ(model.Add(Available(model, "Setters"), 1), CAccessCtrlDialogModel::AddResult::Added);
    EXPECT_EQ(model.Rows().back().accessType, "Full Access");
    EXPECT_EQ(Entries(source).size(), 1u);  // nothing reaches the node before OK
    model.ApplyToSource();
    const auto applied = Entries(source);
    ASSERT_EQ(applied.size(), 2u);
    // Access type 1, the second in AccessTypes, has to arrive as kFullAccess, and the new entry
    // follows the one already in the list.
    EXPECT_EQ(applied[1], std::make_pair(ToSid(MakeSid(kSetters)).GetWords()[0], kFullAccess));
}

TEST_F(PermissionDialogModelsTest, EditsWithoutOkLeaveTheSourceAlone) {
    const auto before = Entries(source);
    {
        CAccessCtrlDialogModel model(source, AccessListMode::Node, "Node: x", Query());
        EXPECT_TRUE(model.ChangeAccessType(0, 1));
        EXPECT_EQ(model.Rows()[0].accessType, "Full Access");
        EXPECT_TRUE(model.Remove(0));
        EXPECT_FALSE(model.Remove(0));  // no such row: nothing happens
        EXPECT_FALSE(model.ChangeAccessType(3, 1));
    }  // Cancel
    EXPECT_EQ(Entries(source), before);
}

TEST_F(PermissionDialogModelsTest, DuplicatesAreRefusedWithAMessage) {
    CAccessCtrlDialogModel model(source, AccessListMode::Node, "Node: x", Query());
    // A duplicate is judged by the principal alone: Otto is listed with no access, and adding him
    // with full access is still refused. Changing the level is the job of ChangeAccessType.
    EXPECT_EQ(model.Add(Available(model, "otto"), 1), CAccessCtrlDialogModel::AddResult::AlreadyHere);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"This user/group is already here!"});
    EXPECT_EQ(model.Rows().size(), 1u);
    // Indexes below and beyond the available rows are reported as NoRow and add nothing.
    EXPECT_EQ(model.Add(-1, 0), CAccessCtrlDialogModel::AddResult::NoRow);
    EXPECT_EQ(model.Add(99, 0), CAccessCtrlDialogModel::AddResult::NoRow);
}

// A menu command is taken away from a user or a group by an entry of no access: the menu mode
// offers the access types as the node mode does (an entry of full access alone refuses nobody).
TEST_F(PermissionDialogModelsTest, MenuModeCanTakeACommandAway) {
    CAccessCtrlDialogModel model(source, AccessListMode::Menu, "Menu: Save", Query());
    EXPECT_EQ(model.CurrentColumns(), (std::vector<std::string>{"Menu Access User/Group Name", "Access Type"}));
    EXPECT_EQ(model.AccessTypes(), (std::vector<std::string>{"No Access", "Full Access"}));
    EXPECT_EQ(model.Add(Available(model, "ursula"), 0), CAccessCtrlDialogModel::AddResult::Added);
    // Otto's seeded entry is row 0, so Ursula's new one is row 1. The index into the access types
    // decides the level: 0 gives kNoAccess and 1 gives kFullAccess.
    EXPECT_EQ(model.LevelAt(1), kNoAccess);
    EXPECT_EQ(model.Rows()[1].accessType, "No Access");
    EXPECT_TRUE(model.ChangeAccessType(1, 1));
    EXPECT_EQ(model.LevelAt(1), kFullAccess);
    EXPECT_EQ(model.Rows()[1].accessType, "Full Access");
}

TEST_F(PermissionDialogModelsTest, RemovingEveryEntryAndOkEmptiesTheSource) {
    CAccessCtrlDialogModel model(source, AccessListMode::Node, "Node: x", Query());
    // The rows move up after each removal, so row 0 is removed until none is left and Remove
    // returns false.
    while (model.Remove(0)) {
    }
    // Applying has to replace the list, not merge into it; otherwise Otto's removed entry would
    // survive.
    model.ApplyToSource();
    EXPECT_EQ(source.GetEntryCount(), 0u);
}

TEST_F(PermissionDialogModelsTest, MenuDialogTakesTreesByMenuAndEditsCommandsOnly) {
    // The dialog model shows the loaded trees, so a load has to come first.
    ASSERT_TRUE(LoadMenuPermissions());
    CMenuAclDialogModel model;
    // Every menu offered has a name and shows its own tree of commands.
    const auto names = model.MenuNames();
    EXPECT_EQ(names, (std::vector<std::string>{"Main", "Velox", "DOV Ezovezed", "Job", "Popup Menu"}));
    // The position of a name in the list is also the index of its tree, and the dialog depends on
    // that pairing.
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const CMenuTreeNode* tree = model.TreeForMenu(static_cast<int>(i));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->GetName(), names[i]);
        EXPECT_FALSE(tree->GetChildren().empty());
    }
    // One past the last menu and -1 both give null instead of a tree.
    EXPECT_EQ(model.TreeForMenu(static_cast<int>(names.size())), nullptr);
    EXPECT_EQ(model.TreeForMenu(-1), nullptr);

    const CMenuTreeNode* main = model.TreeForMenu(0);
    ASSERT_NE(main, nullptr);

    // A pop-up offers no Properties; a command does, in menu mode, and OK changes the entry.
    const CMenuTreeNode* popup = main->GetChildren().front().get();
    EXPECT_FALSE(CMenuAclDialogModel::CanEditProperties(popup));
    // A pop-up has no command to restrict, so null is returned and the caller has to check for it.
    EXPECT_EQ(model.OpenProperties(popup, Query()), nullptr);
    const CMenuTreeNode* command = popup->GetChildren().front().get();
    ASSERT_TRUE(CMenuAclDialogModel::CanEditProperties(command));
    auto properties = model.OpenProperties(command, Query());
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->Title(), "Menu: " + command->GetName());
    EXPECT_EQ(properties->Mode(), AccessListMode::Menu);
    // Takes the first available principal with the first access type, that is, no access.
    properties->Add(0, 0);
    properties->ApplyToSource();
    // The entry started with an empty list, so a count of 1 shows that OK wrote to the entry the
    // tree shares with the loaded set.
    EXPECT_EQ(command->GetEntry()->GetAccessList().GetEntryCount(), 1u);
}

TEST_F(PermissionDialogModelsTest, OnlyALoggedInUserWithTheRightMayOpenTheDialogs) {
    ASSERT_TRUE(LoadMenuPermissions());
    // With open entries and a logged-in user both rights are present; this is the state the two
    // changes below start from.
    EXPECT_TRUE(CanAssignMenuPermissions());
    EXPECT_TRUE(CanAssignObjectPermissions());
    // Refuse ursula the menu-permission command.
    GetMenuPermissions()->items->FindEntry(32954)->GetAccessList().AddEntry(
        std::make_unique<CSecurityAD>(ToSid(MakeSid(kUrsula)), kNoAccess));
    // The added entry counts at once, without saving or reloading, and it touches the menu right
    // alone: object permissions are decided separately.
    EXPECT_FALSE(CanAssignMenuPermissions());
    EXPECT_TRUE(CanAssignObjectPermissions());

    // Inactive security allows every menu command, yet here it has to give false, so these
    // functions cannot rest on the command check alone.
    theGlobal.SetSecurityFlags(4);  // security inactive: nothing to assign
    EXPECT_FALSE(CanAssignMenuPermissions());
    EXPECT_FALSE(CanAssignObjectPermissions());
}
