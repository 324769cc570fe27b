// What the document's commands do in the window: transfers from the Transfer and Task menus run
// through the test loopback plug-in, the processing dialog, Find, a new document.

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cell_frame_test.h"
#include "celltree/cancel_dialog.h"
#include "celltree/cell_hint.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"
#include "expect_sheet.h"
#include "explorer/machine_pages.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/small_dialogs.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "held_startup_folder.h"
#include "loopback_command.h"
#include "real_input.h"
#include "shell/cell_doc_responders.h"
#include "shell/ui/cancel_process_dialog.h"
#include "support/poll_until.h"
#include "support/recording_file_dialogs.h"

namespace {

using cell_doc_commands::kTaskCancelFirst;
using cell_doc_commands::kTaskFirst;

class CommandWindowTest : public LoopbackCommandTest {
protected:
    // Mill 1 with "Send A" and a file node, Mill 2 with "Send B", a folder "Programs".
    std::string WriteFixture() {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        CMachineNode* mill1 = nullptr;
        auto cell = MakeTwoMillCell(&mill1);
        auto file = std::make_unique<CFileNode>();
        file->SetName("O2000.NC");
        file->SetPath(nc + "/O2000.NC");
        mill1->AddTail(std::move(file));
        root.AddTail(std::move(cell));
        auto folder = std::make_unique<CFolderNode>();
        folder->SetName("Programs");
        root.AddTail(std::move(folder));
        doc.AttachNodes(&root);
        const std::string path = temp.Join("Commands.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // The item of a menu of the frame's menu bar, by its label.
    wxMenuItem* MenuBarItem(const wxString& menu, const wxString& label, wxMenu** owner) {
        wxMenuBar* bar = ActiveCellFrame()->GetMenuBar();
        const int index = bar->FindMenu(menu);
        if (index == wxNOT_FOUND)
            return nullptr;
        *owner = bar->GetMenu(static_cast<size_t>(index));
        const int id = (*owner)->FindItem(label);
        return id == wxNOT_FOUND ? nullptr : (*owner)->FindItem(id);
    }

    // What a click on the item does: the update pass, then the command event from its menu.
    bool Choose(wxMenu& menu, int wxId) {
        menu.UpdateUI(ActiveCellFrame());
        if (!menu.IsEnabled(wxId))
            return false;
        wxCommandEvent event(wxEVT_MENU, wxId);
        event.SetEventObject(&menu);
        ActiveCellFrame()->ProcessWindowEvent(event);
        ProcessPendingEvents();
        return true;
    }
};

TEST_F(CommandWindowTest, SendToCncFromTheTransferMenuRunsTheSelectedCommand) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", false);
    ASSERT_NE(command, nullptr);
    wxMenu* transfer = nullptr;
    wxMenuItem* send = MenuBarItem("Transfer", "Send to CNC", &transfer);
    ASSERT_NE(send, nullptr);
    // With a machine selected there is nothing to send.
    Select("Mill 1");
    transfer->UpdateUI(ActiveCellFrame());
    EXPECT_FALSE(send->IsEnabled());
    Select("Send A");
    ASSERT_TRUE(Choose(*transfer, send->GetId()));
    ASSERT_TRUE(WaitIdle(command));
    ASSERT_TRUE(std::filesystem::exists(device + "/O1000.NC"));
    EXPECT_EQ(std::filesystem::file_size(device + "/O1000.NC"), 5000u);
}

// A send reads the machine's database schedule again, on the run's thread or, before it asks for
// files, on the window's: the list and the information pane stay on the command the tree shows.
TEST_F(CommandWindowTest, SendOnAMachineWithADatabaseScheduleLeavesThePanesOnTheCommand) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", false);
    ASSERT_NE(command, nullptr);
    const std::string database = temp.Join("plant.zsdb");
    auto schedule = std::make_unique<CScheduleNode>();
    {
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(database, "", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
        schedule->SetGuid(db.GetScheduleGuid());
        db.CloseDatabase(nullptr, nullptr);
    }
    schedule->SetName("Night");
    schedule->SetDatabaseLinked(true);
    schedule->SetDatabaseFile(database);
    schedule->SetScheduleName("Night");
    auto* machine = dynamic_cast<CCellParentNodeBase*>(FindNode("Mill 1"));
    ASSERT_NE(machine, nullptr);
    std::unique_ptr<CCellNodeBase> node = std::move(schedule);
    ASSERT_TRUE(Model().InsertChildNode(machine, machine->GetAt(machine->GetTailPosition()), node, false));
    RecordingFileDialogs dialogs;  // the file dialog is cancelled
    ScopedFileDialogFactory install(dialogs);
    wxMenu* transfer = nullptr;
    wxMenuItem* send = MenuBarItem("Transfer", "Send to CNC", &transfer);
    ASSERT_NE(send, nullptr);
    for (const char* startupFile : {"O1000.NC", ""}) {
        command->StartupFile = startupFile;
        Select("Send A");
        ASSERT_TRUE(Choose(*transfer, send->GetId())) << startupFile;
        ASSERT_TRUE(WaitIdle(command)) << startupFile;
        EXPECT_EQ(Model().GetSelectedNode(), command) << startupFile;
        EXPECT_EQ(ActiveCellFrame()->GetListPane()->Model().GetShownNode(), command) << startupFile;
        EXPECT_EQ(ActiveCellFrame()->GetInfoPane()->GetShownNode().Resolve(), command) << startupFile;
    }
    EXPECT_EQ(dialogs.shown, 1);
}

TEST_F(CommandWindowTest, CancelOfOneCommandStopsThatRunAndLeavesTheOtherMachinesRunGoing) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* first = PrepareCommand("Send A", "O1000.NC", true);
    CProtocolHeaderNode* second = PrepareCommand("Send B", "O1001.NC", true);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    wxMenu* transfer = nullptr;
    wxMenuItem* send = MenuBarItem("Transfer", "Send to CNC", &transfer);
    ASSERT_NE(send, nullptr);
    for (const char* name : {"Send A", "Send B"}) {
        Select(name);
        ASSERT_TRUE(Choose(*transfer, send->GetId())) << name;
    }
    ASSERT_TRUE(first->IsRunning());
    ASSERT_TRUE(second->IsRunning());

