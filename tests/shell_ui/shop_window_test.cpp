// The shop-floor window over a CNC simulator on a pseudo-terminal: File > New offers it, a machine
// set up through its pages sends a file, a remote SAVE lands in the machine's folder, Delete is
// refused while a port is open, the terminal shows received text and sends typed keys, and a machine
// picture library too costly to read or decode is refused for the program's own pictures.
#include <sys/resource.h>
#include <wx/caret.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "celltree/file_dialog.h"
#include "celltree/icon_files.h"
#include "celltree/node_images.h"
#include "explorer/ui/wx_file_dialog.h"
#include "foundation/call_after.h"
#include "glib_criticals.h"
#include "gui_test_support.h"
#include "modal_script.h"
#include "platform/registry_store.h"
#include "real_input.h"
#include "route_check.h"
#include "shell/logout_hold.h"
#include "shell/ui/logout_hold_work.h"
#include "shopfloor/machine_pictures.h"
#include "shopfloor/shop_list_model.h"
#include "shopfloor/terminal_screen.h"
#include "shopfloor/ui/com_timeout_dialog.h"
#include "shopfloor/ui/machine_pictures.h"
#include "shopfloor/ui/machine_setup_sheet.h"
#include "shopfloor/ui/setup_page_windows.h"
#include "shopfloor/ui/shop_document.h"
#include "shopfloor/ui/shop_frame.h"
#include "shopfloor/ui/shop_list_view.h"
#include "shopfloor/ui/shop_tabs_view.h"
#include "shopfloor/ui/shop_window_services.h"
#include "shopfloor/ui/terminal.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/recording_file_dialogs.h"
#include "tools/cnc_simulator/cnc_simulator.h"
#include "trace_capture.h"
#include "x_test_connection.h"

namespace {

constexpr int kSimulatorPort = 7;  // COM7 is mapped to the simulator's line

// File > New's choice of document types: records what it offers and cancels.
class OfferedDocumentTypes : public wxExpectModalBase<wxSingleChoiceDialog> {
public:
    explicit OfferedDocumentTypes(wxArrayString& offered) : m_Offered(offered) {}

protected:
    int OnInvoked(wxSingleChoiceDialog* dialog) const override {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* list = dynamic_cast<wxListBox*>(child))
                m_Offered = list->GetStrings();
        return wxID_CANCEL;
    }
    wxArrayString& m_Offered;
};

// File > New's choice shown on screen: how many of its entries the list shows whole.
class ShownDocumentTypes : public wxExpectModalBase<wxSingleChoiceDialog> {
public:
    ShownDocumentTypes(int& entries, int& rowsShown) : m_Entries(entries), m_RowsShown(rowsShown) {}

protected:
    int OnInvoked(wxSingleChoiceDialog* dialog) const override {
        dialog->Show();
        for (wxWindow* child : dialog->GetChildren())
            if (auto* list = dynamic_cast<wxListBox*>(child)) {
                RunEventsUntil([list] { return list->GetCountPerPage() > 0; }, std::chrono::seconds(10));
                m_Entries = static_cast<int>(list->GetCount());
                m_RowsShown = list->GetCountPerPage();
            }
        dialog->Hide();
        return wxID_CANCEL;
    }
    int& m_Entries;
    int& m_RowsShown;
};

// Fills the set-up pages as a user would and confirms them.
class SetUpMachine : public wxExpectModalBase<CMachineSetupSheet> {
public:
    SetUpMachine(std::string name, std::string receiveFolder, int picture = -1)
        : m_Name(std::move(name)), m_Folder(std::move(receiveFolder)), m_Picture(picture) {}

protected:
    int OnInvoked(CMachineSetupSheet* sheet) const override {
        auto choose = [sheet](int page, int id, int index) {
            auto* choice = dynamic_cast<wxChoice*>(sheet->Control(page, id));
            EXPECT_NE(choice, nullptr) << id;
            if (choice != nullptr)
                choice->SetSelection(index);
        };
        auto type = [sheet](int page, int id, const std::string& text) {
            auto* edit = dynamic_cast<wxTextCtrl*>(sheet->Control(page, id));
            EXPECT_NE(edit, nullptr) << id;
            if (edit != nullptr)
                edit->SetValue(wxString::FromUTF8(text));
        };
        choose(0, 1010, kSimulatorPort - 1);  // Port
        choose(0, 1011, 0);                   // Flow: None
        type(1, 1071, m_Folder);              // receiving folder
        type(4, 1026, m_Name);                // Name
        if (m_Picture >= 0) {
            auto* pictures = dynamic_cast<wxListCtrl*>(sheet->Control(4, 1075));
            EXPECT_NE(pictures, nullptr);
            if (pictures != nullptr)
                pictures->SetItemState(m_Picture, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        // What OK does: the pages read their controls.
        EXPECT_TRUE(sheet->TransferDataFromWindow());
        return wxID_OK;
    }
    std::string m_Name, m_Folder;
    int m_Picture;
};

class ShopWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        manager->CreateShopTemplate();
        platform::KeyScope key =
            platform::KeyScope::Create(platform::RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Ports");
        ASSERT_EQ(
            key.WriteValue("COM" + std::to_string(kSimulatorPort), platform::RegistryValue::String(sim.SlavePath())),
            0u);
    }
    void TearDown() override {
        if (document != nullptr)
            document->GetModel().CancelAllMachines();
        WindowTest::TearDown();
    }

    // An empty shop floor opened in its window.
    CShopSplitterWnd* OpenShopFloor() {
        const std::string path = folder.Join("Shop.zsf");
        test_support::WriteFile(path, std::string("\x00\x00\x01\x00\x00\x00", 6));
        document = dynamic_cast<CShopDocument*>(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ProcessPendingEvents();
        wxView* view = document != nullptr ? document->GetFirstView() : nullptr;
        shop = view != nullptr ? dynamic_cast<CShopSplitterWnd*>(view->GetFrame()) : nullptr;
        // The frame's first layout gives the list its share; until then the sash stands anywhere, and
        // a layout still to come moves a sash a test has set without a user's drag.
        if (shop != nullptr) {
            EXPECT_TRUE(RunEventsUntil([this] {
                const int width = shop->GetSplitter()->GetClientSize().x;
                return width > 100 && std::abs(shop->GetSplitter()->GetSashPosition() - width * 3 / 4) <= 2;
            })) << "the shop floor's frame was never laid out";
        }
        return shop;
    }
    // A menu or toolbar command as the main window receives it.
    static void Command(wxWindow* window, uint32_t id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    }
    // What the menus and the toolbar show for id in the shop-floor frame.
    bool IsEnabled(uint32_t id) {
        const RoutedCommandState routed = frame->QueryRoutedCommand(id, shop);
        return routed.state.enabled && routed.handled;
    }
    // New machine through its pages, focused in the list.
    // A shop floor with one machine "Mill" whose terminal the Terminal command opened, its port open.
    void OpenTerminalOfANewMachine(CMachine*& machine, CTerminal*& terminal);
    CMachine* AddMachine(const std::string& name, int picture = -1) {
        wxTEST_DIALOG(Command(frame, kCmdShopNewMachine), SetUpMachine(name, folder.Join("in"), picture));
        ProcessPendingEvents();
        CShopLView* list = shop->GetListPane();
        const long row = list->GetItemCount() - 1;
        list->SetItemState(row, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                           wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
        ProcessPendingEvents();
        return document->GetModel().GetMachine(static_cast<size_t>(row));
    }
    // The rows the Status tab shows for machine.
    std::string StatusText(CMachine* machine) {
        std::string text;
        for (int row = 0; row < CTerminalScreen::kRows; ++row)
            text.append(shop->GetTabsPane()->Model().Screen(1, machine)->Row(row)).push_back('\n');
        return text;
    }
    // What the timer does: the machines' records reach the windows.
    bool DrainUntil(const std::function<bool()>& condition) {
        return test_support::PollUntil(
            [&] {
                document->ProcessQueued(0);
                ProcessPendingEvents();
                return condition();
            },
            std::chrono::seconds(20));
    }

    cnc::Simulator sim;
    FakeUserInterface boxes;
    CShopSplitterWnd* shop = nullptr;
    CShopDocument* document = nullptr;
};

TEST_F(ShopWindowTest, NewOffersTheShopFloorItsFrameSplitsThreeToOne) {
    wxArrayString offered;
    wxTEST_DIALOG(Command(frame, 57600), OfferedDocumentTypes(offered));
    EXPECT_NE(offered.Index("Velox Files (*.zsf)"), wxNOT_FOUND);
    EXPECT_NE(offered.Index("DOV Ezovezed Files (*.zxp)"), wxNOT_FOUND);
    EXPECT_TRUE(manager->GetDocumentsVector().empty());
    ASSERT_NE(OpenShopFloor(), nullptr);
    ASSERT_NE(document, nullptr);
    wxSplitterWindow* splitter = shop->GetSplitter();
    ASSERT_TRUE(splitter->IsSplit());
    const int width = splitter->GetClientSize().x;
    ASSERT_GT(width, 100);
    EXPECT_NEAR(splitter->GetSashPosition(), width * 3 / 4, 2);
    CShopLView* list = shop->GetListPane();
    EXPECT_EQ(list->GetColumnCount(), 7);
    EXPECT_EQ(list->GetItemCount(), 0);
    wxListItem column;
    list->GetColumn(6, column);
    EXPECT_EQ(column.GetText(), "Received");
    // The columns share the pane's width, even though the pane had none when they were made.
    ProcessPendingEvents();
    for (int c = 0; c < list->GetColumnCount(); ++c)
        EXPECT_GE(list->GetColumnWidth(c), list->GetClientSize().x / 8) << c;
    EXPECT_EQ(shop->GetTabsPane()->GetPageText(0), "Terminal");
    EXPECT_EQ(shop->GetTabsPane()->GetPageText(1), "Status");
    // Nothing focused: only New among the list's commands.
    EXPECT_TRUE(IsEnabled(kCmdShopNewMachine));
    EXPECT_FALSE(IsEnabled(kCmdShopDelete));
    EXPECT_FALSE(IsEnabled(kCmdShopProperties));
}

// A machine's name starts whole in a narrow list, at any font size: a column the user never sized
// is as wide as its rows' texts need where the pane's share is less. The list draws a cell's text
// within the column's width less 8 pixels, the first column's after its picture and 5 more.
TEST_F(ShopWindowTest, AMachinesNameStartsWholeInANarrowList) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CShopLView* list = shop->GetListPane();
    const wxString name = "Aluminium housings, cell 4";
    int picture = 0, height = 0;
    ASSERT_NE(list->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
    list->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, picture, height);
    // The list gets twice the width the name needs: seven columns share it.
    const int narrow = 2 * (list->GetTextExtent(name).x + picture);
    wxSplitterWindow* splitter = shop->GetSplitter();
    ASSERT_EQ(splitter->GetWindow1(), list);
    // Moved as a user's drag moves it: the splitter tells of the move once the drag ends.
    splitter->SetSashPosition(narrow);
    wxSplitterEvent dragEnd(wxEVT_SPLITTER_SASH_POS_CHANGED, splitter);
    dragEnd.SetSashPosition(narrow);
    splitter->ProcessWindowEvent(dragEnd);
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetSize().x <= narrow + 8; })) << list->GetSize().x;
    ASSERT_NE(AddMachine(name.utf8_string()), nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        const wxString text = list->GetItemText(0, c);
        const int needed = text.empty() ? 0 : list->GetTextExtent(text).x + 8 + (c == 0 ? picture + 5 : 0);
        EXPECT_GE(list->GetColumnWidth(c), needed) << "column " << c << ": " << text;
    }
}

