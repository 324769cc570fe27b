// The login and permission dialogs as the user meets them, over a fixture security file: shown
// for real, driven by pressing their buttons.
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "gui_test_support.h"
#include "modal_script.h"
#include "resources/dialog_labels.h"
#include "resources/image_table.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"
#include "security/security_query.h"
#include "security/ui/access_control_dialog.h"
#include "security/ui/login_dialog.h"
#include "security/ui/menu_acl_dialog.h"
#include "security/zsc_writer.h"
#include "x_test_connection.h"

namespace {

using namespace test_security;

// These numbers become SIDs through MakeSid. Users and groups draw on the same numbers, so 1 and 2
// for the users and 10 and 11 for the groups keep the four SIDs distinct.
constexpr uint32_t kUrsula = 1, kOtto = 2, kOperators = 10, kSetters = 11;

// Gives each test a temporary program folder with its own security file, and a query that is both
// a member here and registered in theGlobal. The state behind theGlobal, CSecurityData and the
// menu permissions is process-wide, so it is reset on both sides of a test; otherwise a login or
// an edited permission would carry over into the next one.
class SecurityDialogsTest : public ::testing::Test {
protected:
    // The order matters: old state is cleared before the new paths are set, and the security file
    // is on disk before the query that answers from it is made. Ursula belongs to Operators, otto
    // to no group, and Setters has no member, so a test can add Setters to a list without touching
    // the rights of either user.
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
    // Runs while the members are still alive, so theGlobal lets go of the query before the fake
    // user interface, the prompt and the temporary folder are destroyed.
    void TearDown() override {
        theGlobal.Reset();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
    }
    // CheckLogin returns 0 for an accepted login. The ASSERT leaves only this helper: after a
    // refusal the test carries on, with the failure recorded and the security flags not set.
    void LogIn(const std::string& user) {
        ASSERT_EQ(query->CheckLogin(user, "pw"), 0);
        theGlobal.SetSecurityFlags(1);
    }

    // Members are destroyed from the last to the first, so their order is part of the design: each
    // scope ends before the object it was given (uiScope before ui, promptScope before prompt),
    // and the program folder is among the last to go.
    test_support::ScopedTempDir program;
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    CWxLoginPrompt prompt;
    ScopedLoginPrompt promptScope{prompt};
    std::shared_ptr<CSecurityQuery> query;
};

// Types into the dialog and presses OK; gives up (Cancel) when the login is refused.
std::function<void(CLoginDialog*)> TypeAndPressOk(const std::string& user, const std::string& password) {
    // Captured by copy, because the script calls this only once the dialog is up, long after the
    // strings passed in as temporaries have gone.
    return [=](CLoginDialog* dialog) {
        EXPECT_TRUE(dialog->PasswordControl()->HasFlag(wxTE_PASSWORD));
        dialog->UserControl()->SetStringSelection(user);
        dialog->PasswordControl()->ChangeValue(password);
        PressButton(dialog, wxID_OK);
        // A refused login leaves the dialog in its modal loop. Without the Cancel, ShowLoginDialog
        // would never return and the test would hang; with it, a refusal reaches the caller as
        // false.
        if (dialog->IsModal()) {
            PressButton(dialog, wxID_CANCEL);
        } else {
            EXPECT_TRUE(dialog->PasswordControl()->IsEmpty());  // nothing of it stays in the field
        }
    };
}

// The dialog's Help button (57670) is there, and greyed: the fixture installs no help document.
void ExpectGreyedHelpButton(wxWindow* dialog) {
    wxWindow* help = dialog->FindWindow(ToWxId(kHelpButtonCommand));
    ASSERT_NE(help, nullptr) << "no Help button";
    EXPECT_TRUE(help->IsShown());
    EXPECT_FALSE(help->IsEnabled()) << "Help offered without a help document";
}

// The bitmap button shows the program's own picture of that id (add 275, remove 274), not a
// stand-in of the toolkit's.
void ExpectButtonPicture(wxWindow* dialog, int controlId, uint32_t pictureId) {
    // The cast gives null both for a missing control and for one that is not a bitmap button, so
    // the one check below covers both.
    auto* button = dynamic_cast<wxBitmapButton*>(dialog->FindWindow(controlId));
    ASSERT_NE(button, nullptr) << controlId;
    const EmbeddedImage* picture = FindProgramImage(pictureId);
    ASSERT_NE(picture, nullptr) << pictureId;
    const wxImage shown = button->GetBitmapLabel().ConvertToImage();
    ASSERT_TRUE(shown.IsOk()) << controlId;
    // The expected picture is drawn from the SVG at the size the button really shows, so the
    // comparison holds at whatever scale the display uses.
    const wxImage expected =
        wxBitmapBundle::FromSVG(picture->svg, shown.GetSize()).GetBitmap(shown.GetSize()).ConvertToImage();
    ASSERT_EQ(shown.GetSize(), expected.GetSize());
    // wxImage keeps three bytes a pixel, red, green and blue, so a 16x16 picture compares 768
    // bytes. Transparency is stored apart from these and is not compared.
    const size_t bytes = static_cast<size_t>(shown.GetWidth() * shown.GetHeight() * 3);
    EXPECT_TRUE(std::equal(shown.GetData(), shown.GetData() + bytes, expected.GetData()))
        << "button " << controlId << " does not show picture " << pictureId;
}

// Reads the permissions back from disk, independent of what the program holds in memory. The
// version check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
CMenuItemArray SavedMenuPermissions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CMenuItemArray items;
    EXPECT_EQ(ParseMenuPermissionFile(bytes, items), 1u);  // the file version
    return items;
}

}  // namespace