    // The Command menu of the running command offers "Cancel Send A" (its cancel id).
    Select("Send A");
    ActiveCellFrame()->RefreshSelectionPopups();
    wxMenu* popup = ActiveCellFrame()->GetCommandPopup();
    ASSERT_NE(popup, nullptr);
    const int cancelId = popup->FindItem("Cancel Send A");
    ASSERT_NE(cancelId, wxNOT_FOUND);
    EXPECT_EQ(FromWxId(cancelId), kTaskCancelFirst);
    // The cancel shows the processing dialog while the cancel job runs, then again while the
    // run is made to end (a job that ends before its window shows needs none); the jobs end
    // the dialogs, whose ticks carry the actions out.
    const auto runToItsEnd = [&](CCancelProcessWindow* d) {
        EXPECT_EQ(d->GetTitle(), "Closing background tasks ...");
        test_support::PollUntil(
            [&] {
                d->Tick();
                return d->GetModel().GetEndResult() != 0;
            },
            std::chrono::milliseconds(kRunTimeoutMs));
        return d->GetModel().GetEndResult() == IDOK ? wxID_OK : wxID_CANCEL;
    };
    wxTEST_DIALOG(ASSERT_TRUE(Choose(*popup, cancelId)), Answer<CCancelProcessWindow>(runToItsEnd).Optional(),
                  Answer<CCancelProcessWindow>(runToItsEnd).Optional());
    EXPECT_TRUE(WaitIdle(first));
    EXPECT_FALSE(first->IsRunning());
    EXPECT_TRUE(second->IsRunning()) << "the other machine's run goes on";
}

TEST_F(CommandWindowTest, ATaskChosenWithAFileSelectedUnderItsMachineSendsThatFile) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", false);
    ASSERT_NE(command, nullptr);
    std::ofstream(nc + "/O2000.NC", std::ios::binary) << std::string(7000, 'F');
    // Files have no tree item: the list makes them the selection.
    Model().SetSelectedNode(FindNode("O2000.NC"));
    ActiveCellFrame()->RefreshSelectionPopups();
    wxMenu* popup = ActiveCellFrame()->GetCommandPopup();
    ASSERT_NE(popup, nullptr);
    const int taskId = popup->FindItem("Send A");
    ASSERT_NE(taskId, wxNOT_FOUND);
    EXPECT_EQ(FromWxId(taskId), kTaskFirst);
    ASSERT_TRUE(Choose(*popup, taskId));
    ASSERT_TRUE(WaitIdle(command));
    ASSERT_TRUE(std::filesystem::exists(device + "/O2000.NC"));
    EXPECT_EQ(std::filesystem::file_size(device + "/O2000.NC"), 7000u);
    EXPECT_FALSE(std::filesystem::exists(device + "/O1000.NC")) << "the selected file, not the start-up file";
}