// File > New's shop floor and a machine added to it: GTK lays out every pane, the notebook of the
// tabs and the machine's terminals at sizes they fit in, so it logs no critical message.
TEST_F(ShopWindowTest, ANewShopFloorWithAMachineShowsWithoutGtkCriticals) {
    const int before = glib_log::CriticalCount();
    ASSERT_GE(before, 0) << "no GLib log writer";
    {
        ModalScript script;
        script.Then<wxSingleChoiceDialog>(
            [](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, "Velox Files (*.zsf)"); });
        Command(frame, 57600);
    }
    ProcessPendingEvents();
    ASSERT_EQ(manager->GetDocumentsVector().size(), 1u);
    document = dynamic_cast<CShopDocument*>(manager->GetDocumentsVector().front());
    ASSERT_NE(document, nullptr);
    shop = dynamic_cast<CShopSplitterWnd*>(document->GetFirstView()->GetFrame());
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(AddMachine("Mill"), nullptr);
    CTerminal* terminal = shop->GetTabsPane()->ShownTerminal(0);
    ASSERT_NE(terminal, nullptr);
    bool painted = false;
    terminal->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    terminal->Refresh();
    EXPECT_TRUE(RunEventsUntil([&] { return painted; }));
    // The Status tab shows its terminal too.
    shop->GetTabsPane()->SetSelection(1);
    ProcessPendingEvents();
    EXPECT_EQ(glib_log::CriticalCount() - before, 0);
    // Cancel All names the new document as its tab does.
    ScopedUserInterface quiet(boxes);
    boxes.ScriptAnswers({IDNO});
    Command(frame, kCmdShopCancelAll);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Are you sure you want to cancel all commands for " +
                                    document->GetUserReadableName().utf8_string() + "?");
    EXPECT_NE(document->GetUserReadableName(), "");
}

TEST_F(ShopWindowTest, NewShowsEveryDocumentTypeWhole) {
    manager->CreateJobTemplate();
    int entries = 0;
    int rowsShown = 0;
    wxTEST_DIALOG(Command(frame, 57600), ShownDocumentTypes(entries, rowsShown));
    EXPECT_EQ(entries, 3);
    EXPECT_GE(rowsShown, entries);
}

// Save As "Floor" where Floor.zsf exists: the question names Floor.zsf, Yes replaces it with the
// shop floor, which now has that file.
TEST_F(ShopWindowTest, SaveAsGivesANameTheShopFloorsExtensionAndAsksBeforeReplacingThatFile) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    const std::string existing = folder.Join("Floor.zsf");
    test_support::WriteFile(existing, "old");
    CWxFileDialogFactory dialogs;
    ScopedFileDialogFactory install(dialogs);
    wxString question;
    wxString wildcard;
    wxTEST_DIALOG(Command(frame, kCmdFileSaveAs), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      wildcard = dialog->GetWildcard();
                      dialog->SetPath(wxString::FromUTF8(folder.Join("Floor")));
                      return wxID_OK;
                  }),
                  Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      question = box->GetMessage();
                      return wxID_YES;
                  }));
    ProcessPendingEvents();
    EXPECT_EQ(wildcard, "Velox Files (*.zsf)|*.[zZ][sS][fF]");
    EXPECT_EQ(question, "Floor.zsf\nThis file already exists, do you want to overwrite it?");
    EXPECT_NE(test_support::ReadFile(existing), "old");
    EXPECT_FALSE(std::filesystem::exists(folder.Join("Floor")));
    EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(existing));
}

TEST_F(ShopWindowTest, AMachineSetUpThroughItsPagesSendsAFileByteExact) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(shop->GetListPane()->GetItemText(0), "Mill");
    EXPECT_EQ(machine->Port().GetPortNumber(), kSimulatorPort);
    EXPECT_EQ(document->GetModel().GetCurrentMachine(), machine);
    std::string program = "%\r\nO1000\r\n";
    for (int i = 0; i < 400; ++i)
        program += "N" + std::to_string(i) + " G1 X" + std::to_string(i * 7 % 301) + " Y-2.5\r\n";
    program += "M30\r\n%\r\n";
    const std::string path = folder.Join("O1000.nc");
    test_support::WriteFile(path, program);
    RecordingFileDialogs dialogs;
    dialogs.chosen = {path};
    ScopedFileDialogFactory install(dialogs);
    Command(frame, kCmdShopSend);  // the toolbar's Send to CNC
    ASSERT_TRUE(sim.WaitForSize(program.size()));
    EXPECT_EQ(sim.Received(), program);
    // The row shows the transfer until it ends.
    ASSERT_TRUE(DrainUntil([&] { return !machine->IsSending(); }));
    ASSERT_TRUE(DrainUntil([&] { return shop->GetListPane()->GetItemText(0, 4).empty(); }));
    // The Status tab names the device the port opened, as this system names it.
    const std::string status = StatusText(machine);
    EXPECT_NE(status.find(sim.SlavePath()), std::string::npos) << status;
    EXPECT_EQ(status.find("\\\\.\\"), std::string::npos) << status;
}

