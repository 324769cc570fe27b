#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "celltree/cell_node_type.h"
#include "celltree/tab_dialog_factory.h"
#include "engine/engine_node_classes.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/wx_file_dialog.h"
#include "foundation/file_utils.h"
#include "glib_criticals.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "jobs/job_doc.h"
#include "platform/process_spawn.h"
#include "platform/registry_store.h"
#include "security/security_data.h"
#include "security/security_query.h"
#include "security/zsc_writer.h"
#include "seen_press.h"
#include "shell/application_paths.h"
#include "shell/service_control.h"
#include "shell/shell_options.h"
#include "shell/status_bar_text.h"
#include "shell/ui/dnc_app.h"
#include "shell/ui/shell_commands.h"
#include "shell/ui/shell_dialogs.h"
#include "shell/ui/splash_window.h"
#include "shell/ui/status_bar.h"
#include "shell/ui/web_document.h"
#include "shell/ui/workspace_documents.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_process_state.h"
#include "x_test_connection.h"

namespace {

class ShellWindowsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        RegisterEngineNodeClasses();
    }
    bool MenuItemEnabled(uint32_t id) {
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxMenuItem* item = frame->GetMenuBar()->FindItem(ToWxId(id));
        return item != nullptr && item->IsEnabled();
    }
    // The sample in a frame of 1000x720 under Layout Three, its panes laid out.
    void OpenSampleInLayoutThree(CCellDocument*& document, CCellSplitterWnd*& child);
    void RunCommand(uint32_t id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // Stores the workspace, closes every document, then opens the workspace again.
    // beforeReopen runs once the documents are closed, before the workspace opens them again.
    void StoreCloseAndReopenWorkspace(CWxWorkspaceDocuments& documents,
                                      const std::function<void()>& beforeReopen = {}) {
        ASSERT_TRUE(CWorkspace().Save(documents));
        for (wxDocument* document : manager->GetDocumentsVector())
            document->Modify(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
        ASSERT_TRUE(manager->GetDocumentsVector().empty());
        if (beforeReopen)
            beforeReopen();
        ScopedUserInterface quiet(openUi);
        CWorkspace().Load(&documents, true);
        ProcessPendingEvents();
    }
};

TEST_F(ShellWindowsTest, AboutListsTheInstalledPlugInsAndTheVersion) {
    test_support::ScopedProcessState clean;
    engine_test::ProtocolsFolder protocols;
    protocols.Add(engine_test::kLoop.file);
    protocols.Add(engine_test::kFirst.file);
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
    EXPECT_TRUE(MenuItemEnabled(kCmdAppAbout));

    std::vector<std::string> lines;
    std::string version;
    bool systemInfo = true;
    // Read the box as it is shown, then OK.
    wxTEST_DIALOG(RunCommand(kCmdAppAbout), Answer<CAboutDlg>([&](CAboutDlg* dialog) {
                      auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(kAboutProtocolsId));
                      for (unsigned i = 0; list != nullptr && i < list->GetCount(); ++i)
                          lines.push_back(list->GetString(i).utf8_string());
                      if (auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(kAboutVersionId)))
                          version = text->GetLabel().utf8_string();
                      systemInfo = dialog->FindWindow(kAboutSystemInfoId)->IsEnabled();
                      return wxID_OK;
                  }));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Optional Objects:");
    EXPECT_EQ(lines[1], "    none");
    EXPECT_EQ(lines[2], "Included Objects:");
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("    ") + engine_test::kLoop.name), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("    ") + engine_test::kFirst.name), lines.end());
    EXPECT_NE(version.find(ProgramVersionLine()), std::string::npos) << version;
    EXPECT_FALSE(systemInfo);  // no system information tool here
}

// System Info is offered when HKLM's MSInfo "Path" names an existing file, and a click opens that
// file with the desktop's opener; a path to nothing leaves the button disabled.
TEST_F(ShellWindowsTest, SystemInfoOpensTheFileTheRegistryNames) {
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 42u;
    });
    const std::string tool = folder.Join("system-info");
    std::ofstream(tool) << "#!/bin/sh\n";
    auto store = platform::DefaultRegistryStore();
    ASSERT_EQ(store->CreateKey(platform::RegistryRoot::LocalMachine, kSystemInfoToolKey), 0u);
    for (const bool exists : {false, true}) {
        const std::string named = exists ? tool : folder.Join("missing-tool");
        ASSERT_EQ(store->WriteValue(platform::RegistryRoot::LocalMachine, kSystemInfoToolKey, "Path",
                                    platform::RegistryValue::String(named)),
                  0u);
        bool enabled = !exists;
        wxTEST_DIALOG(RunCommand(kCmdAppAbout), Answer<CAboutDlg>([&](CAboutDlg* dialog) {
                          wxWindow* button = dialog->FindWindow(kAboutSystemInfoId);
                          enabled = button->IsEnabled();
                          if (enabled) {
                              wxCommandEvent click(wxEVT_BUTTON, kAboutSystemInfoId);
                              click.SetEventObject(button);
                              button->GetEventHandler()->ProcessEvent(click);
                          }
                          return wxID_OK;
                      }));
        EXPECT_EQ(enabled, exists) << named;
    }
    EXPECT_EQ(opened, std::vector<std::string>{tool});
}

TEST_F(ShellWindowsTest, ShellCommandsAlsoWorkFromADocumentWindow) {
    ASSERT_NE(OpenSample(), nullptr);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    bool shown = false;
    wxCommandEvent about(wxEVT_MENU, ToWxId(kCmdAppAbout));
    wxTEST_DIALOG(ActiveCellFrame()->GetEventHandler()->ProcessEvent(about), Answer<CAboutDlg>([&](CAboutDlg*) {
                      shown = true;
                      return wxID_OK;
                  }));
    EXPECT_TRUE(shown);
    wxCommandEvent options(wxEVT_MENU, ToWxId(kCmdShopFloorOptions));
    wxTEST_DIALOG(ActiveCellFrame()->GetEventHandler()->ProcessEvent(options),
                  Answer<CShopFloorOptions>([](CShopFloorOptions*) { return wxID_CANCEL; }));
}

