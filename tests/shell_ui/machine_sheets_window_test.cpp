// The machine's and the schedule's sheets in their windows: New > Machine from the menu through
// the machine page, the two message pages and the name page; New > Schedule into a directory.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>

#include "cell_frame_test.h"
#include "celltree/file_dialog.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "expect_sheet.h"
#include "explorer/schedule_pages.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "modal_script.h"
#include "shell/ui/cell_frame.h"
#include "support/recording_file_dialogs.h"

namespace {

// Compares the first column exactly, case included, and gives the first matching row. Callers must
// check for -1 before they use the result as a row.
long FindRow(const wxListCtrl& list, const wxString& text) {
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemText(row) == text)
            return row;
    return -1;
}

// Each test starts from the same saved tree, opened in the frame: "Plant" holds "Mill", with the
// command "Send" and the schedule "Shift", and "Drill", which is empty. Tests pick a node with
// Select, run a menu command and drive the sheet it opens from a lambda.
class MachineSheetsWindowTest : public CellFrameTest {
protected:
    void SetUp() override {
        CellFrameTest::SetUp();
        // This document serves only to write the file. The nodes the tests find belong to the
        // document opened from that file at the end, so no pointer from here may be kept.
        CCellDoc doc;
        doc.OnNewDocument();
        auto building = std::make_unique<CBuildingNode>();
        building->SetName("Plant");
        auto mill = std::make_unique<CMachineNode>();
        mill->SetName("Mill");
        auto send = std::make_unique<CProtocolHeaderNode>();
        send->SetName("Send");
        mill->AddTail(std::move(send));
        auto shift = std::make_unique<CScheduleNode>();
        shift->SetName("Shift");
        // The schedule's directory is the temp folder; the schedule file test expects the file
        // dialog to open there.
        shift->SetDirectory(temp.Path());
        mill->AddTail(std::move(shift));
        building->AddTail(std::move(mill));
        auto drill = std::make_unique<CMachineNode>();
        drill->SetName("Drill");
        building->AddTail(std::move(drill));
        doc.GetRootNode()->AddTail(std::move(building));
        doc.AttachNodes(doc.GetRootNode());
        const std::string path = temp.Join("Machines.zxp");
        // A failed assertion in SetUp keeps the test body from running, so tests need not check
        // that the document is open.
        ASSERT_TRUE(doc.OnSaveDocument(path));
        ASSERT_NE(OpenDocument(path), nullptr);
    }

    // Sends the menu event straight to the frame, without asking whether the item is enabled; a
    // test of that has to use UpdateUI on a menu. The sheets are modal, so the call returns once
    // the sheet has closed, and the events queued meanwhile are then delivered before the test
    // looks at the tree.
    void Command(uint32_t id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        ActiveCellFrame()->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }

    test_support::ScopedTempDir temp;
    CWxSheetRunner runner;
    // Declared after the runner it refers to, so it is destroyed first.
    ScopedSheetRunner runnerScope{runner};
};

// Every text box of the page is wide enough for its whole value.
void ExpectEveryBoxShowsItsValue(wxWindow& page) {
    // Looks at the page's direct children only; a box nested in a panel would not be measured.
    for (wxWindow* child : page.GetChildren()) {
        if (auto* box = dynamic_cast<wxTextCtrl*>(child)) {
            // The 16 DIP leave room for the margins inside the box: at 100% scaling a value 50
            // pixels wide needs a client width of at least 66.
            EXPECT_GE(box->GetClientSize().x, box->GetTextExtent(box->GetValue()).x + box->FromDIP(16))
                << box->GetValue();
        }
    }
}

