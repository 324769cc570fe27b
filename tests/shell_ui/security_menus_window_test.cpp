// The security commands of a running main window, driven with real input: the user manager run
// from a document window's own menu, the login that follows it, and the menus afterwards.
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/treectrl.h>

#include <fstream>
#include <string>

#include "cell_frame_test.h"
#include "engine/engine_node_classes.h"
#include "explorer/tree_commands.h"
#include "foundation/trace_log.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "modal_script.h"
#include "platform/process_spawn.h"
#include "real_input.h"
#include "security/access_control_model.h"
#include "security/login.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"
#include "security/security_query.h"
#include "security/security_startup.h"
#include "security/ui/access_control_dialog.h"
#include "security/ui/menu_acl_dialog.h"
#include "security/zsc_writer.h"
#include "shell/application_paths.h"
#include "shell/exit_status.h"
#include "shell/ui/shell_commands.h"
#include "support/end_running_test.h"
#include "support/file_contents.h"

namespace {

using namespace test_security;

// The middle of a menu-bar entry or menu item once GTK has laid it out; wxDefaultPosition if never.
wxPoint SecurityMenuCentre(GtkWidget* widget) {
    wxPoint target = wxDefaultPosition;
    RunEventsUntil([&] { return (target = gtk_geometry::ScreenCentre(widget)) != wxDefaultPosition; });
    return target;
}

// Opens `title` of the bar with a real click, then clicks the item `id` in it; false when the menu
// never opened, the item was not there or done() never held (the command may replace the bar).
template <class Done>
bool ChooseFromMenuBar(wxMenuBar& bar, const wxString& title, uint32_t id, Done done) {
    const int index = bar.FindMenu(title);
    if (index == wxNOT_FOUND)
        return false;
    wxMenu* menu = bar.GetMenu(static_cast<size_t>(index));
    wxUIActionSimulator pointer;
    const wxPoint opener = SecurityMenuCentre(menu->m_owner);
    if (opener == wxDefaultPosition)
        return false;
    pointer.MouseMove(opener);
    pointer.MouseClick();
    if (!RunEventsUntil([&] { return gtk_geometry::IsMapped(menu->m_menu); }, std::chrono::seconds(10)))
        return false;
    wxMenuItem* item = menu->FindItem(ToWxId(id));
    if (item == nullptr)
        return false;
    const wxPoint target = SecurityMenuCentre(item->GetMenuItem());
    if (target == wxDefaultPosition)
        return false;
    pointer.MouseMove(target);
    pointer.MouseClick();
    return RunEventsUntil(done);
}

// Far more logins or questions than any case expects: code that offers them again whatever it
// is told would otherwise go round for ever inside the command, where no wait of the test ends.
constexpr int kMostLogins = 8;
constexpr size_t kMostUnscriptedBoxes = 8;

void CountLogin(int& runs) {
    if (++runs > kMostLogins)
        test_support::EndRunningTest("the login was offered more than " + std::to_string(kMostLogins) + " times");
}

// Accepts the first login with ursula's password, cancels every later one (Escape).
class FirstLoginOnly : public ILoginPrompt {
public:
    bool RunLoginDialog(CLoginDialogModel& model) override {
        CountLogin(runs);
        if (runs > 1) {
            allowedDuringLater = allowedDuringLater || EverythingAllowed() || IsCommandAllowed(57600);
            return false;
        }
        std::string user = "ursula", password = "pw";
        return model.OnOK(user, password).close;
    }
    int runs = 0;
    bool allowedDuringLater = false;
};

class SecurityMenusWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        RegisterEngineNodeClasses();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        // The program's folder, where the security files lie, is the test's own (the settings take
        // it once per reset).
        theGlobal.Reset();
        theGlobal.InitPaths(folder.Join("Vexa"));
    }
    void TearDown() override {
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        WindowTest::TearDown();
    }
    // The security administrator program: a script of the test's own.
    void SetSecurityProgram(const std::string& body) {
        const std::string stub = folder.Join("security-admin");
        std::ofstream(stub) << "#!/bin/sh\n" << body << "exit 0\n";
        ::chmod(stub.c_str(), 0755);
        ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Security, stub));
    }
    std::string DataFile() const { return folder.Join("ZSecurity.zsc"); }
    void WriteUsers() {
        ZscFile file;
        file.users.push_back({"ursula", "pw", {}, MakeSid(1)});
        WriteBytes(DataFile(), WriteZscBytes(file));
    }
    // A document open and its window active: its own menu bar shows, the main window's is let go.
    wxMenuBar* OpenDocumentWindow() {
        EXPECT_NE(OpenSample(), nullptr);
        CCellSplitterWnd* child = ActiveCellFrame();
        if (child == nullptr || child->GetMenuBar() == nullptr)
            return nullptr;
        EXPECT_TRUE(RunEventsUntil([&] { return !frame->GetMenuBar()->IsShown(); }))
            << "the document window's menu bar never took the main window's place";
        return child->GetMenuBar();
    }
};