// A machine's transfer record held by the test: the port's thread that would write it waits.
class HeldTransferRecord {
public:
    explicit HeldTransferRecord(CFileOperation& record) : m_Record(record) { m_Record.Lock(); }
    ~HeldTransferRecord() { m_Record.Unlock(); }
    HeldTransferRecord(const HeldTransferRecord&) = delete;
    HeldTransferRecord& operator=(const HeldTransferRecord&) = delete;

private:
    CFileOperation& m_Record;
};

// A serial receive or send under way holds the desktop's logout as a command's does, naming its
// file from the moment it starts, before its thread has begun: a second transfer is never named by
// the file of the one before. The hold goes with the transfer.
TEST_F(ShopWindowTest, ASerialTransferHoldsTheLogoutNamingItsFile) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Lathe");
    ASSERT_NE(machine, nullptr);
    document->Modify(false);
    wxDocManager& documents = *wxDocManager::GetDocumentManager();
    EXPECT_EQ(LogoutHoldReason(GatherLogoutHoldWork(documents)), "");
    struct Transfer {
        bool send;
        std::string name;
        std::string reason;
    };
    const Transfer transfers[] = {
        {false, "O2999.NC", "Receiving O2999.NC from Lathe"},
        {false, "O3000.NC", "Receiving O3000.NC from Lathe"},
        {true, "O4000.NC", "Sending O4000.NC to Lathe"},
        {true, "O4001.NC", "Sending O4001.NC to Lathe"},
    };
    for (const Transfer& transfer : transfers) {
        SCOPED_TRACE(transfer.name);
        const std::string path = folder.Join(transfer.name);
        CFileOperation& start = machine->Record(transfer.send ? kOperationWriteStart : kOperationReadStart);
        if (transfer.send)
            test_support::WriteFile(path, "%\r\nO4000\r\nM30\r\n%\r\n");
        {
            // The port's thread has not begun: it cannot write the start record yet.
            HeldTransferRecord held(start);
            ASSERT_TRUE(transfer.send ? machine->SendFile(path, false) : machine->StartReceive(path, false));
            EXPECT_EQ(LogoutHoldReason(GatherLogoutHoldWork(documents)), transfer.reason);
        }
        ASSERT_TRUE(DrainUntil([&] {
            HeldTransferRecord held(start);
            return start.m_FileName == path;
        }));
        if (!transfer.send) {
            EXPECT_EQ(LogoutHoldReason(GatherLogoutHoldWork(documents)), transfer.reason);
            machine->CancelReceive();
        }
        ASSERT_TRUE(DrainUntil([&] { return !machine->IsReceiving() && !machine->IsSending(); }));
        EXPECT_EQ(LogoutHoldReason(GatherLogoutHoldWork(documents)), "");
    }
}

TEST_F(ShopWindowTest, ARemoteSaveLandsInTheMachinesFolderWhileTheWindowRuns) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    std::filesystem::create_directories(folder.Join("in"));
    CMachine* machine = AddMachine("Lathe");
    ASSERT_NE(machine, nullptr);
    machine->RemoteCommandTimeout = 40;
    CComTimeouts timeouts;
    timeouts.ReceiveConstant = 10;
    machine->Port().SetTimeouts(timeouts);
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(machine->IsRemoteMode());
    sim.AnnounceSave("O5");
    std::string program;
    for (int i = 0; i < 20; ++i)
        program += "N" + std::to_string(i) + "G0X" + std::to_string(i) + "\r\n";
    // The Status tab shows the machine's log lines; the program follows once the name is taken.
    auto status = [&] {
        std::string text;
        for (int row = 0; row < CTerminalScreen::kRows; ++row)
            text += shop->GetTabsPane()->Model().Screen(1, machine)->Row(row);
        return text;
    };
    ASSERT_TRUE(DrainUntil([&] { return status().find("Remote receiving file  O5") != std::string::npos; }))
        << status();
    sim.Send(program);
    const std::string target = folder.Join("in/O5");
    ASSERT_TRUE(DrainUntil([&] { return test_support::ReadFile(target) == program; })) << status();
    EXPECT_TRUE(machine->IsRemoteMode());
}

TEST_F(ShopWindowTest, DeleteOfAMachineWithAnOpenPortIsRefused) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    EXPECT_TRUE(IsEnabled(kCmdShopDelete));
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(machine->IsPortOpen());
    EXPECT_FALSE(IsEnabled(kCmdShopDelete));
    EXPECT_FALSE(IsEnabled(kCmdEditCut));
    // The disabled command does not run; forced through the panes' handlers it is refused with
    // the reason.
    ScopedUserInterface quiet(boxes);
    Command(frame, kCmdShopDelete);
    EXPECT_TRUE(boxes.Boxes().empty());
    shop->GetTabsPane()->Model().GetCommands().OnCommand(kCmdShopDelete);
    shop->GetListPane()->Model().GetCommands().OnCommand(kCmdShopDelete);
    EXPECT_EQ(document->GetModel().GetMachineCount(), 1u);
    EXPECT_EQ(shop->GetListPane()->GetItemCount(), 1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].stringId, 115u);
    // Closed: the question, then it goes, and so do its terminals.
    machine->Cancel();
    ASSERT_FALSE(machine->IsPortOpen());
    boxes.ScriptAnswers({IDYES});
    Command(frame, kCmdShopDelete);
    ProcessPendingEvents();
    EXPECT_EQ(document->GetModel().GetMachineCount(), 0u);
    EXPECT_EQ(shop->GetListPane()->GetItemCount(), 0);
    EXPECT_EQ(shop->GetTabsPane()->ShownTerminal(0), nullptr);
}

// A machine named with a terminal escape and a right-to-left override: its row and the question
// before it is deleted show them, never obey them.
TEST_F(ShopWindowTest, AHostileMachineNameIsShownInItsRowAndItsDeleteQuestion) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    const std::string name =
        "Mill\x1B[2J cn\xE2\x80\xAE"
        "cn";
    CMachine* machine = AddMachine(name);
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->GetName(), name);
    EXPECT_EQ(shop->GetListPane()->GetItemText(0), "Mill\\x1B[2J cn\\u202Ecn");
    ScopedUserInterface quiet(boxes);
    boxes.ScriptAnswers({IDNO});
    Command(frame, kCmdShopDelete);
    ProcessPendingEvents();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Mill\\x1B[2J cn\\u202Ecn"), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].text.find(name), std::string::npos);
    EXPECT_EQ(document->GetModel().GetMachineCount(), 1u);
}

// Del on a machine clicked in the list while a port is open says why nothing is deleted; once the
// port is closed it asks about the machine.
TEST_F(ShopWindowTest, DelOnAMachineWhileAPortIsOpenSaysWhyItStays) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    CShopLView* list = shop->GetListPane();
    RealInput input(*frame);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(0, rect));
    ASSERT_TRUE(input.Click(*list, wxPoint(rect.x + 20, rect.y + rect.height / 2)));
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(machine->IsPortOpen());
    // The row clicked again (the terminal took the keys with the remote start).
    ASSERT_TRUE(input.Click(*list, wxPoint(rect.x + 20, rect.y + rect.height / 2)));
    ScopedUserInterface quiet(boxes);
    ASSERT_TRUE(input.Key(WXK_DELETE));
    ASSERT_TRUE(RunEventsUntil([&] { return !boxes.Boxes().empty(); })) << "Del says nothing";
    EXPECT_EQ(boxes.Boxes()[0].stringId, 115u);
    EXPECT_EQ(document->GetModel().GetMachineCount(), 1u);
    machine->Cancel();
    ASSERT_FALSE(machine->IsPortOpen());
    boxes.ScriptAnswers({IDNO});
    ASSERT_TRUE(input.Key(WXK_DELETE));
    ASSERT_TRUE(RunEventsUntil([&] { return boxes.Boxes().size() == 2u; })) << "Del asks nothing";
    EXPECT_NE(boxes.Boxes()[1].text.find("Mill"), std::string::npos) << boxes.Boxes()[1].text;
    EXPECT_EQ(document->GetModel().GetMachineCount(), 1u);
}

void ShopWindowTest::OpenTerminalOfANewMachine(CMachine*& machine, CTerminal*& terminal) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    Command(frame, kCmdShopTerminal);
    ASSERT_TRUE(machine->IsPortOpen());
    terminal = shop->GetTabsPane()->ShownTerminal(0);
    ASSERT_NE(terminal, nullptr);
}

