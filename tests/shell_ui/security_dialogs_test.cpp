// The login and permission dialogs as the user meets them, over a fixture security file.
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <functional>

#include "gui_test_support.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"
#include "security/security_query.h"
#include "security/ui/access_control_dialog.h"
#include "security/ui/login_dialog.h"
#include "security/ui/menu_acl_dialog.h"
#include "security/zsc_writer.h"

namespace {

using namespace test_security;

constexpr uint32_t kUrsula = 1, kOtto = 2, kOperators = 10, kSetters = 11;


void SelectRow(wxListCtrl* list, const wxString& name) {
    const long row = list->FindItem(-1, name);
    ASSERT_GE(row, 0) << name;
    list->SetItemState(row, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
}

class SecurityDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        theGlobal.Reset();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        theGlobal.InitPaths(program.Join("Vexa"));
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(kOperators)}, MakeSid(kUrsula)});
        file.users.push_back({"otto", "pw", {}, MakeSid(kOtto)});
        file.groups.push_back({"Operators", MakeSid(kOperators), "Machine operators"});
        file.groups.push_back({"Setters", MakeSid(kSetters), "Tool setters"});
        WriteBytes(program.Join("ZSecurity.zsc"), WriteZscBytes(file));
        query = std::make_shared<CSecurityQuery>();
        theGlobal.SetSecurityQuery(query);
    }
    void TearDown() override {
        theGlobal.Reset();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
    }
    void LogIn(const std::string& user) {
        ASSERT_EQ(query->CheckLogin(user, "pw"), 0);
        theGlobal.SetSecurityFlags(1);
    }

    test_support::ScopedTempDir program;
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    CWxLoginPrompt prompt;
    ScopedLoginPrompt promptScope{prompt};
    std::shared_ptr<CSecurityQuery> query;
};

// Types into the dialog and presses OK; gives up (Cancel) when the login is refused.
Answer<CLoginDialog> TypeAndPressOk(const std::string& user, const std::string& password) {
    return Answer<CLoginDialog>([=](CLoginDialog* dialog) {
        EXPECT_TRUE(dialog->PasswordControl()->HasFlag(wxTE_PASSWORD));
        dialog->UserControl()->SetStringSelection(user);
        dialog->PasswordControl()->ChangeValue(password);
        const bool accepted = dialog->PressOk();
        if (accepted) {
            EXPECT_TRUE(dialog->PasswordControl()->IsEmpty());  // nothing of it stays in the field
        }
        return accepted ? wxID_OK : wxID_CANCEL;
    });
}

}  // namespace

TEST_F(SecurityDialogsTest, LoginAcceptedRefusedOrCancelled) {
    bool accepted = false;
    wxTEST_DIALOG(accepted = query->ShowLoginDialog(), TypeAndPressOk("otto", "pw"));
    EXPECT_TRUE(accepted);
    ASSERT_NE(query->GetLoggedInUser(), nullptr);

    auto second = std::make_shared<CSecurityQuery>();
    wxTEST_DIALOG(accepted = second->ShowLoginDialog(), TypeAndPressOk("otto", "wrong"));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(second->GetLoggedInUser(), nullptr);
    EXPECT_FALSE(ui.Texts().empty());  // the refusal was said

    wxTEST_DIALOG(accepted = second->ShowLoginDialog(), Answer<CLoginDialog>([](CLoginDialog* dialog) {
                      EXPECT_EQ(dialog->UserControl()->GetCount(), 2u);  // every user, sorted
                      EXPECT_EQ(dialog->UserControl()->GetString(0), "otto");
                      return wxID_CANCEL;
                  }));
    EXPECT_FALSE(accepted);
}