TEST_F(ShellWindowsTest, HelpAndTheEditorAreDisabledUntilTheyCanRun) {
    EXPECT_TRUE(HelpDocumentPath().empty());
    EXPECT_FALSE(MenuItemEnabled(kCmdHelpTopics));
    EXPECT_FALSE(MenuItemEnabled(kCmdTechnicalSupport));
    EXPECT_TRUE(MenuItemEnabled(kCmdApplicationPaths));
    frame->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(frame->GetToolBar()->GetToolEnabled(ToWxId(kCmdCncEditor)));
    EXPECT_TRUE(MenuItemEnabled(kCmdShopFloorOptions));
}

// Resizes the main window for real and waits until the X server has applied it to the bar.
void ResizeMainWindow(CMainFrame* frame, const wxSize& size) {
    frame->SetSize(size);
    EXPECT_TRUE(RunEventsUntil([&] {
        return frame->GetSize() == size &&
               frame->GetStatusBar()->GetSize().GetWidth() == frame->GetClientSize().GetWidth();
    })) << size.x
        << "x" << size.y << " asked, " << frame->GetSize().x << "x" << frame->GetSize().y << " held";
    ProcessPendingEvents();
}
void ResizeMainWindow(CMainFrame* frame, int width) { ResizeMainWindow(frame, wxSize(width, 600)); }

// Waits until GTK has laid a document's panes out in its tab: until then they have the size the
// frame was made at, and a sash set there moves once they get their own.
void WaitForPaneLayout(CCellSplitterWnd* child) {
    wxWindow* outer = child->GetOuterSplitter();
    EXPECT_TRUE(RunEventsUntil([&] {
        return gtk_geometry::AllocatedSize(child->GetHandle()) == child->GetSize() &&
               gtk_geometry::AllocatedSize(outer->GetHandle()) == outer->GetSize();
    })) << "the panes were never laid out";
    ProcessPendingEvents();
}

void ShellWindowsTest::OpenSampleInLayoutThree(CCellDocument*& document, CCellSplitterWnd*& child) {
    theGlobal.SetSplitterLayout(3);
    ResizeMainWindow(frame, wxSize(1000, 720));
    document = OpenSample();
    ASSERT_NE(document, nullptr);
    child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->GetLayout(), 3);
    WaitForPaneLayout(child);
}

TEST_F(ShellWindowsTest, StatusBarShowsLoadingThenTheUserAndFollowsTheWidth) {
    auto* bar = dynamic_cast<CZStatusBar*>(frame->GetStatusBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar, frame->GetZStatusBar());
    ASSERT_EQ(bar->GetFieldsCount(), kStatusPaneCount);
    EXPECT_EQ(bar->GetStatusText(0), "Loading...");
    EXPECT_EQ(bar->GetStatusText(kStatusUserPane), "");
    // The timer routine's first pass.
    frame->RefreshStatusBar();
    EXPECT_EQ(bar->GetStatusText(0), "Ready");
    EXPECT_EQ(bar->GetStatusText(1), "");
    EXPECT_EQ(bar->GetStatusText(kStatusUserPane), "User : Administrator");
    EXPECT_EQ(bar->GetStatusText(3), "");
    // Wide enough for the 20 % panes, then so narrow that pane 0 gets 30 % (yet wider than a window
    // manager lets a frame with a title bar become: openbox holds one at 402 at least).
    for (const int width : {1200, 440}) {
        ResizeMainWindow(frame, width);
        const int client = bar->GetClientSize().GetWidth();
        const auto widths = StatusPaneWidths(client);
        EXPECT_EQ(widths[0] == static_cast<int>((client - 4) * 0.3), width == 440) << width;
        for (int pane = 1; pane < kStatusPaneCount; ++pane)
            EXPECT_EQ(bar->GetStatusWidth(pane), widths[static_cast<size_t>(pane)]) << width << " " << pane;
    }
}

TEST_F(ShellWindowsTest, StatusBarCutsALongUserNameAndRebuildsOnEveryFifthPass) {
    const std::string name = "Maximilian Oberwerkmeister-Schwarzenbach";
    // The security file beside a program of the test's own.
    theGlobal.Reset();
    theGlobal.InitPaths(folder.Join("Vexa"));
    test_security::ZscFile file;
    file.users.push_back({name, "pw", {}, test_security::MakeSid(1)});
    test_security::WriteBytes(folder.Join("ZSecurity.zsc"), test_security::WriteZscBytes(file));
    // The frame's menus read the security data of the default folder already.
    CSecurityData::ResetForTesting();
    auto query = std::make_shared<CSecurityQuery>();
    theGlobal.SetSecurityQuery(query);
    ASSERT_EQ(query->CheckLogin(name, "pw"), 0);
    theGlobal.SetSecurityFlags(1);
    ResizeMainWindow(frame, 500);
    wxStatusBar* bar = frame->GetStatusBar();

    frame->RefreshStatusBar();
    const std::string shown = Text(bar->GetStatusText(kStatusUserPane));
    const std::string full = "User : " + name;
    ASSERT_EQ(shown.rfind("... ", 0), 0u) << shown;
    const std::string tail = shown.substr(4);
    EXPECT_LT(tail.size(), name.size());
    EXPECT_EQ(full.compare(full.size() - tail.size(), tail.size(), tail), 0) << shown;
    wxRect pane;
    ASSERT_TRUE(bar->GetFieldRect(kStatusUserPane, pane));
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    EXPECT_LE(dc.GetTextExtent(bar->GetStatusText(kStatusUserPane)).GetWidth(), pane.GetWidth());

    // The user logs off: the pane follows on the 6th pass, not before.
    theGlobal.SetSecurityQuery(nullptr);
    for (int pass = 2; pass <= 5; ++pass) {
        frame->RefreshStatusBar();
        EXPECT_EQ(Text(bar->GetStatusText(kStatusUserPane)), shown) << pass;
    }
    frame->RefreshStatusBar();
    const std::string administrator = Text(bar->GetStatusText(kStatusUserPane));
    EXPECT_EQ(administrator.rfind("... ", 0), 0u) << administrator;  // the pane is still narrow
    EXPECT_TRUE(wxString::FromUTF8(administrator).EndsWith("istrator")) << administrator;
}