TEST_F(MachineSheetsWindowTest, NewMachineGoesThroughItsFourPages) {
    Select("Plant");
    ScopedUserInterface answers(openUi);
    wxString messageStart, formatName, formatText;
    // The starting values differ from the expected ones, so a step the lambda never reaches fails
    // its check below instead of passing by chance.
    int libraryRows = 0, chosenRows = -1, activeAfterRefusal = -1;
    bool back = true, finish = true;
    // The lambda runs while the sheet is open, and what it reads is kept in locals because the
    // controls are gone afterwards. A failing ASSERT inside it leaves the lambda, not the test.
    wxTEST_DIALOG(Command(tree_cmd::kNewMachine), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      messageStart = Control<wxTextCtrl>(dialog, 1269)->GetValue();
                      ExpectEveryBoxShowsItsValue(*dialog.GetPageWindow(0));
                      back = dialog.GetButton(wizard::kBackId)->IsEnabled();
                      finish = dialog.GetButton(wizard::kFinishId)->IsEnabled();
                      // A line feed as the delimiter is refused on the page.
                      Control<wxTextCtrl>(dialog, 1191)->SetValue("\\010");
                      dialog.Press(wizard::kNextId);
                      // Still 0 when the refusal kept the sheet on its first page.
                      activeAfterRefusal = dialog.GetSheet().GetActiveIndex();
                      Control<wxTextCtrl>(dialog, 1191)->SetValue("\\032");
                      Control<wxTextCtrl>(dialog, 1189)->SetValue("HALT");
                      dialog.Press(wizard::kNextId);

                      // Message Manager: choose one message from the library.
                      auto* library = Control<wxListCtrl>(dialog, 1252);
                      // The list is there only if Next was accepted this time, so this also checks
                      // that the corrected delimiter passed.
                      ASSERT_NE(library, nullptr);
                      libraryRows = library->GetItemCount();
                      // Looked up by its text, so the test does not depend on the order of the
                      // library.
                      const long row = FindRow(*library, "File Not Found");
                      ASSERT_GE(row, 0);
                      library->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                      // Copies the selected library message to the chosen list. The selection
                      // stays where it was, which is why a second press meets the same message
                      // again.
                      PressButton(&dialog, 1254);
                      chosenRows = Control<wxListCtrl>(dialog, 1253)->GetItemCount();
                      // A second ">" on the same row: the row is still the chosen one, and its
                      // message is there already.
                      EXPECT_EQ(library->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), row);
                      PressButton(&dialog, 1254);
                      EXPECT_EQ(Control<wxListCtrl>(dialog, 1253)->GetItemCount(), 1);
                      dialog.Press(wizard::kNextId);

                      // Format Message: the chosen message with its default text.
                      formatName = Control<wxStaticText>(dialog, 1255)->GetLabel();
                      formatText = Control<wxTextCtrl>(dialog, 1256)->GetValue();
                      // Replaces the default text read just above; the machine must end up with
                      // this text.
                      Control<wxTextCtrl>(dialog, 1256)->SetValue("M00 (NO FILE)");
                      dialog.Press(wizard::kNextId);

                      Control<wxTextCtrl>(dialog, 1148)->SetValue("Lathe");
                      dialog.Press(wizard::kFinishId);
                  }));
    // The box shows control characters in the same decimal form: a percent sign, 13 for the
    // carriage return, 10 for the line feed, then O1.
    EXPECT_EQ(messageStart, "%\\013\\010O1");
    EXPECT_FALSE(back);
    EXPECT_FALSE(finish);
    EXPECT_EQ(activeAfterRefusal, 0);
    const std::vector<std::string> texts = openUi.Texts();
    ASSERT_FALSE(texts.empty());
    // The refusal comes first because the delimiter was tried before any message was chosen. The
    // count of exactly 1 for the duplicate text shows that the first press of ">" raised no
    // complaint and the second raised one.
    EXPECT_EQ(texts.front(), "Can't use CR/LF as a parameter delimiter.");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "This message ID exists already!"), 1);
    EXPECT_EQ(libraryRows, 27);
    EXPECT_EQ(chosenRows, 1);
    EXPECT_EQ(formatName, "File Not Found");
    // Unlike the message start on the first page, this box holds real line ends, not their codes.
    EXPECT_EQ(formatText, "%\r\nO1(FILE NOT FOUND)\r\nM30\r\n%");

    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Lathe"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetParent(), FindNode("Plant"));
    EXPECT_EQ(machine->GetSettings().ParaDelimiter, " ");
    EXPECT_EQ(machine->GetSettings().CancelKeyword, "HALT");
    // The whole map is compared: one entry, with the typed text in place of the default. The
    // message must land in this map and not in m_ResultMessages, which stays empty.
    EXPECT_EQ(machine->m_FileErrorMessages, (CMachineMessageMap{{2, "M00 (NO FILE)"}}));
    EXPECT_TRUE(machine->m_ResultMessages.empty());
    // The node in the model is not enough; the tree pane must have gained an item for it too.
    const wxTreeItemId item = tree->FindNodeItem(machine);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree->GetItemText(item), "Lathe");
}