// Administrator > User Manager... chosen in a document window's menu: when the program ends the
// main window's menus are built again with the document open, and the program goes on.
TEST_F(SecurityMenusWindowTest, TheUserManagerFromADocumentWindowRebuildsTheMenus) {
    SetSecurityProgram("");
    wxMenuBar* childBar = OpenDocumentWindow();
    ASSERT_NE(childBar, nullptr);
    wxMenuBar* before = frame->GetMenuBar();
    RealInput input(*frame);
    ASSERT_TRUE(ChooseFromMenuBar(*childBar, "Administrator", kCmdUserManager, [&] {
        return frame->GetMenuBar() != before;
    })) << "the menus were not rebuilt";
    ProcessPendingEvents();
    EXPECT_EQ(manager->GetDocumentsVector().size(), 1u);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    EXPECT_TRUE(RunEventsUntil([&] { return !frame->GetMenuBar()->IsShown(); }))
        << "the new main menu bar covers the document window's";
    // And once more, from the rebuilt state.
    before = frame->GetMenuBar();
    EXPECT_TRUE(ChooseFromMenuBar(*ActiveCellFrame()->GetMenuBar(), "Administrator", kCmdUserManager,
                                  [&] { return frame->GetMenuBar() != before; }));
    EXPECT_FALSE(CApplicationPaths::TakeUserManagerProcess());
}