TEST_F(ShellWindowsTest, ShopFloorOptionsStoreOnOkAndKeepOnCancel) {
    theGlobal.SetAllowExplorerDrag(1);
    for (const int button : {wxID_CANCEL, wxID_OK}) {
        CShopFloorOptions dialog(frame, false);
        auto* drag = dynamic_cast<wxCheckBox*>(dialog.FindWindow(kShopExplorerDragId));
        auto* verify = dynamic_cast<wxCheckBox*>(dialog.FindWindow(kShopVerifyUserId));
        ASSERT_NE(drag, nullptr);
        ASSERT_NE(verify, nullptr);
        EXPECT_TRUE(drag->GetValue());
        // Only the local-account check exists: ticking the box would end every later start.
        EXPECT_FALSE(verify->IsEnabled());
        drag->SetValue(false);
        dialog.Show();
        wxCommandEvent click(wxEVT_BUTTON, button);
        click.SetEventObject(dialog.FindWindow(button));
        dialog.FindWindow(button)->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(theGlobal.GetAllowExplorerDrag(), button == wxID_OK ? 0 : 1) << button;
    }
    theGlobal.SetValidateUser(1);  // set earlier: the box stays open so that it can be cleared
    CShopFloorOptions dialog(frame, false);
    EXPECT_TRUE(dialog.FindWindow(kShopVerifyUserId)->IsEnabled());
    // No help document is installed: Help is disabled rather than inert.
    ASSERT_NE(dialog.FindWindow(ToWxId(57670)), nullptr);
    EXPECT_FALSE(dialog.FindWindow(ToWxId(57670))->IsEnabled());
}

TEST_F(ShellWindowsTest, ApplicationPathsShowsAndStoresTheFourPrograms) {
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::FileViewer, "/opt/view/ZFileViewer.exe"));
    CApplicationPathsDlg dialog(frame);
    auto* viewer = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kPathProgramIds[1]));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetValue(), "/opt/view/ZFileViewer.exe");
    auto* editor = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kPathProgramIds[0]));
    editor->SetValue("/usr/local/bin/nc-edit");
    dialog.Show();
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), "/usr/local/bin/nc-edit/ZEditor.exe");
}

TEST_F(ShellWindowsTest, ARestartReopensTheDocumentsOfTheLastClose) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    const std::string path = document->GetFilename().utf8_string();
    wxSplitterWindow* outer = ActiveCellFrame()->GetOuterSplitter();
    const int opened = outer->GetSashPosition();
    outer->SetSashPosition(opened + 57);
    ProcessPendingEvents();
    const int sash = outer->GetSashPosition();
    ASSERT_NE(sash, opened);
    const int room = outer->GetClientSize().y - outer->GetSashSize();

    // A web document beside it is a view of an address: it is not stored.
    CreateWebTemplate(*manager);
    const std::string page = folder.Join("page.html");
    std::ofstream(page) << "<html><body>page</body></html>\n";
    ASSERT_TRUE(OpenWebDocument(page));
    ProcessPendingEvents();
    ASSERT_EQ(manager->GetDocumentsVector().size(), 2u);

    CWxWorkspaceDocuments documents(*manager);
    const std::vector<WorkspaceDocument> listed = documents.ListOpenDocuments();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pathName, path);
    ASSERT_NO_FATAL_FAILURE(StoreCloseAndReopenWorkspace(documents));
    ASSERT_EQ(manager->GetDocumentsVector().size(), 1u);
    EXPECT_EQ(manager->GetDocumentsVector()[0]->GetFilename().utf8_string(), path);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    // The upper panes keep about their share (the frame without the web document's tab may be
    // taller); the sash left where a new document puts it would be 57 pixels off.
    wxSplitterWindow* reopened = ActiveCellFrame()->GetOuterSplitter();
    const int roomNow = reopened->GetClientSize().y - reopened->GetSashSize();
    EXPECT_NEAR(static_cast<double>(reopened->GetSashPosition()) / roomNow, static_cast<double>(sash) / room,
                0.6 * 57 / room)
        << "stored at " << sash << " of " << room << ", " << reopened->GetSashPosition() << " of " << roomNow << " now";
}

// A layout stored in a large frame opens in a smaller one with each pane's share of its splitter,
// not at the stored pixels (which squeezed the information pane to a sliver).
TEST_F(ShellWindowsTest, ALayoutStoredInALargeFrameKeepsItsProportionsInASmallerOne) {
    ResizeMainWindow(frame, wxSize(1200, 950));
    ASSERT_NE(OpenSample(), nullptr);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    WaitForPaneLayout(ActiveCellFrame());
    wxSplitterWindow* outer = ActiveCellFrame()->GetOuterSplitter();
    const int storedHeight = outer->GetSize().GetHeight();
    outer->SetSashPosition(storedHeight * 3 / 4);
    ProcessPendingEvents();
    const double share = static_cast<double>(outer->GetSashPosition()) / storedHeight;

    CWxWorkspaceDocuments documents(*manager);
    ASSERT_NO_FATAL_FAILURE(
        StoreCloseAndReopenWorkspace(documents, [&] { ResizeMainWindow(frame, wxSize(700, 500)); }));
    ASSERT_NE(ActiveCellFrame(), nullptr);
    WaitForPaneLayout(ActiveCellFrame());
    wxSplitterWindow* reopened = ActiveCellFrame()->GetOuterSplitter();
    const int height = reopened->GetSize().GetHeight();
    ASSERT_LT(height, storedHeight * 4 / 5) << "the frame is smaller now";
    EXPECT_NEAR(static_cast<double>(reopened->GetSashPosition()) / height, share, 0.03)
        << "sash at " << reopened->GetSashPosition() << " of " << height << ", stored at " << share;
}

