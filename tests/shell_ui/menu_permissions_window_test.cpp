/*
 * Checks that the main window's menu bar leaves out commands refused to the logged-in user's group
 * and shows them when security allows everything. Set-up writes a security file and a permission
 * file into a temporary program folder; the test loads them in that order, with a scripted login,
 * and then builds the frame. Security and permission state is global, so it is reset on both sides
 * of the test.
 */
#include "gui_test_support.h"
#include "security/login.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"
#include "security/security_startup.h"
#include "security/zsc_writer.h"

namespace {

using namespace test_security;

constexpr uint32_t kUser = 1, kGroup = 100;

class LoginAs : public ILoginPrompt {
public:
    // Passes the fixture user's name and password to the real model, so the login succeeds only if
    // they match the security file.
    bool RunLoginDialog(CLoginDialogModel& model) override {
        std::string user = "ursula", password = "pw";
        return model.OnOK(user, password).close;
    }
};

// The main window's menus over a fixture security file: a user whose group may not save, save
// all, or open the shop-floor options.
class MenuPermissionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        theGlobal.Reset();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        // Comes after the resets and before the files are written, so paths lead to the temporary
        // folder.
        theGlobal.InitPaths(program.Join("Vexa"));
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(kGroup)}, MakeSid(kUser)});
        WriteBytes(program.Join("ZSecurity.zsc"), WriteZscBytes(file));

        CMenuItemArray items;
        for (uint32_t refused : {57603u, 32785u, 33015u}) {
            items.InsertCommand(refused, 1);
            // The entry names the group, not the user, with rights 0; ursula is refused through
            // her membership.
            items.FindEntry(refused)->GetAccessList().AddEntry(
                std::make_unique<CSecurityAD>(ToSid(MakeSid(kGroup)), 0));
        }
        WriteBytes(program.Join("Zorvanta.zml"), FormatMenuPermissionFile(items));
    }
    void TearDown() override {
        theGlobal.Reset();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
    }

    test_support::ScopedTempDir program;
    test_support::ScopedRegistryDir registry;
    CWxUserInterface ui;
    ScopedUserInterface uiScope{ui};
    LoginAs login;
    ScopedLoginPrompt loginScope{login};
};

TEST_F(MenuPermissionWindowTest, TheMainMenuHoldsOnlyWhatTheUserMayUse) {
    ASSERT_TRUE(InitializeSecurity());
    ASSERT_TRUE(LoadMenuPermissions());
    auto* manager = new CDNCDocManager;
    auto* frame = new CMainFrame(manager);
    ASSERT_NE(frame->GetMenuBar(), nullptr);
    const std::vector<int> ids = MenuBarIds(*frame->GetMenuBar());
    for (int refused : {57603, 32785, 33015})
        EXPECT_FALSE(Contains(ids, refused)) << refused;
    for (int allowed : {57600, 57601, 57604, 57665, 32972, 57664})
        EXPECT_TRUE(Contains(ids, allowed)) << allowed;
    frame->Destroy();
    // Destroy only schedules the deletion, so events are pumped to remove the frame before the
    // manager it was given.
    ProcessPendingEvents();
    delete manager;

    // Without security everything shows.
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
    manager = new CDNCDocManager;
    frame = new CMainFrame(manager);
    EXPECT_TRUE(Contains(MenuBarIds(*frame->GetMenuBar()), 57603));
    frame->Destroy();
    ProcessPendingEvents();
    delete manager;
}

}  // namespace