TEST_F(SecurityDialogsTest, NodePermissionsEditedAndKeptOnlyOnOk) {
    LogIn("ursula");
    CSecurityACList nodeList;
    {
        CAccessCtrlDialogModel model(nodeList, AccessListMode::Node, "Node: Mill 2", query);
        bool ok = false;
        wxTEST_DIALOG(ok = RunAccessCtrlDialog(nullptr, model), Answer<CAccessCtrlDialog>([](CAccessCtrlDialog* d) {
                          EXPECT_TRUE(d->AccessTypeChoice()->IsShown());
                          EXPECT_EQ(d->CurrentList()->GetColumnCount(), 2);
                          d->AccessTypeChoice()->SetSelection(1);  // Full Access
                          SelectRow(d->AvailableList(), "Setters");
                          d->AddFocused();
                          EXPECT_EQ(d->CurrentList()->GetItemCount(), 1);
                          EXPECT_EQ(d->CurrentList()->GetItemText(0, 1), "Full Access");
                          return wxID_OK;
                      }));
        EXPECT_TRUE(ok);
    }
    ASSERT_EQ(nodeList.GetEntryCount(), 1u);
    EXPECT_EQ(nodeList.CopyEntries()[0]->GetAccessLevel(), kFullAccess);

    // Removing it and pressing Cancel changes nothing.
    CAccessCtrlDialogModel model(nodeList, AccessListMode::Node, "Node: Mill 2", query);
    wxTEST_DIALOG(RunAccessCtrlDialog(nullptr, model), Answer<CAccessCtrlDialog>([](CAccessCtrlDialog* d) {
                      SelectRow(d->CurrentList(), "Setters");
                      d->RemoveFocused();
                      EXPECT_EQ(d->CurrentList()->GetItemCount(), 0);
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(nodeList.GetEntryCount(), 1u);
}

TEST_F(SecurityDialogsTest, MenuPermissionsEditedThroughTheTreeAndSavedOnOk) {
    LogIn("ursula");
    ASSERT_TRUE(LoadMenuPermissions());
    bool saved = false;
    wxTEST_DIALOG(saved = RunMenuAclDialog(nullptr), Answer<CMenuAclDialog>([](CMenuAclDialog* d) {
                      EXPECT_EQ(d->MenuChoice()->GetCount(), 6u);
                      wxTreeCtrl* tree = d->Tree();
                      const wxTreeItemId root = tree->GetRootItem();
                      EXPECT_EQ(tree->GetItemText(root), "Main");
                      wxTreeItemIdValue cookie;
                      const wxTreeItemId popup = tree->GetFirstChild(root, cookie);
                      tree->SelectItem(popup);
                      EXPECT_FALSE(d->FindWindow(kMenuAclPropertiesControl)->IsEnabled());
                      wxTreeItemIdValue inner;
                      const wxTreeItemId command = tree->GetFirstChild(popup, inner);
                      tree->SelectItem(command);
                      EXPECT_TRUE(d->FindWindow(kMenuAclPropertiesControl)->IsEnabled());
                      d->MenuChoice()->SetSelection(3);
                      d->ShowMenu(3);  // the shop-floor menu carries no permissions
                      EXPECT_FALSE(tree->GetRootItem().IsOk());
                      return wxID_OK;
                  }));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::ifstream(program.Join("Zorvanta.zml")).good());
}

TEST_F(SecurityDialogsTest, AUserWithoutTheRightNeverSeesTheMenuPermissionDialog) {
    LogIn("otto");
    ASSERT_TRUE(LoadMenuPermissions());
    GetMenuPermissions()->items->FindEntry(32954)->GetAccessList().AddEntry(
        std::make_unique<CSecurityAD>(ToSid(MakeSid(kOtto)), kNoAccess));
    EXPECT_FALSE(CanAssignMenuPermissions());
    bool saved = true;
    bool shown = false;
    wxTEST_DIALOG(saved = RunMenuAclDialog(nullptr), Answer<CMenuAclDialog>([&shown](CMenuAclDialog*) {
                                                         shown = true;
                                                         return wxID_OK;
                                                     }).Optional());
    EXPECT_FALSE(shown);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::ifstream(program.Join("Zorvanta.zml")).good());
}