// The window shrunk to 60x40 and a sash dragged (real pointer input) to the edge of its splitter:
// every widget is given room it fits in, so GTK logs neither a critical nor a warning.
TEST_F(ShellWindowsTest, ATinyWindowAndASashDraggedToTheEdgeLogNoGtkCriticalOrWarning) {
    ASSERT_NE(OpenSample(), nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    frame->SetSize(wxSize(1000, 720));
    frame->Raise();
    ASSERT_TRUE(RunEventsUntil([&] { return frame->GetSize() == wxSize(1000, 720); }));
    ProcessPendingEvents();
    const int before = glib_log::CriticalOrWarningCount();
    ASSERT_GE(before, 0) << "no GLib log writer";

    // A paint of the status bar shows GTK has laid out and drawn the window at a size.
    const auto painted = std::make_shared<bool>(false);
    frame->GetStatusBar()->Bind(wxEVT_PAINT, [painted](wxPaintEvent& event) {
        *painted = true;
        event.Skip();
    });
    // The frame as the X server holds it (seen from a connection of another program's).
    XTestConnection other;
    ASSERT_TRUE(other.Ok());
    const std::string title = frame->GetTitle().utf8_string();
    const auto shown = [&] {
        for (const XTestConnection::StackedWindow& window : other.StackedWindows())
            if (window.title == title)
                return window;
        return XTestConnection::StackedWindow{};
    };
    const wxSize minimum = frame->GetMinSize();
    // Once the server holds a size (the one asked, or at least the minimum) and the frame has it,
    // a paint shows it laid out and drawn.
    const auto settleAt = [&](const std::function<bool(const wxSize&)>& reached) {
        EXPECT_TRUE(RunEventsUntil([&] {
            const wxSize now = shown().rect.GetSize();
            return reached(now) && frame->GetSize() == now;
        })) << "the window never took the size";
        *painted = false;
        frame->Refresh();
        EXPECT_TRUE(RunEventsUntil([&] { return *painted; }));
        ProcessPendingEvents();
    };
    const auto atLeastMinimum = [&](const wxSize& now) { return now.x >= minimum.x && now.y >= minimum.y; };
    const auto settle = [&](const wxSize& size) {
        frame->SetSize(size);
        settleAt([&](const wxSize& now) { return now == size || (atLeastMinimum(now) && !atLeastMinimum(size)); });
    };
    // The frame keeps its minimum: it does not become as small as asked.
    settle(wxSize(60, 40));
    EXPECT_EQ(glib_log::CriticalOrWarningCount() - before, 0) << glib_log::LastCriticalOrWarning();
    settle(wxSize(1000, 720));

    // The outer sash (between the upper panes and the information pane) pressed and dragged to
    // the splitter's bottom edge and past it.
    wxSplitterWindow* outer = child->GetOuterSplitter();
    const wxPoint sash = outer->ClientToScreen(wxPoint(outer->GetClientSize().x / 2, outer->GetSashPosition() + 2));
    const wxPoint edge = outer->ClientToScreen(wxPoint(outer->GetClientSize().x / 2, outer->GetClientSize().y + 40));
    {
        XTestConnection pointer;
        ASSERT_TRUE(pointer.Ok());
        pointer.MoveTo(sash);
        ASSERT_TRUE(RunEventsUntil([&] { return wxGetMousePosition() == sash; }));
        // Counted by the splitter itself (the handlers outlive this block): the X server has the
        // button up at once, while the program may not have read the release yet (it holds input
        // back while it lays the panes out anew after each motion).
        const auto presses = std::make_shared<int>(0);
        const auto releases = std::make_shared<int>(0);
        outer->Bind(wxEVT_LEFT_DOWN, [presses](wxMouseEvent& event) {
            ++*presses;
            event.Skip();
        });
        outer->Bind(wxEVT_LEFT_UP, [releases](wxMouseEvent& event) {
            ++*releases;
            event.Skip();
        });
        ASSERT_TRUE(PressLeftSeen(pointer, [&] { return *presses > 0 && wxGetMouseState().LeftIsDown(); }));
        for (int step = 1; step <= 10; ++step) {
            const wxPoint at = sash + (edge - sash) * step / 10;
            pointer.MoveTo(at);
            RunEventsUntil([&] { return wxGetMousePosition() == at; });
        }
        const int releasesBefore = *releases;
        pointer.ReleaseLeft();
        ASSERT_TRUE(RunEventsUntil([&] { return *releases > releasesBefore; })) << "the splitter never saw the release";
    }
    ProcessPendingEvents();
    EXPECT_GT(outer->GetSashPosition(), outer->GetClientSize().y - 60) << "the sash went to the edge";
    settle(wxSize(1000, 720));
    EXPECT_EQ(glib_log::CriticalOrWarningCount() - before, 0) << glib_log::LastCriticalOrWarning();

    // Another program makes the window tiny, or too narrow at full height, or too low at full
    // width (the sash still at the edge): with no window manager to keep the minimum, the window
    // takes it back before anything is laid out smaller.
    const unsigned long id = shown().id;
    ASSERT_NE(id, 0u);
    for (const wxSize& small : {wxSize(60, 40), wxSize(60, 720), wxSize(1000, 40)}) {
        SCOPED_TRACE(testing::Message() << small.x << "x" << small.y);
        other.ResizeWindow(id, small);
        settleAt(atLeastMinimum);
        EXPECT_EQ(glib_log::CriticalOrWarningCount() - before, 0) << glib_log::LastCriticalOrWarning();
        settle(wxSize(1000, 720));
    }
}

// Layout Three puts the information pane under the tree, half the frame wide: a command's tab laid
// out there logs no GTK warning, and its path box keeps room to show some of the path.
TEST_F(ShellWindowsTest, ACommandsTabInLayoutThreeLogsNoGtkWarningAndKeepsItsPathBox) {
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory tabsScope{tabs};
    CCellDocument* document = nullptr;
    CCellSplitterWnd* child = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSampleInLayoutThree(document, child));
    std::vector<CCellNodeBase*> commands;
    std::function<void(CCellNodeBase*)> collect = [&](CCellNodeBase* node) {
        if (node->GetNodeType() == CELLNODE_COMMAND)
            commands.push_back(node);
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            collect(node->GetNext(pos));
    };
    collect(document->GetModel().GetRootNode());
    ASSERT_GE(commands.size(), 2u) << "the sample holds fewer than two commands";
    const int before = glib_log::CriticalOrWarningCount();
    ASSERT_GE(before, 0) << "no GLib log writer";
    for (CCellNodeBase* command : {commands[0], commands[1]}) {
        SCOPED_TRACE(command->GetName());
        const wxTreeItemId item = child->GetTreePane()->FindNodeItem(command);
        ASSERT_TRUE(item.IsOk());
        child->GetTreePane()->SelectItem(item);
        ProcessPendingEvents();
        wxWindow* pathBox = child->GetInfoPane()->FindWindow(cell_tab::kPathBoxId);
        wxWindow* path = child->GetInfoPane()->FindWindow(cell_tab::kPathId);
        ASSERT_TRUE(pathBox != nullptr && path != nullptr) << "the command's tab shows no path";
        // GTK has laid the tab out once the path's box has the size wx gave it.
        EXPECT_TRUE(RunEventsUntil([&] {
            return gtk_geometry::AllocatedSize(pathBox->GetHandle()) == pathBox->GetSize() &&
                   gtk_geometry::AllocatedSize(path->GetHandle()) == path->GetSize();
        }));
        ProcessPendingEvents();
        EXPECT_EQ(glib_log::CriticalOrWarningCount() - before, 0) << glib_log::LastCriticalOrWarning();
        EXPECT_GE(path->GetSize().x, path->GetTextExtent("O1000...").x)
            << "the path box is " << pathBox->GetSize().x << " wide";
    }
}