TEST_F(ShopWindowTest, TheTerminalShowsReceivedTextAndSendsTypedKeys) {
    CMachine* machine = nullptr;
    CTerminal* terminal = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTerminalOfANewMachine(machine, terminal));
    EXPECT_TRUE(terminal->IsShownOnScreen());
    sim.Send("HELLO FROM CNC\r\n");
    ASSERT_TRUE(DrainUntil([&] { return terminal->GetScreen().Row(0).rfind("HELLO FROM CNC", 0) == 0; }));
    EXPECT_EQ(terminal->GetScreen().CaretRow(), 1);
    auto typeKey = [&](int key, bool control) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = key;
        event.m_uniChar = static_cast<wxChar>(key);
        event.m_controlDown = control;
        event.SetEventObject(terminal);
        terminal->ProcessWindowEvent(event);
    };
    typeKey('G', false);
    typeKey('C', true);
    typeKey(WXK_RETURN, false);
    ASSERT_TRUE(sim.WaitForText("G\x03\r\n"));
    EXPECT_EQ(sim.Received(), "G\x03\r\n");
    EXPECT_EQ(terminal->GetScreen().Row(1).substr(0, 2), "G\x03");
}

// The pixels of a row's image in the machine list.
wxImage RowImage(CShopLView& list, long row) {
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    list.GetItem(item);
    wxImageList* images = list.GetImageList(wxIMAGE_LIST_SMALL);
    if (images == nullptr || item.GetImage() < 0 || item.GetImage() >= images->GetImageCount())
        return {};
    return images->GetBitmap(item.GetImage()).ConvertToImage();
}

// Pixels that differ between two images of one size, in a region, by more than `tolerance` in a
// channel (drawing onto a picture may round its half-transparent edges by a step or two).
int DifferingPixels(const wxImage& a, const wxImage& b, const wxRect& region, int tolerance = 0) {
    const auto alpha = [](const wxImage& image, int x, int y) { return image.HasAlpha() ? image.GetAlpha(x, y) : 255; };
    const auto differs = [tolerance](int u, int v) { return std::abs(u - v) > tolerance; };
    int count = 0;
    for (int y = region.GetTop(); y <= region.GetBottom(); ++y)
        for (int x = region.GetLeft(); x <= region.GetRight(); ++x)
            count += differs(a.GetRed(x, y), b.GetRed(x, y)) || differs(a.GetGreen(x, y), b.GetGreen(x, y)) ||
                     differs(a.GetBlue(x, y), b.GetBlue(x, y)) || differs(alpha(a, x, y), alpha(b, x, y));
    return count;
}

TEST_F(ShopWindowTest, TheListShowsEachMachinesPictureWithItsActivityMark) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    ASSERT_NE(AddMachine("Lathe", 0), nullptr);
    CMachine* mill = AddMachine("Mill", 1);
    ASSERT_NE(mill, nullptr);
    EXPECT_EQ(mill->GetPictureIndex(), 1);
    CShopLView& list = *shop->GetListPane();
    const wxImage lathe = RowImage(list, 0), idle = RowImage(list, 1);
    ASSERT_TRUE(lathe.IsOk() && idle.IsOk());
    ASSERT_EQ(lathe.GetSize(), idle.GetSize());
    const int size = GetScaledIconSize(48);
    EXPECT_EQ(lathe.GetSize(), wxSize(size, size)) << "the desktop's large icon size";
    wxRect first, second;
    ASSERT_TRUE(list.GetItemRect(0, first) && list.GetItemRect(1, second));
    EXPECT_GE(second.y - first.y, size) << "rows as tall as their pictures";
    const wxRect whole(lathe.GetSize());
    const wxImage blank = list.Pictures().GetPicture(0).ConvertToImage();  // below the first picture
    ASSERT_EQ(blank.GetSize(), lathe.GetSize());
    EXPECT_GT(DifferingPixels(lathe, blank, whole), whole.width * whole.height / 20) << "a picture, not a blank";
    EXPECT_GT(DifferingPixels(lathe, idle, whole), 0) << "each machine shows its own picture";
    // Remote mode puts its mark on the picture: the corner changes, the picture stays.
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(mill->IsRemoteMode());
    ASSERT_TRUE(DrainUntil([&] { return DifferingPixels(RowImage(list, 1), idle, whole) > 0; }));
    const wxImage remote = RowImage(list, 1);
    EXPECT_EQ(DifferingPixels(remote, idle, wxRect(0, 0, whole.width / 2 - 2, whole.height / 2 - 2), 4), 0);
    EXPECT_GT(
        DifferingPixels(remote, idle, wxRect(whole.width / 2, whole.height / 2, whole.width / 2, whole.height / 2)), 0);
}

// Checks the Name page and the tabs of a new machine's sheet, then cancels.
class InspectSheet : public wxExpectModalBase<CMachineSetupSheet> {
protected:
    int OnInvoked(CMachineSetupSheet* sheet) const override {
        sheet->Show();
        ProcessPendingEvents();
        auto* pictures = dynamic_cast<wxListCtrl*>(sheet->Control(4, 1075));
        EXPECT_NE(pictures, nullptr);
        if (pictures != nullptr) {
            EXPECT_GE(pictures->GetItemCount(), 4);
            EXPECT_EQ(pictures->GetItemText(0), "Lathe");
            wxImageList* images = pictures->GetImageList(wxIMAGE_LIST_NORMAL);
            EXPECT_NE(images, nullptr) << "pictures, not names alone";
            if (images != nullptr) {
                EXPECT_EQ(images->GetImageCount(), pictures->GetItemCount());
                // The pictures take the large icon size of the desktop.
                EXPECT_EQ(images->GetSize(), wxSize(GetScaledIconSize(48), GetScaledIconSize(48)));
            }
            wxListItem item;
            item.SetId(1);
            item.SetMask(wxLIST_MASK_IMAGE);
            pictures->GetItem(item);
            EXPECT_EQ(item.GetImage(), 1);
        }
        // The name's edit has its label.
        wxWindow* edit = sheet->Control(4, 1026);
        bool labelled = false;
        for (wxWindow* child : edit->GetParent()->GetChildren())
            labelled = labelled || (dynamic_cast<wxStaticText*>(child) != nullptr && child->GetLabel() == "Name");
        EXPECT_TRUE(labelled);
        // Every tab lies in view: a scan along the tab row finds all seven.
        wxBookCtrlBase* book = sheet->GetBookCtrl();
        std::set<int> found;
        for (int y = 1; y < 48; y += 2)
            for (int x = 1; x < book->GetSize().x; x += 3)
                if (const int page = book->HitTest(wxPoint(x, y)); page != wxNOT_FOUND)
                    found.insert(page);
        EXPECT_EQ(found.size(), 7u) << "tabs in view: " << found.size();
        // The RS-232 page frames the port's settings and the handshake's, each control whole
        // inside its group's frame.
        book->SetSelection(0);
        ProcessPendingEvents();
        const std::pair<const char*, std::vector<int>> groups[] = {{"Port", {1010, 1015, 1012, 1013, 1014}},
                                                                   {"Flow Control", {1011, 1016, 1017, 1018}}};
        for (const auto& [label, ids] : groups) {
            for (int id : ids) {
                wxWindow* control = sheet->Control(0, id);
                EXPECT_NE(control, nullptr) << id;
                if (control == nullptr)
                    continue;
                auto* frame = dynamic_cast<wxStaticBox*>(control->GetParent());
                EXPECT_NE(frame, nullptr) << id << " stands in no group";
                if (frame == nullptr)
                    continue;
                EXPECT_EQ(frame->GetLabel(), label) << id;
                EXPECT_TRUE(frame->GetScreenRect().Contains(control->GetScreenRect()))
                    << id << " is cut by its group's frame";
            }
        }
        return wxID_CANCEL;
    }
};

TEST_F(ShopWindowTest, TheNamePageShowsPicturesWithTheirNamesAndEveryTabIsInView) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    wxTEST_DIALOG(Command(frame, kCmdShopNewMachine), InspectSheet());
    EXPECT_EQ(document->GetModel().GetMachineCount(), 0u);
}