// Three runs of the dialog: a right password, a wrong one, and a plain Cancel. Each has a
// ModalScript of its own, and the first two end with their block, before the next script is made.
TEST_F(SecurityDialogsTest, LoginAcceptedRefusedOrCancelled) {
    bool accepted = false;
    {
        ModalScript script;
        script.Then<CLoginDialog>(TypeAndPressOk("otto", "pw"));
        accepted = query->ShowLoginDialog();
    }
    EXPECT_TRUE(accepted);
    ASSERT_NE(query->GetLoggedInUser(), nullptr);

    // A fresh query, since the first one already has otto logged in; only on this one does a null
    // user show that the refused attempt logged nobody in.
    auto second = std::make_shared<CSecurityQuery>();
    {
        ModalScript script;
        script.Then<CLoginDialog>(TypeAndPressOk("otto", "wrong"));
        accepted = second->ShowLoginDialog();
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(second->GetLoggedInUser(), nullptr);
    EXPECT_FALSE(ui.Texts().empty());  // the refusal was said

    ModalScript script;
    script.Then<CLoginDialog>([](CLoginDialog* dialog) {
        // The fixture writes ursula before otto, so finding otto at index 0 proves the sorting and
        // not just the order of the file.
        EXPECT_EQ(dialog->UserControl()->GetCount(), 2u);  // every user, sorted
        EXPECT_EQ(dialog->UserControl()->GetString(0), "otto");
        for (const auto& [id, label] : {std::pair{dialog_label::kLoginUserName, "User name:"},
                                        std::pair{dialog_label::kLoginPassword, "Password:"}}) {
            wxWindow* shown = dialog->FindWindow(id);
            ASSERT_NE(shown, nullptr) << label;
            // The label may carry an ampersand marking its shortcut letter; it is stripped so that
            // only the words are compared.
            EXPECT_EQ(Text(wxStripMenuCodes(shown->GetLabel())), label);
        }
        PressButton(dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(second->ShowLoginDialog());
}

// The login dialog opens in the middle of the screen once placed at start-up (the main window
// made but not shown yet, or none at all), and centred over the main window after the user
// manager; it asks to be kept above every other window, and its Help button (57670) is greyed while no help
// document is installed and usable once one is.
TEST_F(SecurityDialogsTest, TheLoginDialogOpensCentredAboveTheOthersWithItsHelpButton) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    std::string appFolder;
    ASSERT_TRUE(theGlobal.GetAppFolder(appFolder));
    enum class MainWindow { kNone, kHidden, kShown };
    // The case without help has to come first: the help document written for a later case stays in
    // the program folder until the test ends.
    const struct {
        bool helpInstalled;
        MainWindow main;
        const char* why;
    } cases[] = {
        {false, MainWindow::kNone, "no main window, no help document"},
        {true, MainWindow::kHidden, "at start-up, the main window not shown yet; a help document installed"},
        {true, MainWindow::kShown, "after the user manager, over the main window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.helpInstalled) {
            std::filesystem::create_directories(appFolder + "/help");
            std::ofstream(appFolder + "/help/index.html") << "<html></html>";
        }
        wxFrame* main = nullptr;
        if (c.main != MainWindow::kNone) {
            main = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(40, 30), wxSize(500, 400));
            // The frame is made the top window even while hidden, so the second case shows that a
            // main window not yet on screen does not draw the dialog away from the screen's
            // centre.
            wxTheApp->SetTopWindow(main);
            main->Show(c.main == MainWindow::kShown);
            ProcessPendingEvents();
            // A window manager places and frames the window after it shows: the dialog is placed over
            // the window where it has settled, as the server holds it.
            if (c.main == MainWindow::kShown) {
                // Waits until the toolkit and the server agree on the window's rectangle. Asking
                // earlier could centre the dialog over a place the window is about to leave.
                EXPECT_TRUE(RunEventsUntil([&] {
                    for (const XTestConnection::StackedWindow& window : x.StackedWindows()) {
                        if (window.title == "Main")
                            return window.rect == main->GetScreenRect();
                    }
                    return false;
                })) << "the main window never settled";
            }
        }
        wxRect placed;
        // Starts as the whole screen, which is what the first two cases are measured against. Only
        // a shown main window replaces it, inside the script below.
        wxRect owner(wxPoint(0, 0), wxGetDisplaySize());  // the main window as the server holds it
        std::vector<std::string> states;
        // Starts as the opposite of what the case expects, so the check after the dialog fails if
        // the script never ran.
        bool helpEnabled = !c.helpInstalled;
        {
            ModalScript script;
            script.Then<CLoginDialog>([&](CLoginDialog* dialog) {
                auto* help = dynamic_cast<wxButton*>(dialog->FindWindow(ToWxId(kHelpButtonCommand)));
                ASSERT_NE(help, nullptr);
                EXPECT_TRUE(help->IsShown());
                helpEnabled = help->IsEnabled();
                // Mapped, then placed: it has settled once it stays put away from the corner it
                // may map in (a wrong place shows once the wait runs out).
                unsigned long id = 0;
                int unchanged = 0;
                // The result is ignored on purpose: after a time-out the last rectangle seen is
                // kept, and the checks after the dialog report it with its numbers.
                RunEventsUntil(
                    [&] {
                        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
                            if (window.title == "Main" && c.main == MainWindow::kShown)
                                owner = window.rect;
                            else if (window.title == "Login Information" && window.rect.width > 1) {
                                // The first sighting differs from the empty rectangle and counts
                                // 0; five equal readings after it bring the count to 5. A move or
                                // a resize in between starts the count again.
                                unchanged = window.rect == placed ? unchanged + 1 : 0;
                                placed = window.rect;
                                id = window.id;
                            }
                        return unchanged >= 5 && placed.GetPosition() != wxPoint(0, 0);
                    },
                    std::chrono::seconds(10));
                // Read before Cancel, while the window still exists on the server.
                states = x.WindowStates(id);
                PressButton(dialog, wxID_CANCEL);
            });
            EXPECT_FALSE(query->ShowLoginDialog());
        }
        // The frame is no longer the top window before it is destroyed, and Destroy only queues
        // the deletion, so the events are run to complete it. The next case looks its window up by
        // the same title, "Main", and must not find this one.
        if (main != nullptr) {
            wxTheApp->SetTopWindow(nullptr);
            main->Destroy();
            ProcessPendingEvents();
        }
        EXPECT_EQ(helpEnabled, c.helpInstalled);
        ASSERT_GT(placed.width, 1) << "the dialog never showed";
        // The display's size and the stacked windows' rectangles are both in the program's
        // coordinates (XTestConnection takes the scale out of the server's pixels). The fixture's
        // main window leaves room for the dialog around its centre.
        const wxPoint centre(owner.x + owner.width / 2, owner.y + owner.height / 2);
        const auto where = [](const wxRect& r) {
            return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                   std::to_string(r.height);
        };
        EXPECT_NEAR(placed.x + placed.width / 2, centre.x, 4) << where(placed) << " over " << where(owner);
        EXPECT_NEAR(placed.y + placed.height / 2, centre.y, 4) << where(placed) << " over " << where(owner);
        EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end())
            << "not kept above the other windows";
    }
}

// Runs the dialog twice on one list: the first run adds an entry and presses OK, the second
// removes it and presses Cancel. The list is looked at after each run, when the dialog has closed.
TEST_F(SecurityDialogsTest, NodePermissionsEditedAndKeptOnlyOnOk) {
    LogIn("ursula");
    CSecurityACList nodeList;
    {
        CAccessCtrlDialogModel model(nodeList, AccessListMode::Node, "Node: Mill 2", query);
        ModalScript script;
        script.Then<CAccessCtrlDialog>([](CAccessCtrlDialog* d) {
            ExpectGreyedHelpButton(d);
            // The item whose list is edited is named after "Current Item:".
            bool labelled = false;
            for (const wxWindow* child : d->GetChildren())
                labelled = labelled || (dynamic_cast<const wxStaticText*>(child) != nullptr && child->IsShown() &&
                                        Text(child->GetLabel()) == "Current Item:");
            EXPECT_TRUE(labelled) << "no \"Current Item:\" label";
            ASSERT_NE(d->FindWindow(kAccessTitleControl), nullptr);
            EXPECT_EQ(Text(d->FindWindow(kAccessTitleControl)->GetLabel()), "Node: Mill 2");
            ExpectButtonPicture(d, kAccessAddControl, 275);
            ExpectButtonPicture(d, kAccessRemoveControl, 274);
            EXPECT_TRUE(d->AccessTypeChoice()->IsShown());
            EXPECT_EQ(d->CurrentList()->GetColumnCount(), 2);
            // Chosen before Add is pressed, because the new entry takes the access type selected
            // at that moment; the second column checked below shows it.
            Choose(d->AccessTypeChoice(), 1);  // Full Access
            SelectRow(d->AvailableList(), "Setters");
            PressButton(d, kAccessAddControl);
            ASSERT_EQ(d->CurrentList()->GetItemCount(), 1);
            EXPECT_EQ(d->CurrentList()->GetItemText(0, 0), "Setters");
            EXPECT_EQ(d->CurrentList()->GetItemText(0, 1), "Full Access");
            PressButton(d, wxID_OK);
        });
        EXPECT_TRUE(RunAccessCtrlDialog(nullptr, model));
    }
    ASSERT_EQ(nodeList.GetEntryCount(), 1u);
    EXPECT_EQ(nodeList.CopyEntries()[0]->GetAccessLevel(), kFullAccess);

    // Removing it and pressing Cancel changes nothing.
    CAccessCtrlDialogModel model(nodeList, AccessListMode::Node, "Node: Mill 2", query);
    ModalScript script;
    script.Then<CAccessCtrlDialog>([](CAccessCtrlDialog* d) {
        // This model is built anew from nodeList, so the row found here is the entry the first run
        // stored there.
        ASSERT_EQ(d->CurrentList()->GetItemCount(), 1);
        SelectRow(d->CurrentList(), "Setters");
        PressButton(d, kAccessRemoveControl);
        // The row is gone from the dialog while nodeList still has its entry, which the last check
        // of the test confirms after Cancel.
        EXPECT_EQ(d->CurrentList()->GetItemCount(), 0);
        PressButton(d, wxID_CANCEL);
    });
    EXPECT_FALSE(RunAccessCtrlDialog(nullptr, model));
    EXPECT_EQ(nodeList.GetEntryCount(), 1u);
}

TEST_F(SecurityDialogsTest, MenuPermissionsEditedThroughTheTreeAndSavedOnOk) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    LogIn("ursula");
    ASSERT_TRUE(LoadMenuPermissions());
    // Stays 0 if the script stops before it reaches a command; the check after the dialog then
    // ends the test instead of searching the file for command 0.
    uint32_t edited = 0;
    // Two steps, the second nested in the first: pressing Properties in the menu dialog opens the
    // access-control dialog, whose step runs to its OK before the first step goes on.
    ModalScript script;
    script
        .Then<CMenuAclDialog>([&edited, &x](CMenuAclDialog* d) {
            ExpectGreyedHelpButton(d);
            // The picture frame (1251) shows the program's banner picture 285 on screen: its
            // background colour fills most of the frame.
            wxWindow* frame = d->FindWindow(1251);
            ASSERT_NE(frame, nullptr);
            const wxColour bannerBackground(0xdf, 0xe7, 0xef);
            // Measured from the pixels the server shows, not from what the control was given. It
            // is polled because the dialog can be up before its picture is drawn.
            EXPECT_TRUE(RunEventsUntil([&] { return x.ShareInColour(frame->GetScreenRect(), bannerBackground) > 0.5; },
                                       std::chrono::seconds(10)))
                << "the banner picture is not shown in the picture frame";
            EXPECT_EQ(d->MenuChoice()->GetCount(), 5u);
            wxTreeCtrl* tree = d->Tree();
            const wxTreeItemId root = tree->GetRootItem();
            EXPECT_EQ(tree->GetItemText(root), "Main");
            wxTreeItemIdValue cookie;
            const wxTreeItemId popup = tree->GetFirstChild(root, cookie);
            // The root's first child is a popup, not a command. It has no permissions of its own
            // to edit, so Properties must be greyed until the command below it is selected.
            tree->SelectItem(popup);
            EXPECT_FALSE(d->FindWindow(kMenuAclPropertiesControl)->IsEnabled());
            wxTreeItemIdValue inner;
            const wxTreeItemId command = tree->GetFirstChild(popup, inner);
            tree->SelectItem(command);
            ASSERT_NE(d->SelectedNode(), nullptr);
            ASSERT_NE(d->SelectedNode()->GetEntry(), nullptr);
            // Noted while the dialog and its nodes exist; the saved file is searched for this id
            // after the dialog has closed.
            edited = d->SelectedNode()->GetEntry()->GetCommandId();
            PressButton(d, kMenuAclPropertiesControl);  // the access-control dialog below
            // Switches to another menu after the edit and before OK, so the test also shows that
            // an edit survives the tree being filled anew.
            Choose(d->MenuChoice(), 3);
            EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "Job");
            PressButton(d, wxID_OK);
        })
        .Then<CAccessCtrlDialog>([](CAccessCtrlDialog* d) {
            EXPECT_TRUE(d->AccessTypeChoice()->IsShown()) << "a menu command can be taken away too";
            // Counted relative to what is there, since the command may already have entries in its
            // list.
            const int before = d->CurrentList()->GetItemCount();
            SelectRow(d->AvailableList(), "Setters");
            PressButton(d, kAccessAddControl);
            EXPECT_EQ(d->CurrentList()->GetItemCount(), before + 1);
            EXPECT_GE(d->CurrentList()->FindItem(-1, "Setters"), 0);
            PressButton(d, wxID_OK);
        });
    EXPECT_TRUE(RunMenuAclDialog(nullptr));
    // True means the dialog ended with OK. The count of 2 proves the nested dialog really opened;
    // otherwise its checks would have been skipped without a failure.
    EXPECT_EQ(script.Shown(), 2);
    ASSERT_NE(edited, 0u);
    const CMenuItemArray saved = SavedMenuPermissions(program.Join("Zorvanta.zml"));
    ASSERT_NE(saved.FindEntry(edited), nullptr);
    EXPECT_TRUE(saved.FindEntry(edited)->GetAccessList().ContainsSid(ToSid(MakeSid(kSetters))));
}

// Otto is denied on one menu entry, and the dialog must then be refused before it opens, with
// nothing saved.
TEST_F(SecurityDialogsTest, AUserWithoutTheRightNeverSeesTheMenuPermissionDialog) {
    LogIn("otto");
    ASSERT_TRUE(LoadMenuPermissions());
    // Changes the permissions held in memory, so it has to follow LoadMenuPermissions, which fills
    // them.
    GetMenuPermissions()->items->FindEntry(32954)->GetAccessList().AddEntry(
        std::make_unique<CSecurityAD>(ToSid(MakeSid(kOtto)), kNoAccess));
    EXPECT_FALSE(CanAssignMenuPermissions());
    // A script without steps, there only to count dialogs: 0 shows that the false result came from
    // the missing right and not from a dialog that was cancelled.
    ModalScript none;
    EXPECT_FALSE(RunMenuAclDialog(nullptr));
    EXPECT_EQ(none.Shown(), 0);
    // No test step has written this file in the fresh program folder, so its absence shows that
    // the refused call saved nothing.
    EXPECT_FALSE(std::ifstream(program.Join("Zorvanta.zml")).good());
}