// Layout Three with its left column narrowed to about 305 px: the command tab's viewer bar puts
// what does not fit on lines below, so the path box keeps its least width, "A-" its caption and
// every mode choice stays inside the pane.
TEST_F(ShellWindowsTest, ACommandsTabInANarrowLeftColumnKeepsTheViewerBarsLeastSizes) {
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory tabsScope{tabs};
    CCellDocument* document = nullptr;
    CCellSplitterWnd* child = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSampleInLayoutThree(document, child));
    CCellNodeBase* command = nullptr;
    std::function<void(CCellNodeBase*)> find = [&](CCellNodeBase* node) {
        if (command == nullptr && node->GetNodeType() == CELLNODE_COMMAND)
            command = node;
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            find(node->GetNext(pos));
    };
    find(document->GetModel().GetRootNode());
    ASSERT_NE(command, nullptr) << "the sample holds no command";
    const wxTreeItemId item = child->GetTreePane()->FindNodeItem(command);
    ASSERT_TRUE(item.IsOk());
    child->GetTreePane()->SelectItem(item);
    ProcessPendingEvents();
    child->GetOuterSplitter()->SetSashPosition(305);
    ProcessPendingEvents();
    wxWindow* pane = child->GetInfoPane();
    wxWindow* pathBox = pane->FindWindow(cell_tab::kPathBoxId);
    wxWindow* path = pane->FindWindow(cell_tab::kPathId);
    wxWindow* zoomOut = pane->FindWindow(cell_tab::kZoomOutId);
    std::vector<wxWindow*> bar = {pathBox, path, pane->FindWindow(cell_tab::kZoomInId), zoomOut};
    for (int id : {cell_tab::kTextModeId, cell_tab::kBinaryModeId, cell_tab::kLogModeId})
        bar.push_back(pane->FindWindow(id));
    ASSERT_TRUE(std::ranges::none_of(bar, [](wxWindow* window) { return window == nullptr; }))
        << "the command's tab shows no viewer bar";
    // The pane takes its narrow width first; the tab inside is laid out for it on a later pass of
    // the toolkit (until then the bar stands where the wider pane had it). The layout meant is the
    // one for the narrow pane: every piece of the bar inside it, as GTK has placed it.
    const auto insidePane = [&] {
        const int right = pane->GetClientSize().x;
        return std::ranges::all_of(bar, [&](wxWindow* window) {
            return pane->ScreenToClient(window->GetScreenPosition()).x + window->GetSize().x <= right;
        });
    };
    EXPECT_TRUE(RunEventsUntil([&] {
        return pane->GetSize().x <= 310 && insidePane() && std::ranges::all_of(bar, [](wxWindow* window) {
                   return gtk_geometry::AllocatedSize(window->GetHandle()) == window->GetSize();
               });
    })) << "the pane is "
        << pane->GetSize().x << " wide";
    EXPECT_GE(path->GetSize().x, path->GetMinSize().x) << "the path box is " << pathBox->GetSize().x << " wide";
    EXPECT_GE(zoomOut->GetSize().x, zoomOut->GetTextExtent("A-").x);
    const int right = pane->GetClientSize().x;
    for (wxWindow* window : bar) {
        SCOPED_TRACE(window->GetLabel().utf8_string());
        EXPECT_TRUE(window->IsShownOnScreen());
        EXPECT_GE(window->GetSize().x, window->GetBestSize().x);
        const wxRect shown(pane->ScreenToClient(window->GetScreenPosition()), window->GetSize());
        EXPECT_GE(shown.x, 0);
        EXPECT_LE(shown.GetRight(), right);
    }
}