// Without a chosen message the Format Message page says so in a plain label, whole (not in a
// text box that takes the focus with its text selected); the message text is greyed.
TEST_F(MachineSheetsWindowTest, WithoutAChosenMessageTheFormatPageSaysSoInAPlainLabel) {
    Select("Plant");
    wxTEST_DIALOG(Command(tree_cmd::kNewMachine), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      // The first page's defaults are accepted as they stand, so one Next reaches
                      // the Message Manager.
                      dialog.Press(wizard::kNextId);
                      ASSERT_NE(Control<wxListCtrl>(dialog, 1253), nullptr) << "not on the Message Manager";
                      EXPECT_EQ(Control<wxListCtrl>(dialog, 1253)->GetItemCount(), 0);
                      dialog.Press(wizard::kNextId);
                      ProcessPendingEvents();
                      // Fetched as a plain window so that the two casts below can tell a text box
                      // from a label.
                      wxWindow* name = dialog.FindWindow(1255);
                      ASSERT_NE(name, nullptr);
                      EXPECT_EQ(dynamic_cast<wxTextCtrl*>(name), nullptr) << "the name is a text box";
                      auto* label = dynamic_cast<wxStaticText*>(name);
                      ASSERT_NE(label, nullptr);
                      EXPECT_EQ(label->GetLabel(), "You did not choose any error message.");
                      // A label narrower than its own text would be drawn cut off, even though
                      // GetLabel still returns all of it.
                      EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x) << "cut";
                      EXPECT_FALSE(Control<wxTextCtrl>(dialog, 1256)->IsEnabled());
                      // The sheet is modal: without this press the command would not return to the
                      // test.
                      dialog.Press(wxID_CANCEL);
                  }));
}