TEST_F(ShopWindowTest, AShortTerminalPaneKeepsTheCaretRowInView) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    ASSERT_NE(AddMachine("Mill"), nullptr);
    CTerminal* terminal = shop->GetTabsPane()->ShownTerminal(0);
    ASSERT_NE(terminal, nullptr);
    const int line = terminal->CellSize().y;
    // The pane is given its height as its page gives it one, so neither the main window's minimum
    // size nor this machine's fonts decide how many rows it shows. Its border and scroll bars take
    // what they take: the height is asked again until the rows come out right.
    const auto showRows = [&](int rows) {
        for (int attempt = 0; attempt < 3 && terminal->GetClientSize().y / line != rows; ++attempt) {
            const wxSize size = terminal->GetSize();
            const int chrome = size.y - terminal->GetClientSize().y;
            terminal->SetSize(wxSize(size.x, chrome + rows * line + line / 2));
            RunEventsUntil([&] { return terminal->GetClientSize().y / line == rows; });
            ProcessPendingEvents();
        }
        return terminal->GetClientSize().y / line;
    };
    const auto caretInView = [&] {
        const int y = terminal->GetCaret()->GetPosition().y;
        return y >= 0 && y + line <= terminal->GetClientSize().y;
    };
    ASSERT_EQ(showRows(10), 10);
    // Enter thirty times: the caret goes down to the last row and the pane follows it.
    for (int i = 0; i < 30; ++i) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = WXK_RETURN;
        event.SetEventObject(terminal);
        terminal->ProcessWindowEvent(event);
    }
    ProcessPendingEvents();
    ASSERT_EQ(terminal->GetScreen().CaretRow(), CTerminalScreen::kRows - 1);
    EXPECT_TRUE(caretInView()) << terminal->GetCaret()->GetPosition().y << " in " << terminal->GetClientSize().y;
    // Room for every row: all shown from the top; short again: the caret row stays in view.
    ASSERT_EQ(showRows(CTerminalScreen::kRows + 1), CTerminalScreen::kRows + 1);
    EXPECT_EQ(terminal->GetViewStart().y, 0);
    EXPECT_TRUE(caretInView());
    ASSERT_EQ(showRows(8), 8);
    EXPECT_TRUE(caretInView()) << terminal->GetCaret()->GetPosition().y << " in " << terminal->GetClientSize().y;
}

// Every received byte shows in its own cell: text after a control character, DEL or a byte of
// 0x80 to 0x9F (each shown as a glyph of the font's own, wider than a cell) stands in the same
// columns, on the screen, as after a letter; such a glyph stays inside its cell; a row's last
// character is drawn too.
TEST_F(ShopWindowTest, TextAfterAControlCharacterKeepsItsColumnsOnTheScreen) {
    CMachine* machine = nullptr;
    CTerminal* terminal = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTerminalOfANewMachine(machine, terminal));
    // Row 0 is the letters'; rows 1 to 3 put abc after X and another byte, inside what could be one
    // run of text; row 5 (a blank row apart, out of reach of a glyph taller than a row) ends with a
    // control.
    const std::string rows[] = {"XYabc",
                                "X\x03"
                                "abc",
                                "X\x7f"
                                "abc",
                                "X\x85"
                                "abc",
                                "X\x03"};
    std::string sent;
    for (const std::string& row : rows)
        sent += (row == rows[4] ? "\r\n" : "") + row + "\r\n";
    sim.Send(sent);
    ASSERT_TRUE(DrainUntil([&] { return terminal->GetScreen().Row(5).rfind(rows[4], 0) == 0; }));
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const wxSize cell = terminal->CellSize();
    ASSERT_GE(terminal->GetClientSize().x, 5 * cell.x);
    // Columns first to first + count - 1 of a row, on the screen.
    const auto cellsOf = [&](int row, int first, int count) {
        const wxPoint client = terminal->CalcScrolledPosition(wxPoint(first * cell.x, row * cell.y));
        return wxRect(terminal->ClientToScreen(client), wxSize(count * cell.x, cell.y));
    };
    // A font placed at fractional pixels (a scaled screen) shades a glyph's edge a little differently
    // after one start than after another: fewer pixels than one cell's height may differ. Text out of
    // its columns differs in hundreds.
    const int shading = cell.y;
    int differing[4] = {-1, -1, -1, -1};
    const auto shown = [&] {
        const wxImage letter = x.ReadScreen(cellsOf(0, 2, 3));
        bool same = letter.IsOk();
        for (int row = 1; row <= 3 && same; ++row) {
            const wxImage other = x.ReadScreen(cellsOf(row, 2, 3));
            if (!other.IsOk() || letter.GetSize() != other.GetSize())
                return false;
            differing[row] = DifferingPixels(letter, other, wxRect(letter.GetSize()));
            same = differing[row] < shading;
        }
        return same && x.ShareInColour(cellsOf(0, 4, 1), *wxWHITE) < 0.97 &&
               x.ShareInColour(cellsOf(5, 2, 1), *wxWHITE) == 1.0;
    };
    RunEventsUntil(shown, std::chrono::seconds(10));
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(testing::PrintToString(rows[row]));
        EXPECT_GE(differing[row], 0) << "the screen was never read";
        EXPECT_LT(differing[row], shading) << "abc after XY and after X and this byte differ on the screen";
    }
    EXPECT_LT(x.ShareInColour(cellsOf(0, 4, 1), *wxWHITE), 0.97) << "the row's last letter is not drawn";
    EXPECT_EQ(x.ShareInColour(cellsOf(5, 2, 1), *wxWHITE), 1.0) << "a control character's glyph left its cell";
}

}  // namespace

namespace {

// Empties field and types text into it key by key, so the field's number check sees each character.
void TypeIntoField(wxTextCtrl* field, const wxString& text) {
    field->SetFocus();
    field->SetValue(wxEmptyString);
    for (const wxUniChar c : text) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = static_cast<int>(c.GetValue());
        key.m_uniChar = static_cast<wxChar>(c.GetValue());
        key.SetEventObject(field);
        if (field->ProcessWindowEvent(key) && !key.GetSkipped())
            continue;
        field->WriteText(wxString(c));
    }
}

// Types into the time-out fields and confirms, as a user would.
class EditTimeouts : public wxExpectModalBase<CComTimeoutDialog> {
public:
    explicit EditTimeouts(std::vector<std::pair<int, wxString>> typed) : m_Typed(std::move(typed)) {}

protected:
    int OnInvoked(CComTimeoutDialog* dialog) const override {
        dialog->TransferDataToWindow();
        for (const auto& [id, text] : m_Typed) {
            auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
            EXPECT_NE(field, nullptr) << id;
            if (field != nullptr)
                TypeIntoField(field, text);
        }
        return dialog->Validate() && dialog->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
    }
    std::vector<std::pair<int, wxString>> m_Typed;
};

TEST_F(ShopWindowTest, TimeoutsEditFiveValuesAndLettersAreRefused) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    EXPECT_TRUE(IsEnabled(kCmdShopTimeouts));
    document->Modify(false);
    wxTEST_DIALOG(Command(frame, kCmdShopTimeouts),
                  EditTimeouts({{CComTimeoutDialog::kIdReceiveConstant, "3x0"},
                                {CComTimeoutDialog::kIdReceiveInterval, "1"},
                                {CComTimeoutDialog::kIdReceiveMultiplier, "2"},
                                {CComTimeoutDialog::kIdSendConstant, "5"},
                                {CComTimeoutDialog::kIdSendMultiplier, "4294967295"}}));
    CComTimeouts timeouts;
    machine->Port().GetTimeouts(timeouts);
    EXPECT_EQ(timeouts.ReceiveConstant, 30u);  // the letter never reached the field
    EXPECT_EQ(timeouts.ReceiveInterval, 1u);
    EXPECT_EQ(timeouts.ReceiveMultiplier, 2u);
    EXPECT_EQ(timeouts.SendConstant, 5u);
    EXPECT_EQ(timeouts.SendMultiplier, 4294967295u) << "the largest number the refusal names";
    EXPECT_EQ(timeouts.ReceiveStopWait, CComTimeouts().ReceiveStopWait);
    EXPECT_TRUE(document->IsModified()) << "the new time-outs are saved, or Exit asks";
}