// Another program resizes the window below its minimum: the window takes its minimum back, at any
// screen scale (the X server counts device pixels, the toolkit scaled ones; XTestConnection
// converts between them).
TEST_F(ShellWindowsTest, AnOutsideResizeBelowTheMinimumIsTakenBackAtAnyScale) {
    ASSERT_NE(OpenSample(), nullptr);
    frame->SetSize(wxSize(1000, 820));
    frame->Raise();
    ProcessPendingEvents();
    XTestConnection other;
    ASSERT_TRUE(other.Ok());
    const std::string title = frame->GetTitle().utf8_string();
    const auto shown = [&] {
        for (const XTestConnection::StackedWindow& window : other.StackedWindows())
            if (window.title == title)
                return window;
        return XTestConnection::StackedWindow{};
    };
    ASSERT_TRUE(RunEventsUntil([&] { return shown().id != 0; }));
    const double scale = frame->GetContentScaleFactor();
    const wxSize minimum = frame->GetMinSize();
    ASSERT_GT(minimum.x, 0);
    // Half the minimum: at a scale of 2 the server gets as many device pixels as the minimum has
    // scaled ones.
    other.ResizeWindow(shown().id, wxSize(minimum.x / 2, minimum.y / 2));
    EXPECT_TRUE(RunEventsUntil([&] {
        const wxSize now = shown().rect.GetSize();
        return now.x >= minimum.x && now.y >= minimum.y && frame->GetSize() == now;
    })) << "the server holds "
        << shown().rect.GetWidth() << "x" << shown().rect.GetHeight() << " (scaled) at scale " << scale
        << ", the minimum is " << minimum.x << "x" << minimum.y;
    EXPECT_GE(frame->GetSize().x, minimum.x);
    EXPECT_GE(frame->GetSize().y, minimum.y);
}

// The workspace keeps the documents in the order of their tabs, whatever their types, and the
// next start reopens them so.
TEST_F(ShellWindowsTest, TheWorkspaceReopensTheDocumentsInTheirTabOrder) {
    manager->CreateJobTemplate();  // after the cell template
    const std::string jobPath = folder.Join("Parts.zjb");
    {
        CJobDoc job;
        ASSERT_TRUE(job.OnNewDocument());
        ASSERT_TRUE(job.OnSaveDocument(jobPath));
    }
    ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(jobPath), wxDOC_SILENT), nullptr);
    ProcessPendingEvents();
    CCellDocument* cell = OpenSample();
    ASSERT_NE(cell, nullptr);
    const std::string cellPath = cell->GetFilename().utf8_string();

    CWxWorkspaceDocuments documents(*manager);
    std::vector<std::string> listed;
    for (const WorkspaceDocument& entry : documents.ListOpenDocuments())
        listed.push_back(entry.pathName);
    EXPECT_EQ(listed, (std::vector<std::string>{jobPath, cellPath}));

    ASSERT_NO_FATAL_FAILURE(StoreCloseAndReopenWorkspace(documents));
    std::vector<std::string> reopened;
    for (wxDocument* document : manager->GetDocumentsVector())
        reopened.push_back(document->GetFilename().utf8_string());
    EXPECT_EQ(reopened, listed);
}

// A document never saved has a made-up name and no file: the workspace leaves it out, whatever
// its type, and keeps the documents that have a file.
TEST_F(ShellWindowsTest, TheWorkspaceLeavesOutTheDocumentsNeverSaved) {
    manager->CreateJobTemplate();
    manager->CreateShopTemplate();
    const std::string jobPath = folder.Join("Parts.zjb");
    {
        CJobDoc job;
        ASSERT_TRUE(job.OnNewDocument());
        ASSERT_TRUE(job.OnSaveDocument(jobPath));
    }
    ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(jobPath), wxDOC_SILENT), nullptr);
    CCellDocument* cell = OpenSample();
    ASSERT_NE(cell, nullptr);
    const std::vector<std::string> saved{jobPath, cell->GetFilename().utf8_string()};
    for (const char* type : {"new.zxp", "new.zjb", "new.zsf"}) {
        wxDocTemplate* kind = manager->FindTemplateForPath(type);
        ASSERT_NE(kind, nullptr) << type;
        wxDocument* fresh = kind->CreateDocument(wxString(), wxDOC_NEW);
        ASSERT_NE(fresh, nullptr) << type;
        ASSERT_TRUE(fresh->OnNewDocument()) << type;
        EXPECT_TRUE(fresh->GetFilename().StartsWith("unnamed")) << type;
    }
    ProcessPendingEvents();
    ASSERT_EQ(manager->GetDocumentsVector().size(), 5u);

    CWxWorkspaceDocuments documents(*manager);
    std::vector<std::string> listed;
    for (const WorkspaceDocument& entry : documents.ListOpenDocuments())
        listed.push_back(entry.pathName);
    EXPECT_EQ(listed, saved);
    ASSERT_NO_FATAL_FAILURE(StoreCloseAndReopenWorkspace(documents));
    std::vector<std::string> reopened;
    for (wxDocument* document : manager->GetDocumentsVector())
        reopened.push_back(document->GetFilename().utf8_string());
    EXPECT_EQ(reopened, saved);
}