// GTK shows a menu-bar pop-up as it stood when it began to open, so the New and Command pop-ups
// follow the selection and the runs beforehand, and opening one leaves it as it is.
TEST_F(CommandWindowTest, TheNewAndCommandPopupsAreRightBeforeTheyOpen) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", true);
    ASSERT_NE(command, nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    wxMenu* newPopup = child->GetNewPopup();
    wxMenu* commandPopup = child->GetCommandPopup();
    ASSERT_TRUE(newPopup != nullptr && commandPopup != nullptr);
    const auto firstLabel = [](wxMenu* popup) { return popup->FindItemByPosition(0)->GetItemLabelText(); };

    Select("Send A");
    EXPECT_EQ(firstLabel(commandPopup), "Send A");
    const int taskId = commandPopup->FindItem("Send A");
    ASSERT_NE(taskId, wxNOT_FOUND);
    ASSERT_TRUE(Choose(*commandPopup, taskId));
    ASSERT_TRUE(command->IsRunning());
    // The run's state reaches the window through its hints, the selection unchanged.
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            Deliver();
            return firstLabel(commandPopup) == "Cancel Send A";
        },
        std::chrono::milliseconds(kRunTimeoutMs)))
        << firstLabel(commandPopup);

    // Opening a pop-up refills nothing: a mark on its first item stays.
    for (wxMenu* popup : {newPopup, commandPopup}) {
        popup->FindItemByPosition(0)->SetHelp("marked");
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, popup);
        child->ProcessWindowEvent(open);
        ProcessPendingEvents();
        EXPECT_EQ(popup->FindItemByPosition(0)->GetHelp(), "marked");
    }

    command->Stop(true);
    ASSERT_TRUE(WaitIdle(command));
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            Deliver();
            return firstLabel(commandPopup) == "Send A";
        },
        std::chrono::milliseconds(kRunTimeoutMs)))
        << "the run ended: " << firstLabel(commandPopup);
}

// A run another program asks for through the request pipe while the machine's Properties sheet
// is open waits for the sheet: a run started meanwhile would make the machine refuse the edits.
TEST_F(CommandWindowTest, ARunRequestedWhileTheMachinesSheetIsOpenWaitsAndTheEditsAreKept) {
    theGlobal.SetIgnoreStartup(1);  // the command's start-up file is not sent on its own
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", true);
    ASSERT_NE(command, nullptr);
    std::ofstream(nc + "/O3000.NC", std::ios::binary) << std::string(3000, 'R');
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    ASSERT_NE(machine, nullptr);
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    Select("Mill 1");
    tree->SetFocus();
    RealInput input(*frame);
    std::string reply;
    bool startedWhileOpen = true;
    bool sheetShown = false;
    // Alt+Enter opens the sheet, as the menu item's accelerator says.
    wxTEST_DIALOG(ASSERT_TRUE(input.Key(WXK_RETURN, wxMOD_ALT)), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      sheetShown = true;
                      reply = AnswerRequestFromOpenDocuments(
                          "<DNCRequest><addFileByName><dncResourceId>Mill 1</dncResourceId><commandId>Send "
                          "A</commandId><fileName>O3000.NC</fileName></addFileByName></DNCRequest>");
                      Deliver();  // the queue's hint reaches the machine's dispatcher
                      startedWhileOpen = command->IsRunning() || machine->IsBusy();
                      Control<wxTextCtrl>(dialog, CMachinePropPage::kCancelId)->SetValue("HALT");
                      for (int page = 0; page < 3; ++page)
                          dialog.Press(wizard::kNextId);
                      dialog.Press(wizard::kFinishId);
                  }));
    ASSERT_TRUE(sheetShown);
    EXPECT_NE(reply.find("<fileName>O3000.NC</fileName>"), std::string::npos) << reply;
    EXPECT_FALSE(startedWhileOpen);
    EXPECT_EQ(machine->GetSettings().CancelKeyword, "HALT");
    // Once the sheet has closed, the waiting request runs.
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            Deliver();
            return command->IsRunning();
        },
        std::chrono::milliseconds(kRunTimeoutMs)));
}