// A field that is not a whole number is refused as an empty one is, never read as another number.
TEST_F(ShopWindowTest, TimeoutsThatAreNoWholeNumberNameTheFieldAndKeepTheValues) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    CComTimeouts before;
    machine->Port().GetTimeouts(before);
    ScopedUserInterface quiet(boxes);
    for (const char* typed : {"1,5", "1.5", "-1", "4294967296"}) {
        SCOPED_TRACE(typed);
        document->Modify(false);
        const std::size_t shown = boxes.Texts().size();
        wxTEST_DIALOG(Command(frame, kCmdShopTimeouts), EditTimeouts({{CComTimeoutDialog::kIdReceiveConstant, typed},
                                                                      {CComTimeoutDialog::kIdSendConstant, "5"}}));
        ASSERT_EQ(boxes.Texts().size(), shown + 1);
        EXPECT_EQ(boxes.Texts().back(),
                  "Please enter an unsigned integer from 0 to 4294967295 in \"Receive Constant\".");
        CComTimeouts after;
        machine->Port().GetTimeouts(after);
        EXPECT_EQ(after, before);
        EXPECT_FALSE(document->IsModified());
    }
}

// OK with a field left empty keeps the dialog, says which field wants what, and changes nothing.
TEST_F(ShopWindowTest, TimeoutsWithAnEmptyFieldNameTheFieldAndKeepTheValues) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    CComTimeouts before;
    machine->Port().GetTimeouts(before);
    ScopedUserInterface quiet(boxes);
    wxTEST_DIALOG(Command(frame, kCmdShopTimeouts), EditTimeouts({{CComTimeoutDialog::kIdReceiveConstant, "7"},
                                                                  {CComTimeoutDialog::kIdReceiveInterval, ""}}));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Please enter an unsigned integer from 0 to 4294967295 in \"Receive Interval\".");
    CComTimeouts after;
    machine->Port().GetTimeouts(after);
    EXPECT_EQ(after.ReceiveConstant, before.ReceiveConstant);
    EXPECT_EQ(after.ReceiveInterval, before.ReceiveInterval);
}

// What the Constants page did with a value typed into its first entry (Character Send Delay).
struct ConstantTried {
    bool left = false;        // another page could be shown
    bool otherEntry = false;  // another entry could be chosen
    bool accepted = false;    // OK took the sheet's values
    uint32_t pageValue = 0;   // the entry's value as the page holds it afterwards
    wxString shown;           // the field's text afterwards
};

// Types text into the Constants page's value, then tries another page, another entry and OK.
class TryConstant : public wxExpectModalBase<CMachineSetupSheet> {
public:
    TryConstant(wxString typed, ConstantTried& tried) : m_Typed(std::move(typed)), m_Tried(tried) {}

protected:
    int OnInvoked(CMachineSetupSheet* sheet) const override {
        constexpr int kConstantsPage = 3, kSelector = 1024, kValue = 1023;
        sheet->Show();
        wxBookCtrlBase* book = sheet->GetBookCtrl();
        book->SetSelection(kConstantsPage);
        ProcessPendingEvents();
        auto* selector = dynamic_cast<wxChoice*>(sheet->Control(kConstantsPage, kSelector));
        auto* field = dynamic_cast<wxTextCtrl*>(sheet->Control(kConstantsPage, kValue));
        EXPECT_NE(selector, nullptr);
        EXPECT_NE(field, nullptr);
        if (selector == nullptr || field == nullptr)
            return wxID_CANCEL;
        EXPECT_EQ(book->GetSelection(), kConstantsPage);
        EXPECT_EQ(selector->GetSelection(), 0);
        TypeIntoField(field, m_Typed);
        // A click on the next tab, as a user leaves the page.
        wxPoint nextTab;
        for (int x = 1; x < book->GetSize().x && nextTab == wxPoint(); x += 3)
            for (int y = 1; y < 48 && nextTab == wxPoint(); y += 2)
                if (book->HitTest(wxPoint(x, y)) == kConstantsPage + 1)
                    nextTab = wxPoint(x + 6, y + 4);
        EXPECT_NE(nextTab, wxPoint());
        RealInput input(*sheet);
        EXPECT_TRUE(input.Click(*book, nextTab));
        m_Tried.left = book->GetSelection() != kConstantsPage;
        if (!m_Tried.left) {
            // The entry list is a way out of the value as well.
            selector->SetSelection(1);
            wxCommandEvent chosen(wxEVT_CHOICE, selector->GetId());
            chosen.SetInt(1);
            chosen.SetEventObject(selector);
            selector->ProcessWindowEvent(chosen);
            m_Tried.otherEntry = selector->GetSelection() != 0;
        }
        m_Tried.accepted = sheet->TransferDataFromWindow();
        m_Tried.pageValue = sheet->Pages().constants.Result()[0];
        m_Tried.shown = field->GetValue();
        sheet->Hide();
        return m_Tried.accepted ? wxID_OK : wxID_CANCEL;
    }
    wxString m_Typed;
    ConstantTried& m_Tried;
};

// The Directories page's two Browse... buttons open the folder picker with its title; cancelled,
// the field keeps its folder.
TEST_F(ShopWindowTest, TheDirectoriesPagesBrowseOpensATitledFolderPicker) {
    DirectoryPage values;
    wxFrame* host = new wxFrame(frame, wxID_ANY, "Directories");
    auto* page = new CDNCDirectoryPage(host, values);
    host->Show();
    for (const auto& [browse, field] : {std::pair{1069, 1071}, std::pair{1070, 1072}}) {
        SCOPED_TRACE(browse);
        auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(field));
        auto* button = dynamic_cast<wxButton*>(page->FindWindow(browse));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(button, nullptr);
        edit->ChangeValue(wxString::FromUTF8(folder.Path()));
        wxString title;
        wxTEST_DIALOG(
            {
                wxCommandEvent click(wxEVT_BUTTON, browse);
                click.SetEventObject(button);
                button->ProcessWindowEvent(click);
            },
            Answer<wxDirDialog>([&](wxDirDialog* dialog) {
                title = dialog->GetMessage();  // the picker window's title
                return wxID_CANCEL;
            }));
        EXPECT_FALSE(title.empty());
        EXPECT_EQ(Text(title), Text(wxDirSelectorPromptStr));
        EXPECT_EQ(Text(edit->GetValue()), folder.Path());
    }
    host->Destroy();
}

// A constant that is not a whole number 0..4294967295 keeps the page, names the entry and keeps
// the value it had, never read as another number; blanks around a number are no fault.
TEST_F(ShopWindowTest, AConstantThatIsNoWholeNumberNamesTheEntryAndKeepsTheValue) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    machine->Port().SetDelays(3, 4);
    ScopedUserInterface quiet(boxes);
    for (const char* typed : {"1,5", "1.5", "-1", "4294967296"}) {
        SCOPED_TRACE(typed);
        const std::size_t shown = boxes.Texts().size();
        ConstantTried tried;
        wxTEST_DIALOG(Command(frame, kCmdShopProperties), TryConstant(typed, tried));
        EXPECT_FALSE(tried.left);
        EXPECT_FALSE(tried.otherEntry);
        EXPECT_FALSE(tried.accepted);
        EXPECT_EQ(tried.pageValue, 3u);
        EXPECT_EQ(tried.shown, typed) << "the text stays for the user to mend";
        ASSERT_EQ(boxes.Texts().size(), shown + 3) << "page, entry and OK each refused";
        EXPECT_EQ(boxes.Texts().back(),
                  "Please enter an unsigned integer from 0 to 4294967295 in \"Character Send Delay\".");
        int characterDelay = 0, lineDelay = 0;
        machine->Port().GetDelays(characterDelay, lineDelay);
        EXPECT_EQ(characterDelay, 3);
    }
    const std::size_t shown = boxes.Texts().size();
    ConstantTried tried;
    wxTEST_DIALOG(Command(frame, kCmdShopProperties), TryConstant("  7 ", tried));
    EXPECT_TRUE(tried.left);
    EXPECT_TRUE(tried.accepted);
    EXPECT_EQ(tried.pageValue, 7u);
    EXPECT_EQ(boxes.Texts().size(), shown);
    int characterDelay = 0, lineDelay = 0;
    machine->Port().GetDelays(characterDelay, lineDelay);
    EXPECT_EQ(characterDelay, 7);
    EXPECT_EQ(lineDelay, 4);
}