// The share of the splash picture's pixels that the screen shows where the splash stands.
double ShareOfPictureOnScreen(const CSplashWnd& splash) {
    const wxImage picture = splash.GetPicture().ConvertToImage();
    const wxRect area = splash.GetCanvas()->GetScreenRect();
    if (!picture.IsOk() || area.GetSize() != picture.GetSize())
        return 0;
    wxBitmap shot(area.width, area.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    const wxImage seen = shot.ConvertToImage();
    long same = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            if (std::abs(seen.GetRed(x, y) - picture.GetRed(x, y)) <= 8 &&
                std::abs(seen.GetGreen(x, y) - picture.GetGreen(x, y)) <= 8 &&
                std::abs(seen.GetBlue(x, y) - picture.GetBlue(x, y)) <= 8)
                ++same;
    return static_cast<double>(same) / (static_cast<double>(area.width) * area.height);
}

// A plug-in that takes long to load: while the loader has it, the start-up's thread is busy and
// no event runs. That is when the screen is read: the splash must already be on it.
class SlowPluginLoader : public IProtocolModuleLoader {
public:
    std::unique_ptr<IProtocolModule> Open(const std::string&, uint32_t& error, std::string& errorText) override {
        ++opened;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* splash = dynamic_cast<CSplashWnd*>(window); splash != nullptr && splash->IsShown())
                shownShare = ShareOfPictureOnScreen(*splash);
        error = 126;
        errorText = "stand-in plug-in";
        return nullptr;
    }
    int opened = 0;
    double shownShare = -1;  // -1: no splash was up
};

// Start-up shows the splash, then loads the plug-ins without running events: the picture must be
// painted before the load begins.
TEST_F(ShellWindowsTest, TheSplashIsOnTheScreenWhileAPlugInLoads) {
    const std::string protocols = folder.Join("Protocols");
    ASSERT_TRUE(std::filesystem::create_directory(protocols));
    std::ofstream(folder.Join("Protocols/slow.so")) << "stand-in";
    auto loader = std::make_shared<SlowPluginLoader>();
    theProtocolLibrary.SetModuleLoader(loader);
    ASSERT_TRUE(theGlobal.ShowSplash(5000));
    wxWeakRef<CSplashWnd> splash(ui.GetSplash());
    EXPECT_FALSE(theProtocolLibrary.LoadProtocolsFrom(protocols));
    theProtocolLibrary.SetModuleLoader(nullptr);
    EXPECT_EQ(loader->opened, 1);
    EXPECT_GE(loader->shownShare, 0.95) << "-1: no splash; else the share of its picture on the screen";
    if (splash) {
        splash->Destroy();
    }
    ProcessPendingEvents();
}

// A start-up box takes the splash (the active window) as its parent: the splash's own close must
// wait for the box, or the box's end reaches a destroyed parent.
TEST_F(ShellWindowsTest, TheSplashOutlivesAModalBox) {
    wxWeakRef<CSplashWnd> splash(ShowSplashWindow(nullptr, 600000));
    ASSERT_TRUE(splash);
    wxDialog box(nullptr, wxID_ANY, "box");
    bool aliveWhileUp = false;
    bool shownWhileUp = true;
    box.CallAfter([&] {
        wxMouseEvent up(wxEVT_LEFT_UP);
        splash->GetEventHandler()->ProcessEvent(up);
        wxTheApp->ProcessIdle();
        aliveWhileUp = splash != nullptr;
        shownWhileUp = splash != nullptr && splash->IsShown();
        box.EndModal(wxID_OK);
    });
    box.ShowModal();
    EXPECT_TRUE(aliveWhileUp);
    EXPECT_FALSE(shownWhileUp);
    EXPECT_TRUE(RunEventsUntil([&] { return !splash; })) << "the splash closes once the box is gone";
}

// Where a title stands in the server's stacking order, bottom first; -1 when not shown.
int StackPlace(const std::vector<XTestConnection::StackedWindow>& stack, const wxString& title) {
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i].title == title.utf8_string())
            return static_cast<int>(i);
    return -1;
}

// A box a modal dialog asks for belongs to that dialog: once the box is closed the dialog is in
// front of the main window again. Without a window manager nothing else would raise it, and the
// program would look hung behind its main window.
TEST_F(ShellWindowsTest, AMessageBoxOverAModalDialogLeavesTheDialogInFront) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    constexpr unsigned long kEscapeKeysym = 0xff1b;
    const wxString boxCaption = "Box over the dialog";
    wxDialog dialog(frame, wxID_ANY, "Dialog asking");
    dialog.SetSize(300, 200);
    bool boxShown = false;
    // While the box is up (in its own modal loop) the timer finds it on the screen and presses
    // Escape with the pointer over it.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == boxCaption.utf8_string()) {
                boxShown = true;
                closer.Stop();
                x.MoveTo(window.rect.GetPosition() + wxPoint(window.rect.width / 2, window.rect.height / 2));
                x.PressKey(kEscapeKeysym);
                return;
            }
    });
    std::vector<XTestConnection::StackedWindow> before, after;
    dialog.CallAfter([&] {
        before = x.StackedWindows();
        closer.Start(50);
        MessageBoxRequest request;
        request.text = "Something the dialog has to say.";
        request.caption = boxCaption.utf8_string();
        request.type = MB_OK | MB_ICONWARNING;
        ui.ShowMessageBox(request);
        closer.Stop();
        ProcessPendingEvents();
        after = x.StackedWindows();
        dialog.EndModal(wxID_OK);
    });
    dialog.ShowModal();
    ASSERT_TRUE(boxShown);
    EXPECT_GT(StackPlace(before, dialog.GetTitle()), StackPlace(before, frame->GetTitle()));
    EXPECT_EQ(StackPlace(after, boxCaption), -1);
    EXPECT_GE(StackPlace(after, frame->GetTitle()), 0);
    EXPECT_GT(StackPlace(after, dialog.GetTitle()), StackPlace(after, frame->GetTitle()))
        << "the dialog stays behind the main window";
}