TEST_F(CommandWindowTest, StartupAllShowsTheProcessingDialogWhoseCancelClosesIt) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    // The start-up job stays busy until the dialog has been seen.
    auto held = std::make_unique<HeldStartupFolder>();
    HeldStartupFolder* holder = held.get();
    held->SetName("Held");
    std::unique_ptr<CCellNodeBase> node = std::move(held);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, node, false));
    Select("Cell A");
    wxMenu* transfer = nullptr;
    wxMenuItem* startup = MenuBarItem("Transfer", "Startup All", &transfer);
    ASSERT_NE(startup, nullptr);
    std::string title;
    bool cancelWasEnabled = false;
    wxTEST_DIALOG(ASSERT_TRUE(Choose(*transfer, startup->GetId())),
                  Answer<CCancelProcessWindow>([&](CCancelProcessWindow* d) {
                      title = d->GetTitle().utf8_str().data();
                      cancelWasEnabled = d->GetCancelButton()->IsEnabled();
                      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                      click.SetEventObject(d->GetCancelButton());
                      d->GetCancelButton()->ProcessWindowEvent(click);
                      holder->release.Set();
                      return wxID_CANCEL;
                  }));
    holder->release.Set();
    EXPECT_EQ(title, "Starting background tasks ...");
    EXPECT_TRUE(cancelWasEnabled);
    EXPECT_TRUE(CCellDoc::IsCancelRequested()) << "Cancel sets the cancel event the jobs watch";
    EXPECT_EQ(cancelWindow.GetOpenWindow(), nullptr) << "the dialog is gone";
    // The window answers again: the next command goes through.
    Deliver();
    Select("Programs");
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Programs"));
    EXPECT_TRUE(ActiveCellFrame()->IsEnabled());
}

TEST_F(CommandWindowTest, FindSelectsTheFoundNode) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    CWxCellFindDialog findDialog;
    ScopedCellFindDialog install(findDialog);
    Select("Mill 2");
    wxMenu* edit = nullptr;
    wxMenuItem* find = MenuBarItem("Edit", "Find...", &edit);
    ASSERT_NE(find, nullptr);
    std::string preset;
    {
        ScopedUserInterface quiet(openUi);
        wxTEST_DIALOG(ASSERT_TRUE(Choose(*edit, find->GetId())), Answer<CCellFind>([&](CCellFind* d) {
                          d->TransferDataToWindow();
                          preset = d->GetKindBox()->GetStringSelection().utf8_str().data();
                          d->GetKindBox()->SetStringSelection("Command");
                          d->GetNameEdit()->ChangeValue("send a");
                          d->TransferDataFromWindow();
                          return wxID_OK;
                      }));
    }
    EXPECT_EQ(preset, "Machine") << "the kind of the selected node";
    // Searched from the selection: Mill 2 holds no "send a"; from the cell it is found.
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Mill 2"));
    ASSERT_FALSE(openUi.Texts().empty());
    EXPECT_EQ(openUi.Texts().back(), "The item was not found.");
    Select("Cell A");
    wxTEST_DIALOG(ASSERT_TRUE(Choose(*edit, find->GetId())), Answer<CCellFind>([&](CCellFind* d) {
                      d->TransferDataToWindow();
                      d->GetKindBox()->SetStringSelection("Command");
                      d->GetNameEdit()->ChangeValue("send a");
                      d->TransferDataFromWindow();
                      return wxID_OK;
                  }));
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Send A"));
    EXPECT_EQ(tree->GetItemNode(tree->GetSelection()), FindNode("Send A"));
}

TEST_F(CommandWindowTest, LargeAndSmallIconsAreCheckedOneAtATime) {
    theGlobal.SetLargeIcons(0);
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    wxMenu* view = nullptr;
    wxMenuItem* large = MenuBarItem("View", "Large Icons", &view);
    wxMenuItem* small = MenuBarItem("View", "Small Icons", &view);
    ASSERT_TRUE(large != nullptr && small != nullptr);
    for (wxMenuItem* chosen : {large, small, large}) {
        ASSERT_TRUE(Choose(*view, chosen->GetId()));
        view->UpdateUI(ActiveCellFrame());
        EXPECT_EQ(large->IsChecked(), chosen == large);
        EXPECT_EQ(small->IsChecked(), chosen == small);
        EXPECT_EQ(tree->HasLargeIcons(), chosen == large);
    }
}

TEST_F(CommandWindowTest, ANewDocumentShowsItsTreeAndTakesItsNameAfterSaveAs) {
    wxCommandEvent newCommand(wxEVT_MENU, ToWxId(57600));
    frame->ProcessWindowEvent(newCommand);
    ProcessPendingEvents();
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    document = dynamic_cast<CCellDocument*>(manager->GetCurrentDocument());
    ASSERT_NE(document, nullptr);
    ASSERT_NE(child->GetTreePane(), nullptr) << "the new document's panes exist";
    tree = child->GetTreePane();
    EXPECT_EQ(tree->GetCount(), 1u) << "its root";
    EXPECT_EQ(Model().GetSelectedNode(), Model().GetRootNode());
    EXPECT_EQ(tree->GetItemNode(tree->GetSelection()), Model().GetRootNode());
    const std::string path = temp.Join("Shop.zxp");
    ASSERT_TRUE(document->OnSaveDocument(wxString::FromUTF8(path)));
    ProcessPendingEvents();
    EXPECT_EQ(child->GetTitle(), "Shop.zxp");
}

}  // namespace