// The Message Manager's four buttons are picture buttons, and every row of both lists shows the
// message picture.
TEST_F(MachineSheetsWindowTest, TheMessageManagersButtonsAndRowsShowTheirPictures) {
    Select("Plant");
    // Collects every button that fails, so one run names them all instead of stopping at the
    // first.
    std::vector<int> unpictured;
    int libraryImage = -1, chosenImage = -1, chosenRows = 0;
    wxTEST_DIALOG(Command(tree_cmd::kNewMachine), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      dialog.Press(wizard::kNextId);
                      auto* library = Control<wxListCtrl>(dialog, 1252);
                      auto* chosen = Control<wxListCtrl>(dialog, 1253);
                      ASSERT_TRUE(library != nullptr && chosen != nullptr) << "not on the Message Manager";
                      for (int id : {1254, 1091, 1092, 1093}) {
                          auto* button = Control<wxButton>(dialog, id);
                          // A picture button has a valid bitmap and an empty label; a missing
                          // button counts as unpictured as well.
                          if (button == nullptr || !button->GetBitmap().IsOk() || !button->GetLabel().empty())
                              unpictured.push_back(id);
                      }
                      // The chosen list starts empty, so it needs rows before the image of its
                      // first row can be read.
                      PressButton(&dialog, 1092);  // add all
                      chosenRows = chosen->GetItemCount();
                      // Gives the image index of row 0, or -1 when there is no such row, no small
                      // image list, or an index beyond the list. With one image in the list, index
                      // 0 is returned as 0, while index 1 would give -1.
                      auto imageOf = [](wxListCtrl& list) {
                          wxListItem item;
                          item.SetId(0);
                          // GetItem fills in only what the mask asks for, so without this the
                          // image index would not be read.
                          item.SetMask(wxLIST_MASK_IMAGE);
                          const wxImageList* images = list.GetImageList(wxIMAGE_LIST_SMALL);
                          return list.GetItem(item) && images != nullptr && item.GetImage() < images->GetImageCount()
                                     ? item.GetImage()
                                     : -1;
                      };
                      libraryImage = imageOf(*library);
                      chosenImage = imageOf(*chosen);
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_TRUE(unpictured.empty()) << "buttons without their picture: " << ::testing::PrintToString(unpictured);
    EXPECT_EQ(chosenRows, 27);
    EXPECT_EQ(libraryImage, 0);
    EXPECT_EQ(chosenImage, 0);
}

TEST_F(MachineSheetsWindowTest, NewScheduleInADirectoryHidesThePasswordAndLocksOnProperties) {
    Select("Drill");
    bool passwordHidden = false;
    wxTEST_DIALOG(Command(tree_cmd::kNewSchedule), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      auto* password = Control<wxTextCtrl>(dialog, 1123);
                      ASSERT_NE(password, nullptr);
                      passwordHidden = password->HasFlag(wxTE_PASSWORD);
                      // The database choice is open while the schedule is being made; the second
                      // half of the test finds the same box disabled on Properties.
                      EXPECT_TRUE(Control<wxCheckBox>(dialog, 1278)->IsEnabled());
                      Control<wxTextCtrl>(dialog, 1217)->SetValue(wxString::FromUTF8(temp.Path()));
                      dialog.Press(wizard::kNextId);
                      auto* name = Control<wxTextCtrl>(dialog, 1148);
                      // The name box belongs to the next page, so a null here means that Next was
                      // refused.
                      ASSERT_NE(name, nullptr) << "the sheet stayed on its first page";
                      name->SetValue("Nights");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_TRUE(passwordHidden);
    auto* schedule = dynamic_cast<CScheduleNode*>(FindNode("Nights"));
    ASSERT_NE(schedule, nullptr);
    EXPECT_EQ(schedule->GetParent(), FindNode("Drill"));
    EXPECT_EQ(schedule->GetDirectory(), temp.Path());
    EXPECT_FALSE(schedule->IsDatabaseLinked());

    Select("Nights");
    // Starts as true so that a properties sheet that never opened fails the check below.
    bool useDatabaseEnabled = true;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      useDatabaseEnabled = Control<wxCheckBox>(dialog, 1278)->IsEnabled();
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_FALSE(useDatabaseEnabled);
}

TEST_F(MachineSheetsWindowTest, NewScheduleNamedLikeOneInItsDatabaseAsksAndLinksThatOne) {
    const std::string database = temp.Join("plant.zsdb");
    CGuid existing;
    {
        // The block ends this connection before the sheet works with the same database file; only
        // the GUID is kept, to recognise the schedule later.
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(database, "", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("S1", nullptr, &message)) << message;
        existing = db.GetScheduleGuid();
    }
    Select("Drill");
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    // One scripted Yes is enough, since exactly one question is expected. Yes means using the
    // schedule already in the database.
    answers.ScriptAnswers({IDYES});
    wxTEST_DIALOG(
        Command(tree_cmd::kNewSchedule), ExpectSheet([&](CWizardSheetDialog& dialog) {
            Control<wxCheckBox>(dialog, CSchedulePropPage::kUseDatabaseId)->SetValue(true);
            Control<wxTextCtrl>(dialog, CSchedulePropPage::kDatabaseId)->SetValue(wxString::FromUTF8(database));
            Control<wxTextCtrl>(dialog, CSchedulePropPage::kScheduleId)->SetValue("S1");
            dialog.Press(wizard::kNextId);
            auto* name = Control<wxTextCtrl>(dialog, 1148);
            ASSERT_NE(name, nullptr) << "the sheet stayed on its first page";
            name->SetValue("Nights");
            dialog.Press(wizard::kFinishId);
        }));
    // The whole list is compared, so a second message would fail too. The doubled spaces belong to
    // the expected text.
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{"The Schedule S1 already exists in the database.  Do you "
                                                        "want  to use this Schedule?"});
    auto* schedule = dynamic_cast<CScheduleNode*>(FindNode("Nights"));
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(schedule->IsDatabaseLinked());
    // Two names are in play: the node is called "Nights" in the tree, while the schedule it is
    // linked to keeps its database name "S1".
    EXPECT_EQ(schedule->GetScheduleName(), "S1");
    // The same GUID proves that the node points at the existing schedule and not at a new one with
    // the same name.
    EXPECT_EQ(schedule->GetGuid(), existing);
}

TEST_F(MachineSheetsWindowTest, NewScheduleFileFromTheMenuAppendsTheFileAsItsSheetSays) {
    RecordingFileDialogs files;
    // The path the file dialog will answer with. The test writes no such file; the command gets by
    // with the path.
    files.chosen = {temp.Join("O2000.nc")};
    ScopedFileDialogFactory install(files);
    Select("Shift");
    // Cleared so that the check at the end shows that the command itself marked the document as
    // modified.
    Model().SetModifiedFlag(false);
    wxMenu menu;
    menu.Append(ToWxId(tree_cmd::kNewScheduleFile), "Schedule File");
    // Asks the frame through update events whether the item may be used, so this menu need not be
    // the frame's own.
    menu.UpdateUI(ActiveCellFrame());
    EXPECT_TRUE(menu.IsEnabled(ToWxId(tree_cmd::kNewScheduleFile)));
    wxString fileName;
    unsigned commands = 0;
    wxTEST_DIALOG(Command(tree_cmd::kNewScheduleFile), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      fileName = Control<wxTextCtrl>(dialog, 1220)->GetValue();
                      auto* command = Control<wxChoice>(dialog, 1221);
                      ASSERT_NE(command, nullptr);
                      // One entry is expected: the schedule's machine, "Mill", has the single
                      // command "Send". It is left as preselected, and the added file must carry
                      // its name.
                      commands = command->GetCount();
                      // The position in the list is not the stored value: choosing entry 0 gives
                      // the file status 2.
                      Control<wxChoice>(dialog, 1213)->SetSelection(0);  // Hold
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(files.seen.folder, temp.Path());
    EXPECT_EQ(fileName, "O2000.nc");
    EXPECT_EQ(commands, 1u);
    CCellNodeBase* shift = FindNode("Shift");
    // New files go to the end of the schedule, so the last child must be the one just added.
    auto* added = dynamic_cast<CScheduleFileNode*>(shift->GetAt(shift->GetTailPosition()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetName(), "O2000.nc");
    EXPECT_EQ(added->GetCommandName(), "Send");
    EXPECT_EQ(added->GetStatus(), 2);
    EXPECT_TRUE(Model().IsModified());

    // Outside a schedule the command is off.
    Select("Mill");
    // The state set by the first UpdateUI stays on the menu until it is asked again for the new
    // selection.
    menu.UpdateUI(ActiveCellFrame());
    EXPECT_FALSE(menu.IsEnabled(ToWxId(tree_cmd::kNewScheduleFile)));
}

// The files of a schedule linked to a database, made one by one by New Schedule File, are placed
// in the database in the order the schedule shows them: shown again (which reads the database),
// the schedule still holds all three.
TEST_F(MachineSheetsWindowTest, ScheduleFilesMadeByNewScheduleFileStayInALinkedScheduleAfterARefresh) {
    const std::string database = temp.Join("plant.zsdb");
    auto* shift = dynamic_cast<CScheduleNode*>(FindNode("Shift"));
    ASSERT_NE(shift, nullptr);
    {
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(database, "pw", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("S1", nullptr, &message)) << message;
        // The GUID ties the node to the database's S1. The link is set by hand here, without the
        // schedule sheet, and file, password and name below must match what this block created.
        shift->SetGuid(db.GetScheduleGuid());
    }
    shift->SetDatabaseLinked(true);
    shift->SetDatabaseFile(database);
    shift->SetPassword("pw");
    shift->SetScheduleName("S1");
    // Deliberately not in alphabetical order: sorted by name, FLANGE-OP10.NC would come first, so
    // a list that sorts instead of keeping the order fails.
    const std::vector<std::string> names{"O1000.NC", "FLANGE-OP10.NC", "O3000.NC"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(temp.Join(name));
        std::ofstream(paths.back()) << "G0 X0\n";
    }
    RecordingFileDialogs files;
    ScopedFileDialogFactory install(files);
    for (const std::string& path : paths) {
        // The dialog answers with one file per round, so the three files are added by three
        // separate commands, and "Shift" is selected again before each.
        files.chosen = {path};
        Select("Shift");
        wxTEST_DIALOG(Command(tree_cmd::kNewScheduleFile), ExpectSheet([&](CWizardSheetDialog& dialog) {
                          Control<wxChoice>(dialog, 1221)->SetSelection(0);  // Send
                          dialog.Press(wizard::kFinishId);
                      }));
    }
    // Finds the schedule anew on each call, so no node pointer is held across the refresh.
    // Children that are not schedule files are skipped.
    const auto shownPaths = [&] {
        std::vector<std::string> shown;
        CCellNodeBase* schedule = FindNode("Shift");
        for (NodePosition pos = schedule->GetHeadPosition(); pos;)
            if (auto* file = dynamic_cast<CScheduleFileNode*>(schedule->GetNext(pos)))
                shown.push_back(file->GetPath());
        return shown;
    };
    // Checked before the refresh as well, which tells a file that was never added from one lost
    // when the database is read.
    EXPECT_EQ(shownPaths(), paths);
    // Shown again: the list reads the schedule from its database.
    Select("Mill");
    Select("Shift");
    EXPECT_EQ(shownPaths(), paths);
    CCellListView* list = ActiveCellFrame()->GetListPane();
    // Must stop the test on another count, since the loop below reads rows 0 to 2.
    ASSERT_EQ(list->GetItemCount(), 3);
    for (long row = 0; row < 3; ++row)  // each row shows its file, by name or full path
        EXPECT_TRUE(list->GetItemText(row).EndsWith(wxString::FromUTF8(names[static_cast<std::size_t>(row)])))
            << list->GetItemText(row).utf8_string();
    // A connection of the test's own reads the file itself, so the result does not rest on what
    // the window shows.
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(database, "pw", nullptr, nullptr));
    ASSERT_TRUE(db.FindScheduleByName("S1", nullptr, nullptr));
    std::vector<std::string> stored;
    for (int i = 0; i < db.GetFileCount(); ++i)
        stored.push_back(db.GetFile(i)->GetFileName());
    // The stored names are full paths, in the order the files were made.
    EXPECT_EQ(stored, paths);
}

}  // namespace