TEST_F(ShellWindowsTest, SplashClosesOnAClickOrAfterItsTimeButNotForAMessageBox) {
    wxWeakRef<CSplashWnd> clicked(ShowSplashWindow(frame, 600000));
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(clicked->IsShown());
    EXPECT_EQ(clicked->GetPictureId(), SplashPictureId(wxDisplay(0u).GetGeometry().GetHeight()));
    theGlobal.CloseSplash();
    ProcessPendingEvents();
    ASSERT_TRUE(clicked);
    wxMouseEvent up(wxEVT_LEFT_UP);
    clicked->GetEventHandler()->ProcessEvent(up);
    ProcessPendingEvents();
    EXPECT_FALSE(clicked);

    wxWeakRef<CSplashWnd> timed(ShowSplashWindow(frame, 1));
    ASSERT_TRUE(timed);
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            ProcessPendingEvents();
            return !timed;
        },
        std::chrono::seconds(30)));
}

TEST_F(ShellWindowsTest, SaveForDncServiceStoresTheDocumentForTheService) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    wxString told;
    wxCommandEvent save(wxEVT_MENU, ToWxId(33035));
    wxTEST_DIALOG(ActiveCellFrame()->GetEventHandler()->ProcessEvent(save),
                  Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      told = box->GetMessage();
                      return wxID_OK;
                  }));
    EXPECT_EQ(told, "Service filename stored correctly.");
    platform::RegistryValue value;
    ASSERT_EQ(platform::DefaultRegistryStore()->ReadValue(platform::RegistryRoot::LocalMachine, kServiceKey,
                                                          "StartupFile", value),
              0u);
    EXPECT_EQ(value.AsString(), "\"" + document->GetFilename().utf8_string() + "\"");
}

TEST_F(ShellWindowsTest, TheServiceDialogOffersYesOnlyToTheAdministrator) {
    for (const int elevation : {1, 2, 3}) {
        CServiceControlDlg dialog(frame, ServiceDialogMessage(elevation), ServiceDialogAllowsYes(elevation));
        EXPECT_EQ(dialog.FindWindow(kServiceYesId)->IsEnabled(), elevation == 3) << elevation;
        const wxWindow* message = dialog.FindWindow(kServiceMessageId);
        EXPECT_EQ(dynamic_cast<const wxStaticText*>(message)->GetLabel().utf8_string(),
                  ServiceDialogMessage(elevation));
        // The picture stands at the side of the texts.
        const wxStaticBitmap* picture = nullptr;
        for (const wxWindow* child : dialog.GetChildren())
            if (auto* bitmap = dynamic_cast<const wxStaticBitmap*>(child))
                picture = bitmap;
        ASSERT_NE(picture, nullptr) << elevation;
        EXPECT_TRUE(picture->GetBitmap().IsOk());
        EXPECT_GT(picture->GetSize().x, 0);
        EXPECT_LE(picture->GetRect().GetRight(), message->GetPosition().x);
    }
}

TEST_F(ShellWindowsTest, TheUserManagerIsWaitedForThenTheMenusAreBuiltAgain) {
    const std::string stub = folder.Join("security-admin");
    {
        std::ofstream out(stub);
        out << "#!/bin/sh\nexit 0\n";
    }
    ::chmod(stub.c_str(), 0755);
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Security, stub));
    wxMenuBar* before = frame->GetMenuBar();
    RunCommand(kCmdUserManager);
    EXPECT_NE(frame->GetMenuBar(), before);  // rebuilt after the program ended
    EXPECT_FALSE(CApplicationPaths::TakeUserManagerProcess());
}

// With no administrator program known, the operator is asked for it in a file dialog named by what
// it does, not the toolkit's "Select a file".
TEST_F(ShellWindowsTest, TheUserManagerWithNoProgramAsksForItInAnOpenDialog) {
    CWxFileDialogFactory dialogs;
    ScopedFileDialogFactory dialogsScope(dialogs);
    wxString title;
    bool opens = false;
    wxTEST_DIALOG(RunCommand(kCmdUserManager), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      title = dialog->GetMessage();
                      opens = dialog->HasFlag(wxFD_OPEN);
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(title, "Open");
    EXPECT_TRUE(opens);
    EXPECT_FALSE(CApplicationPaths::TakeUserManagerProcess());
}

// The service-stop questions and the command-line directives take the program's one box path
// (over the newest modal dialog, answered by the operator's button), not a box of their own.
TEST_F(ShellWindowsTest, TheServiceStopAndDirectivesBoxesTakeTheProgramsBoxPath) {
    FakeUserInterface answers;
    ScopedUserInterface answersScope{answers};
    answers.ScriptAnswers({IDYES, IDNO, IDOK, IDOK});
    {
        CWxServiceControlUi service;
        EXPECT_TRUE(service.AskTryLonger());
        EXPECT_FALSE(service.AskTryLonger());
        service.ShowStopError("The service did not stop.");
    }
    auto* app = dynamic_cast<CDNCApp*>(wxTheApp);
    ASSERT_NE(app, nullptr);
    app->ShowDirectives("/Disablebrowser");
    const std::vector<MessageBoxRequest> boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_EQ(boxes[i].caption, "Stopping DNC Service");
        EXPECT_EQ(boxes[i].type & MB_TYPEMASK, static_cast<uint32_t>(MB_YESNO));
    }
    EXPECT_EQ(boxes[2].caption, "Cannot Stop DNC Service");
    EXPECT_EQ(boxes[2].text, "The service did not stop.");
    EXPECT_EQ(boxes[3].caption, "Command line directives");
    EXPECT_EQ(boxes[3].text, "/Disablebrowser");
}

}  // namespace