// The login after the user manager fails closed: cancelled, or never shown because the security
// data was damaged meanwhile, it ends the program as at start-up, and no command is allowed
// while it is shown or after it.
TEST_F(SecurityMenusWindowTest, ALoginAfterTheUserManagerThatFailsEndsTheProgram) {
    const struct {
        std::string program;
        int loginRuns;
        const char* why;
    } cases[] = {
        {"", 2, "the login is cancelled"},
        {"printf damaged > '" + DataFile() + "'\n", 1, "the data file is damaged between the two logins"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        WriteUsers();
        SetSecurityProgram(c.program);
        FirstLoginOnly login;
        ScopedLoginPrompt loginScope(login);
        FakeUserInterface boxes;
        boxes.SetMostUnscriptedBoxes(kMostUnscriptedBoxes);
        ScopedUserInterface boxesScope(boxes);
        ASSERT_TRUE(InitializeSecurity());
        ASSERT_TRUE(LoadMenuPermissions());
        ASSERT_TRUE(IsCommandAllowed(57600));
        frame->CreateMenus();

        SetProgramExitStatus(0);
        int forcedCloses = 0;
        const auto recordClose = [&](wxCloseEvent& event) {
            // Kept open for the fixture; what counts is that the program asked to end.
            if (!event.CanVeto())
                ++forcedCloses;
        };
        frame->Bind(wxEVT_CLOSE_WINDOW, recordClose);
        EXPECT_TRUE(ChooseFromMenuBar(*frame->GetMenuBar(), "Administrator", kCmdUserManager, [&] {
            return forcedCloses > 0;
        })) << "the program did not end";
        frame->Unbind(wxEVT_CLOSE_WINDOW, recordClose);
        // It ends with the status of a start whose login was cancelled, not as a normal end.
        EXPECT_EQ(ProgramExitStatus(), kExitNoLogin);
        SetProgramExitStatus(0);
        EXPECT_EQ(login.runs, c.loginRuns);
        EXPECT_FALSE(login.allowedDuringLater);
        EXPECT_FALSE(EverythingAllowed());
        for (const uint32_t command : {57600u, kCmdUserManager, 32954u})
            EXPECT_FALSE(IsCommandAllowed(command)) << command;
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxMenuItem* fileNew = frame->GetMenuBar()->FindItem(ToWxId(57600));
        EXPECT_TRUE(fileNew == nullptr || !fileNew->IsEnabled()) << "File > New is offered";
        theGlobal.SetSecurityFlags(kSecurityAllowAll);
    }
}

// Accepts the first login with ursula's password and cancels the second (the one after the user
// manager); each later one accepts or cancels as `later` says in turn, and cancels once it runs out.
class ScriptedLogins : public ILoginPrompt {
public:
    explicit ScriptedLogins(std::vector<bool> later) : m_Later(std::move(later)) {}
    bool RunLoginDialog(CLoginDialogModel& model) override {
        const size_t run = static_cast<size_t>(runs);
        CountLogin(runs);
        if (run == 1 || (run > 1 && (run - 2 >= m_Later.size() || !m_Later[run - 2])))
            return false;
        std::string user = "ursula", password = "pw";
        return model.OnOK(user, password).close;
    }
    int runs = 0;

private:
    std::vector<bool> m_Later;
};

// The login after the user manager fails while two documents hold changes made under the login
// that held until then: before the program ends each is asked about in tab order as the exit
// asks, and its save is done although no command is allowed. Yes writes the file, No drops the
// changes and the trace names the document; Cancel offers the login again, and a login accepted
// there keeps the program and every change.
TEST_F(SecurityMenusWindowTest, AFailedLoginAfterTheUserManagerFirstAsksAboutEveryModifiedDocument) {
    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    const std::string traceFile = VEXA_debug_gettracefilename();
    test_support::ScopedTempDir secondFolder;
    const struct {
        std::vector<int> answers;
        std::vector<bool> laterLogins;
        std::vector<int> asked;  // the documents asked about, in order (0 the first tab)
        bool ends;
        bool saved[2];
        bool dropped[2];
        const char* why;
    } cases[] = {
        {{IDNO, IDYES}, {}, {0, 1}, true, {false, true}, {true, false}, "No to the first, Yes to the second"},
        {{IDCANCEL}, {true}, {0}, false, {false, false}, {false, false}, "Cancel, then a login that succeeds"},
        {{IDCANCEL, IDNO, IDNO},
         {false},
         {0, 0, 1},
         true,
         {false, false},
         {true, true},
         "Cancel, the login fails again, then No to both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        theGlobal.SetSecurityFlags(kSecurityAllowAll);
        WriteUsers();
        SetSecurityProgram("");
        const std::string paths[] = {CopySampleInto(folder), CopySampleInto(secondFolder)};
        wxDocument* documents[2] = {};
        {
            ScopedUserInterface quiet(openUi);
            for (int i = 0; i < 2; ++i)
                documents[i] = manager->CreateDocument(wxString::FromUTF8(paths[i]), wxDOC_SILENT);
        }
        ASSERT_NE(documents[0], nullptr);
        ASSERT_NE(documents[1], nullptr);
        const wxDocVector open = manager->GetDocumentsVector();
        ASSERT_EQ(open.size(), 2u);
        ASSERT_EQ(open[0], documents[0]) << "the tabs in the order the documents opened";
        ASSERT_EQ(open[1], documents[1]);
        // What lies in the files now: a save writes the document over it.
        const std::string bytes = "not written";
        for (const std::string& path : paths)
            test_support::WriteFile(path, bytes);
        ScriptedLogins login(c.laterLogins);
        ScopedLoginPrompt loginScope(login);
        FakeUserInterface boxes;
        boxes.SetMostUnscriptedBoxes(kMostUnscriptedBoxes);
        ScopedUserInterface boxesScope(boxes);
        ASSERT_TRUE(InitializeSecurity());
        ASSERT_TRUE(LoadMenuPermissions());
        frame->CreateMenus();
        ProcessPendingEvents();
        ASSERT_NE(ActiveCellFrame(), nullptr);
        wxMenuBar* bar = ActiveCellFrame()->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(RunEventsUntil([&] { return !frame->GetMenuBar()->IsShown(); }));
        for (wxDocument* document : documents)
            document->Modify(true);
        for (const int answer : c.answers)
            boxes.ScriptAnswers({answer});
        const size_t traceBefore = test_support::ReadFile(traceFile).size();

        SetProgramExitStatus(0);
        int forcedCloses = 0;
        const auto recordClose = [&](wxCloseEvent& event) {
            // Kept open for the fixture; what counts is that the program asked to end.
            if (!event.CanVeto())
                ++forcedCloses;
        };
        frame->Bind(wxEVT_CLOSE_WINDOW, recordClose);
        wxMenuBar* before = frame->GetMenuBar();
        EXPECT_TRUE(ChooseFromMenuBar(*bar, "Administrator", kCmdUserManager, [&] {
            return forcedCloses > 0 || frame->GetMenuBar() != before;
        })) << "the command never finished";
        ProcessPendingEvents();
        frame->Unbind(wxEVT_CLOSE_WINDOW, recordClose);

        std::vector<std::string> expected;
        for (const int asked : c.asked)
            expected.push_back("Save changes to " + paths[asked] + "?");
        EXPECT_EQ(boxes.Texts(), expected);
        EXPECT_EQ(forcedCloses > 0, c.ends);
        EXPECT_EQ(login.runs, static_cast<int>(2 + c.laterLogins.size()));
        EXPECT_EQ(manager->GetDocumentsVector().size(), 2u);
        const std::string trace = test_support::ReadFile(traceFile).substr(traceBefore);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(documents[i]->IsModified(), !c.saved[i] && !c.dropped[i]);
            EXPECT_EQ(test_support::ReadFile(paths[i]) != bytes, c.saved[i]) << "written only on Yes";
            EXPECT_EQ(trace.find("Unsaved changes of " + paths[i] + " dropped") != std::string::npos, c.dropped[i])
                << trace;
        }

        for (wxDocument* document : manager->GetDocumentsVector())
            document->Modify(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
        theGlobal.SetSecurityFlags(kSecurityAllowAll);
    }
    VEXA_debug_settracemode(0);
    ResetTraceStateForTesting();
}

// The tree item whose label, without mnemonics and keys, begins with `label`, below `parent`.
wxTreeItemId FindTreeItem(wxTreeCtrl& tree, const wxTreeItemId& parent, const wxString& label) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(parent, cookie); child.IsOk();
         child = tree.GetNextChild(parent, cookie)) {
        if (wxStripMenuCodes(tree.GetItemText(child)).StartsWith(label))
            return child;
        if (const wxTreeItemId below = FindTreeItem(tree, child, label); below.IsOk())
            return below;
    }
    return {};
}