TEST_F(ShopWindowTest, CopyAndPasteGoThroughTheShopClipboardFormat) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    machine->RemoteSendCommand = "GIVE";
    Command(frame, kCmdEditCopy);
    {
        wxClipboardLocker locker;
        ASSERT_FALSE(!locker);
        EXPECT_TRUE(wxTheClipboard->IsSupported(wxDataFormat("ZShopV100")));
    }
    Command(frame, kCmdEditPaste);
    ProcessPendingEvents();
    ASSERT_EQ(document->GetModel().GetMachineCount(), 2u);
    CMachine* pasted = document->GetModel().GetMachine(0);  // before the focused machine
    EXPECT_EQ(pasted->GetName(), "Mill");
    EXPECT_EQ(pasted->RemoteSendCommand, "GIVE");
    EXPECT_EQ(shop->GetListPane()->GetItemText(0), "Mill");
    EXPECT_EQ(shop->GetListPane()->GetItemText(1), "Mill");
    EXPECT_TRUE(document->IsModified());
}

TEST_F(ShopWindowTest, NoEnabledCommandOfTheShopFloorIsInert) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    std::set<uint32_t> enabled;
    const auto checkAll = [&](const std::string& where) {
        wxMenuBar* bar = shop->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            bar->GetMenu(i)->UpdateUI(shop);
            CheckMenuRoute(*frame, *bar->GetMenu(i), where + ", menu bar", enabled);
        }
        CheckToolbarRoute(*frame, where, enabled);
        std::unique_ptr<wxMenu> context(GetShopWindowServices().createPopupMenu(kShopListContextMenu));
        ASSERT_NE(context, nullptr);
        context->UpdateUI(shop->GetListPane());
        CheckMenuRoute(*frame, *context, where + ", list context menu", enabled);
    };
    checkAll("empty");
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    checkAll("machine focused");
    const std::set<uint32_t> idle = enabled;
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(machine->IsPortOpen());
    enabled.clear();
    checkAll("port open");
    // The passes saw the shop floor's own commands, and an open port holds back the edits and
    // the file commands.
    for (uint32_t id :
         {kCmdShopNewMachine, kCmdShopDelete, kCmdShopProperties, kCmdShopSend, kCmdShopReceive, kCmdShopCancel,
          kCmdShopCancelAll, kCmdShopTerminal, kCmdShopTimeouts, kCmdEditCopy, kCmdEditPaste})
        EXPECT_TRUE(idle.count(id)) << id;
    for (uint32_t id : {kCmdShopDelete, kCmdEditCut, kCmdShopTimeouts, kCmdFileClose, kCmdFileSaveAs})
        EXPECT_FALSE(enabled.count(id)) << id;
    EXPECT_TRUE(enabled.count(kCmdShopCancel));
}

// F2 renames the row clicked as CNC > Rename does; while a port is open neither F2 nor a second
// click on the row starts an edit.
TEST_F(ShopWindowTest, F2RenamesTheMachineClickedAndNoEditStartsWhileAPortIsOpen) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    CMachine* machine = AddMachine("Mill");
    ASSERT_NE(machine, nullptr);
    CShopLView* list = shop->GetListPane();
    RealInput input(*frame);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(0, rect));
    ASSERT_TRUE(input.Click(*list, wxPoint(rect.x + 20, rect.y + rect.height / 2)));
    ASSERT_TRUE(input.Key(WXK_F2));
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() != nullptr; })) << "F2 edits nothing";
    EXPECT_EQ(list->GetEditControl()->GetValue(), "Mill");
    // A name longer than the column's share widens the column to show it whole.
    const wxString longName = "Horizontal Machining Centre, five axes, second line";
    list->GetEditControl()->SetValue(longName);
    ASSERT_TRUE(input.Key(WXK_RETURN));
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() == nullptr; }));
    EXPECT_EQ(list->GetItemText(0), longName);
    EXPECT_GT(list->GetColumnWidth(0), list->GetTextExtent(longName).x);
    // Renamed again, with F2 on the same row.
    ASSERT_TRUE(input.Key(WXK_F2));
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() != nullptr; })) << "F2 edits nothing";
    list->GetEditControl()->SetValue("Lathe");
    ASSERT_TRUE(input.Key(WXK_RETURN));
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() == nullptr; }));
    EXPECT_EQ(machine->GetName(), "Lathe");
    Command(frame, kCmdShopRemoteStart);
    ASSERT_TRUE(machine->IsPortOpen());
    ASSERT_TRUE(input.Key(WXK_F2));
    EXPECT_EQ(list->GetEditControl(), nullptr) << "F2 with the port open";
    list->EditLabel(0);  // what a second click on the row asks for
    EXPECT_EQ(list->GetEditControl(), nullptr) << "a second click with the port open";
    EXPECT_EQ(list->GetItemText(0), "Lathe");
}

TEST_F(ShopWindowTest, WithAMachineRowClickedTheToolbarShowsWhatTheCncMenuShows) {
    ASSERT_NE(OpenShopFloor(), nullptr);
    ASSERT_NE(AddMachine("Mill"), nullptr);
    CShopLView* list = shop->GetListPane();
    // Nothing focused, then the row clicked as a user clicks it.
    list->SetItemState(0, 0, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    ProcessPendingEvents();
    RealInput input(*frame);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(0, rect));
    ASSERT_TRUE(input.Click(*list, wxPoint(rect.x + 20, rect.y + rect.height / 2)));
    wxMenuBar* bar = shop->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenu* cnc = bar->GetMenu(static_cast<size_t>(bar->FindMenu("CNC")));
    ASSERT_NE(cnc, nullptr);
    cnc->UpdateUI(shop);
    wxToolBar* toolbar = frame->GetToolBar();
    // The toolbar's Properties button is the cell menus' Properties.
    for (const auto& [button, item] : {std::pair<uint32_t, uint32_t>{kCmdShopDelete, kCmdShopDelete},
                                       {kCmdShopRename, kCmdShopRename},
                                       {32956, kCmdShopProperties}}) {
        ASSERT_NE(cnc->FindItem(ToWxId(item)), nullptr) << item;
        EXPECT_TRUE(cnc->IsEnabled(ToWxId(item))) << item;
        EXPECT_EQ(toolbar->GetToolEnabled(ToWxId(button)), cnc->IsEnabled(ToWxId(item))) << button;
    }
}

// ---- The machine picture library of a new shop floor ------------------------------------------

void AppendBigEndianWord(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift & 0xff));
}

void AppendPngChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndianWord(out, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    AppendBigEndianWord(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                         static_cast<uInt>(typed.size()))));
}

// A PNG strip of width x height RGB pixels whose compressed data hold the zero rows and inflate to
// mebibytes MiB in all, built without compressing them: each MiB of zeros flushed whole compresses
// to the same block.
std::string StripPng(uint32_t width, uint32_t height, size_t mebibytes) {
    const std::string zeros(size_t{1} << 20, '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    const auto deflateMore = [&](int flush) {
        std::vector<char> out(64 << 10);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
        return std::string(out.data(), out.size() - stream.avail_out);
    };
    std::string data = deflateMore(Z_FULL_FLUSH);
    const std::string block = deflateMore(Z_FULL_FLUSH);
    for (size_t i = 2; i < mebibytes; ++i)
        data += block;
    data += block;
    const std::string end = deflateMore(Z_FINISH);
    deflateEnd(&stream);
    // The end without its checksum, then the checksum of that many zeros: its low sum stays 1, its
    // high one counts the bytes.
    data.append(end, 0, end.size() - std::min<size_t>(end.size(), 4));
    AppendBigEndianWord(data, static_cast<uint32_t>((mebibytes << 20) % 65521) << 16 | 1);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    AppendBigEndianWord(header, width);
    AppendBigEndianWord(header, height);
    header += std::string("\x08\x02\0\0\0", 5);  // 8 bits, RGB, deflate, no filter method, not interlaced
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", data);
    AppendPngChunk(png, "IEND", "");
    return png;
}

// The peak of the process's resident memory so far.
long PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

constexpr long kWindowMemoryBound = 200L << 20;

class MachinePictureLibraryTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        theGlobal.Reset();
        theGlobal.InitPaths(folder.Join("Vexa"));
        manager->CreateShopTemplate();
        library = folder.Join("ZMachine");
        std::filesystem::create_directories(library);
    }
    void TearDown() override {
        // A drawing still on its way lands in a library the next test no longer has.
        WaitForTheStrip();
        WindowTest::TearDown();
    }

    // A sound strip: the program's fifteen 64-pixel images, then one green picture.
    void WriteGreenStrip() {
        wxImage strip(64 * 16, 64);
        strip.SetRGB(wxRect(0, 0, 64 * 16, 64), 255, 255, 255);
        strip.SetRGB(wxRect(64 * kFirstMachinePicture, 0, 64, 64), 0, 160, 0);
        ASSERT_TRUE(strip.SaveFile(wxString::FromUTF8(library + "/bitmap100.png"), wxBITMAP_TYPE_PNG));
    }

    // File > New > "Velox Files (*.zsf)": the new shop floor's machine list.
    CShopLView* NewShopFloor() {
        {
            ModalScript script;
            script.Then<wxSingleChoiceDialog>(
                [](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, "Velox Files (*.zsf)"); });
            wxCommandEvent event(wxEVT_MENU, ToWxId(57600));  // File > New
            event.SetEventObject(frame);
            frame->ProcessWindowEvent(event);
        }
        ProcessPendingEvents();
        if (manager->GetDocumentsVector().size() != 1)
            return nullptr;
        auto* document = dynamic_cast<CShopDocument*>(manager->GetDocumentsVector().front());
        auto* shop =
            document != nullptr ? dynamic_cast<CShopSplitterWnd*>(document->GetFirstView()->GetFrame()) : nullptr;
        return shop != nullptr ? shop->GetListPane() : nullptr;
    }

    // The window thread runs its events until the strip, drawn apart, has arrived or been refused.
    static bool WaitForTheStrip() {
        return RunEventsUntil(
            [] {
                DrainCallAfters();
                return !CMachinePictures::IsLibraryDrawing();
            },
            std::chrono::minutes(3));
    }

    static void ExpectTheProgramsPictures(const CMachinePictures& pictures) {
        ASSERT_FALSE(BuiltinMachinePictures().empty());
        EXPECT_EQ(pictures.GetCount(), kFirstMachinePicture + static_cast<int>(BuiltinMachinePictures().size()));
        EXPECT_EQ(pictures.GetName(kFirstMachinePicture), BuiltinMachinePictureName(BuiltinMachinePictures()[0]));
    }

    std::string library;
};

// A hostile names file or strip in an otherwise sound library: the window stays free (it neither
// reads the gigabyte nor inflates the strip, so its memory stays bounded), the trace names the file
// and the reason, and the list shows the program's own pictures.
struct HostileLibrary {
    const char* what;
    const char* file;
    const char* refusal;
};

void PrintTo(const HostileLibrary& library, std::ostream* out) { *out << library.what; }

class HostileMachinePictureLibraryTest : public MachinePictureLibraryTest,
                                         public ::testing::WithParamInterface<HostileLibrary> {};

TEST_P(HostileMachinePictureLibraryTest, IsRefusedAndTracedAndTheProgramsPicturesShow) {
    const HostileLibrary& c = GetParam();
    const std::string strings = library + "/strings.txt";
    const std::string strip = library + "/bitmap100.png";
    if (std::string(c.file) == "strings.txt") {
        WriteGreenStrip();
        test_support::WriteFile(strings, "15\tPress Brake\n");
        // A gigabyte of nothing: sparse, so the test costs no disk.
        std::filesystem::resize_file(strings, uint64_t{1} << 30);
    } else {
        test_support::WriteFile(strings, "15\tPress Brake\n");
        const std::string bomb = StripPng(64 * 16, 64, 954);  // inflates to 1 GB
        ASSERT_LE(bomb.size(), kIconFileMaxBytes) << "a strip the bounds of its file let through";
        test_support::WriteFile(strip, bomb);
    }
    const long peakBefore = PeakResidentBytes();
    ScopedTraceCapture trace;
    CShopLView* list = NewShopFloor();
    ASSERT_NE(list, nullptr);
    const std::string path = library + "/" + c.file;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            DrainCallAfters();
            return trace.Text().find(path) != std::string::npos;
        },
        std::chrono::minutes(3)))
        << "no trace line names " << path;
    trace.Stop();
    EXPECT_NE(trace.Text().find("Machine pictures: " + path + " not used: " + c.refusal +
                                "; the program's own pictures are shown"),
              std::string::npos)
        << trace.Text();
    ExpectTheProgramsPictures(list->Pictures());
    EXPECT_LT(PeakResidentBytes() - peakBefore, kWindowMemoryBound);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileMachinePictureLibraryTest,
                         ::testing::Values(HostileLibrary{"a names file of a gibibyte", "strings.txt",
                                                          "it is larger than 65536 bytes"},
                                           HostileLibrary{"a strip whose data inflate to a gigabyte", "bitmap100.png",
                                                          "its compressed data expands beyond its picture"}),
                         [](const ::testing::TestParamInfo<HostileLibrary>& info) {
                             return std::string(info.param.file) == "strings.txt" ? "NamesFile" : "Strip";
                         });

// A sound library: the new shop floor's list shows the program's pictures while the strip is drawn
// apart, then the library's, with its names, without being opened again.
TEST_F(MachinePictureLibraryTest, ASoundLibrarysPicturesReplaceTheProgramsOnceDrawn) {
    WriteGreenStrip();
    test_support::WriteFile(library + "/strings.txt", "15\tPress Brake\n");
    CShopLView* list = NewShopFloor();
    ASSERT_NE(list, nullptr);
    CMachinePictures& pictures = list->Pictures();
    ASSERT_TRUE(CMachinePictures::IsLibraryDrawing()) << "the strip is drawn apart, not waited for";
    ExpectTheProgramsPictures(pictures);
    ASSERT_TRUE(WaitForTheStrip());
    ASSERT_EQ(pictures.GetCount(), kFirstMachinePicture + 1);
    EXPECT_EQ(pictures.GetName(kFirstMachinePicture), "Press Brake");
    // The list's row images are made again from the library's.
    const wxImage shown =
        pictures.GetRowImages().GetBitmap(pictures.GetRowImage(kFirstMachinePicture, 0)).ConvertToImage();
    EXPECT_EQ(shown.GetRed(shown.GetWidth() / 2, shown.GetHeight() / 2), 0);
    EXPECT_EQ(shown.GetGreen(shown.GetWidth() / 2, shown.GetHeight() / 2), 160);
}

// The first picture's name on the Name page of a new machine's sheet, then cancels.
class ReadFirstPictureName : public wxExpectModalBase<CMachineSetupSheet> {
public:
    explicit ReadFirstPictureName(std::string& name) : m_Name(name) {}

protected:
    int OnInvoked(CMachineSetupSheet* sheet) const override {
        sheet->Show();
        ProcessPendingEvents();
        auto* pictures = dynamic_cast<wxListCtrl*>(sheet->Control(4, 1075));
        if (pictures != nullptr && pictures->GetItemCount() > 0)
            m_Name = pictures->GetItemText(0).utf8_string();
        return wxID_CANCEL;
    }

private:
    std::string& m_Name;
};

// A strip within every size bound may still hold thousands of pictures, each cut and scaled on the
// window thread for every list: the first 500 after the program's own are taken, and the trace
// says how many the strip held. The library's names are shown, never obeyed, on the Name page.
TEST_F(MachinePictureLibraryTest, AStripOfManyPicturesGivesTheFirst500) {
    constexpr int kHeld = 620;
    wxImage strip(64 * (kFirstMachinePicture + kHeld), 4);
    strip.SetRGB(wxRect(0, 0, strip.GetWidth(), 4), 255, 255, 255);
    ASSERT_TRUE(strip.SaveFile(wxString::FromUTF8(library + "/bitmap100.png"), wxBITMAP_TYPE_PNG));
    test_support::WriteFile(library + "/strings.txt", "15\tPress\u202EBrake\n");
    ScopedTraceCapture trace;
    CShopLView* list = NewShopFloor();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitForTheStrip());
    trace.Stop();
    EXPECT_EQ(list->Pictures().GetCount(), kFirstMachinePicture + 500);
    std::string shown;
    wxCommandEvent newMachine(wxEVT_MENU, ToWxId(kCmdShopNewMachine));
    newMachine.SetEventObject(frame);
    wxTEST_DIALOG(frame->ProcessWindowEvent(newMachine), ReadFirstPictureName(shown));
    EXPECT_EQ(shown, "Press\\u202EBrake");
    EXPECT_NE(trace.Text().find("Machine pictures: " + library +
                                "/bitmap100.png holds 620 pictures after the "
                                "program's own; the first 500 are taken"),
              std::string::npos)
        << trace.Text();
}

}  // namespace