// A real click on a list row; true once it is the focused row.
bool ClickListRow(RealInput& input, wxListCtrl& list, long row) {
    wxRect rect;
    return list.GetItemRect(row, rect) && input.Click(list, wxPoint(rect.x + 20, rect.y + rect.height / 2)) &&
           list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) == row;
}

// A real click on a button; true once pressed() holds.
template <class Pressed>
bool ClickSecurityButton(RealInput& input, wxWindow& button, Pressed pressed) {
    const wxSize size = button.GetClientSize();
    return input.ClickUntil(button, wxPoint(size.x / 2, size.y / 2), pressed);
}

// The administrator takes File > New away from ursula in the menu-permission dialog, with real
// clicks: the permission is written, the main window's menus lose the command and the document
// window's menu shows it disabled and no longer carries it out.
TEST_F(SecurityMenusWindowTest, ACommandTakenAwayInThePermissionDialogLeavesTheMenus) {
    WriteUsers();
    FirstLoginOnly login;
    ScopedLoginPrompt loginScope(login);
    ASSERT_TRUE(InitializeSecurity());
    ASSERT_TRUE(LoadMenuPermissions());
    frame->CreateMenus();
    ASSERT_NE(frame->GetMenuBar()->FindItem(ToWxId(57600)), nullptr);
    wxMenuBar* childBar = OpenDocumentWindow();
    ASSERT_NE(childBar, nullptr);

    RealInput input(*frame);
    bool edited = false;
    ModalScript script;
    script.Then<CMenuAclDialog>([&](CMenuAclDialog* dialog) {
        RealInput inDialog(*dialog);
        wxTreeCtrl& tree = *dialog->Tree();
        const wxTreeItemId fileNew = FindTreeItem(tree, tree.GetRootItem(), "New...");
        ASSERT_TRUE(fileNew.IsOk()) << "File > New is not in the tree";
        tree.EnsureVisible(fileNew);
        wxRect rect;
        ASSERT_TRUE(tree.GetBoundingRect(fileNew, rect, true));
        ASSERT_TRUE(inDialog.Click(tree, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        ASSERT_TRUE(RunEventsUntil([&] { return tree.GetSelection() == fileNew; }));
        wxWindow* properties = dialog->FindWindow(kMenuAclPropertiesControl);
        ASSERT_NE(properties, nullptr);
        ASSERT_TRUE(RunEventsUntil([&] { return properties->IsEnabled(); }));
        ASSERT_TRUE(ClickSecurityButton(inDialog, *properties, [&] { return edited; }));
        ASSERT_TRUE(ClickSecurityButton(inDialog, *dialog->FindWindow(wxID_OK), [&] { return !dialog->IsModal(); }));
    });
    // Properties: the command's access list, where ursula is added with No Access.
    script.Then<CAccessCtrlDialog>([&](CAccessCtrlDialog* access) {
        RealInput inAccess(*access);
        EXPECT_TRUE(access->AccessTypeChoice()->IsShown()) << "no way to choose No Access";
        EXPECT_EQ(access->AccessTypeChoice()->GetStringSelection(), "No Access");
        ASSERT_TRUE(ClickListRow(inAccess, *access->AvailableList(), 0));
        wxWindow* add = access->FindWindow(kAccessAddControl);
        ASSERT_TRUE(ClickSecurityButton(inAccess, *add, [&] { return access->CurrentList()->GetItemCount() == 1; }));
        EXPECT_EQ(access->CurrentList()->GetItemText(0, 1), "No Access");
        ASSERT_TRUE(ClickSecurityButton(inAccess, *access->FindWindow(wxID_OK), [&] { return !access->IsModal(); }));
        edited = true;
    });
    ASSERT_TRUE(ChooseFromMenuBar(*childBar, "Administrator", 32954, [&] { return script.Shown() == 2 && edited; }));
    ProcessPendingEvents();

    EXPECT_FALSE(IsCommandAllowed(57600));
    EXPECT_EQ(frame->GetMenuBar()->FindItem(ToWxId(57600)), nullptr) << "File > New is still in the main menus";
    // The document window's menus were built before: the command shows disabled and does nothing.
    ASSERT_NE(ActiveCellFrame(), nullptr);
    wxMenuBar* documentBar = ActiveCellFrame()->GetMenuBar();
    documentBar->UpdateMenus();
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (wxMenuItem* item = documentBar->FindItem(ToWxId(57600))) {
        wxUpdateUIEvent update(ToWxId(57600));
        update.SetEventObject(item->GetMenu());
        frame->GetEventHandler()->ProcessEvent(update);
        EXPECT_TRUE(update.GetSetEnabled() && !update.GetEnabled()) << "File > New is offered in the document window";
    }
    EXPECT_FALSE(frame->DispatchCommand(57600, ActiveCellFrame()));
    // The next start reads the same: the permission was written.
    ResetMenuPermissionsForTesting();
    ASSERT_TRUE(LoadMenuPermissions());
    EXPECT_FALSE(IsCommandAllowed(57600));
    EXPECT_TRUE(IsCommandAllowed(57601));
    theGlobal.SetSecurityFlags(kSecurityAllowAll);
}

// Assign Object Permissions on a node of an open document, with ursula (group Setters) logged in.
class ObjectPermissionsWindowTest : public CellFrameTest {
protected:
    void SetUp() override {
        CellFrameTest::SetUp();
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        theGlobal.Reset();
        theGlobal.InitPaths(folder.Join("Vexa"));
        ZscFile file;
        file.users.push_back({"ursula", "pw", {MakeSid(11)}, MakeSid(1)});
        file.groups.push_back({"Setters", MakeSid(11), "Tool setters"});
        WriteBytes(folder.Join("ZSecurity.zsc"), WriteZscBytes(file));
    }
    void TearDown() override {
        theGlobal.SetSecurityFlags(kSecurityAllowAll);
        CSecurityData::ResetForTesting();
        ResetMenuPermissionsForTesting();
        CellFrameTest::TearDown();
    }
};

// Setters added with Full Access and OK: the node keeps the entry and the document is modified.
// A node that leaves the document while the dialog is open (a finished schedule file its run
// removes, say) is not written to when the dialog closes.
TEST_F(ObjectPermissionsWindowTest, OkWritesTheNodesListOnlyWhileTheNodeIsThere) {
    FirstLoginOnly login;
    ScopedLoginPrompt loginScope(login);
    ASSERT_TRUE(InitializeSecurity());
    ASSERT_TRUE(LoadMenuPermissions());
    const std::string path = WriteEveryKindFixture(folder.Join("every.zxp"), folder.Join("O1000.nc"));
    for (const bool deletedMeanwhile : {false, true}) {
        SCOPED_TRACE(deletedMeanwhile ? "node deleted while the dialog is open" : "node stays");
        ASSERT_NE(OpenDocument(path), nullptr);
        Select("Programs");
        ASSERT_FALSE(Model().IsModified());
        ModalScript script;
        script.Then<CAccessCtrlDialog>([&](CAccessCtrlDialog* dialog) {
            if (deletedMeanwhile) {
                Model().UpdateNode(FindNode("Programs"), HINT_NODE_DELETED, nullptr);
                ProcessPendingEvents();
                EXPECT_EQ(FindNode("Programs"), nullptr);
            }
            Choose(dialog->AccessTypeChoice(), 1);  // Full Access
            SelectRow(dialog->AvailableList(), "Setters");
            PressButton(dialog, kAccessAddControl);
            EXPECT_EQ(dialog->CurrentList()->GetItemCount(), 1);
            PressButton(dialog, wxID_OK);
        });
        EXPECT_TRUE(tree->DoCommand(tree_cmd::kObjectPermissions));
        EXPECT_EQ(script.Shown(), 1);
        EXPECT_TRUE(Model().IsModified());
        if (!deletedMeanwhile) {
            CCellNodeBase* node = FindNode("Programs");
            ASSERT_NE(node, nullptr);
            const auto entries = node->GetAccessList().CopyEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_TRUE(entries[0]->GetSid().IsEqual(ToSid(MakeSid(11))));
            EXPECT_EQ(entries[0]->GetAccessLevel(), kFullAccess);
        }
        Model().SetModifiedFlag(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
    }
}

}  // namespace
