// A command made and edited in the window alone: New > Command through its pages (command,
// paths, protocol chain, then the protocols' own pages), a file sent with it, its Properties
// showing the plug-in's page, a start asked for while its sheet is open, and a zip folder made
// through New > Zip Folder.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cell_frame_test.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_menu_ids.h"
#include "engine/command/folder_private_command.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "expect_sheet.h"
#include "explorer/cell_list_model.h"
#include "explorer/command_pages.h"
#include "explorer/node_pages.h"
#include "explorer/schedule_pages.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "foundation/command_ids.h"
#include "foundation/settings.h"
#include "loopback_command.h"
#include "modal_script.h"
#include "real_input.h"
#include "scoped_openbox.h"
#include "shell/cell_doc_responders.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "x_test_connection.h"

namespace {

// What a click on a radio button or check box sends.
void Click(wxWindow* control, wxEventType type) {
    ASSERT_NE(control, nullptr);
    if (auto* radio = dynamic_cast<wxRadioButton*>(control))
        radio->SetValue(true);
    if (auto* box = dynamic_cast<wxCheckBox*>(control))
        box->SetValue(!box->GetValue());
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(1);
    control->GetEventHandler()->ProcessEvent(event);
}

std::vector<wxString> Rows(wxListCtrl* list) {
    std::vector<wxString> rows;
    for (long row = 0; row < list->GetItemCount(); ++row)
        rows.push_back(list->GetItemText(row));
    return rows;
}

// The chain page of a sheet, two Nexts on: the test plug-in's row of the chain selected and removed.
std::vector<wxString> RemoveTestPagesFromChain(CWizardSheetDialog& dialog) {
    dialog.Press(wizard::kNextId);
    dialog.Press(wizard::kNextId);
    auto* chain = Control<wxListCtrl>(dialog, CCellProtocolPage::kChainId);
    SelectRow(chain, engine_test::kPages.name);
    wxCommandEvent remove(wxEVT_BUTTON, CCellProtocolPage::kRemoveId);
    dialog.FindWindow(CCellProtocolPage::kRemoveId)->GetEventHandler()->ProcessEvent(remove);
    return Rows(chain);
}

// The chain page of a sheet: the library offers the test plug-in; it joins the chain and the
// sheet is finished (Finish stands in Next's place there).
void ChainTestPagesAndFinish(CWizardSheetDialog& dialog) {
    auto* library = Control<wxListCtrl>(dialog, CCellProtocolPage::kLibraryId);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(Rows(library), std::vector<wxString>{engine_test::kPages.name});
    SelectRow(library, engine_test::kPages.name);
    wxCommandEvent add(wxEVT_BUTTON, CCellProtocolPage::kAddId);
    dialog.FindWindow(CCellProtocolPage::kAddId)->GetEventHandler()->ProcessEvent(add);
    EXPECT_EQ(Rows(Control<wxListCtrl>(dialog, CCellProtocolPage::kChainId)),
              std::vector<wxString>{engine_test::kPages.name});
    EXPECT_TRUE(dialog.GetSheet().GetButtonState().nextFinishSwapped);
    dialog.Press(wizard::kFinishId);
}

// Every sheet shown on screen as the user sees it: its frame as it opened, then after each Next up
// to its last page. The first sheet of a sequence ends with Finish, the others with Cancel.
class WalkedSheetFrames : public wxModalDialogHook {
public:
    explicit WalkedSheetFrames(XTestConnection& x) : m_X(x) { Register(); }
    ~WalkedSheetFrames() override { Unregister(); }
    WalkedSheetFrames(const WalkedSheetFrames&) = delete;
    WalkedSheetFrames& operator=(const WalkedSheetFrames&) = delete;

    std::vector<std::vector<wxRect>> frames;  // per sheet, in the order shown

protected:
    int Enter(wxDialog* dialog) override {
        auto* sheet = dynamic_cast<CWizardSheetDialog*>(dialog);
        if (sheet == nullptr)
            return wxID_CANCEL;
        sheet->CallAfter([this, sheet] {
            std::vector<wxRect>& seen = frames.emplace_back();
            const std::string title = sheet->GetTitle().utf8_string();
            seen.push_back(SettledFrameOf(m_X, title));
            CWizardSheet& model = sheet->GetSheet();
            while (model.GetActiveIndex() + 1 < static_cast<int>(model.GetPageCount())) {
                const int before = model.GetActiveIndex();
                sheet->Press(wizard::kNextId);
                if (model.IsEnded() || model.GetActiveIndex() == before)
                    break;
                seen.push_back(SettledFrameOf(m_X, title));
            }
            if (!model.IsEnded())
                sheet->Press(frames.size() == 1 ? wizard::kFinishId : wxID_CANCEL);
        });
        return wxID_NONE;  // the sheet shows for real
    }
    void Exit(wxDialog*) override {}

private:
    XTestConnection& m_X;
};

class CommandSheetsWindowTest : public PluginCommandTest {
protected:
    CommandSheetsWindowTest() : PluginCommandTest(engine_test::kPages) {}

    void SetUp() override {
        PluginCommandTest::SetUp();
        theGlobal.SetProtocolList(kProtocolListAdvanced);  // the test plug-ins have test object types
        std::ofstream(nc + "/O1000.NC", std::ios::binary) << std::string(4000, 'G');
        ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
        dynamic_cast<CMachineNode*>(FindNode("Mill"))->Delay = 0;
    }

    std::string WriteFixture() {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Mill");
        root.AddTail(std::move(machine));
        doc.AttachNodes(&root);
        const std::string path = temp.Join("Commands.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // New > Command under Mill: a sending command named "Send part" over the test plug-in, its
    // files taken from the nc folder; the plug-in's device folder is set as its page would.
    CProtocolHeaderNode* CreateSendCommand() {
        Select("Mill");
        wxString pluginPage;
        wxTEST_DIALOG(
            Command(tree_cmd::kNewCommand), ExpectSheet([&](CWizardSheetDialog& dialog) {
                EXPECT_EQ(dialog.GetTitle(), "Mill - Properties");  // named after the machine it goes under
                EXPECT_FALSE(dialog.GetButton(wizard::kFinishId)->IsEnabled());
                EXPECT_TRUE(Control<wxRadioButton>(dialog, CCellProtHeadPage::kOtherId)->GetValue());
                Click(dialog.FindWindow(CCellProtHeadPage::kSendId), wxEVT_RADIOBUTTON);
                Click(dialog.FindWindow(CCellProtHeadPage::kIconIds[1]), wxEVT_RADIOBUTTON);
                dialog.Press(wizard::kNextId);
                // The paths page shows all of itself: its last check box and the note under it.
                dialog.Layout();
                EXPECT_TRUE(LiesWholeInside(dialog, dialog.FindWindow(CProtHeadPathsPage::kSendAllFilesId)));
                EXPECT_TRUE(LiesWholeInside(dialog, FindLabel(dialog,
                                                              "Note: all extension lists are separated by "
                                                              "semicolon \";\"")));
                Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultDirectoryId)->SetValue(wxString::FromUTF8(nc));
                Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultFileId)->SetValue("O1000.NC");
                Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultExtensionsId)->SetValue("nc;.tap");
                dialog.Press(wizard::kNextId);
                ChainTestPagesAndFinish(dialog);
            }),
            ExpectSheet([&](CWizardSheetDialog& dialog) {
                // Start page, the plug-in's page, the name page.
                EXPECT_EQ(Control<wxStaticText>(dialog, CCellProtStart::kTextId)->GetLabel(),
                          "Edit Protocol Object Properties");
                dialog.Press(wizard::kNextId);
                if (wxWindow* page = dialog.GetPageWindow(1))
                    pluginPage = page->GetName();
                dialog.Press(wizard::kNextId);
                Control<wxTextCtrl>(dialog, 1148)->SetValue("Send part");
                dialog.Press(wizard::kFinishId);
            }));
        EXPECT_EQ(pluginPage, "TestPluginPage");
        auto* command = dynamic_cast<CProtocolHeaderNode*>(FindNode("Send part"));
        if (command == nullptr)
            return nullptr;
        auto* protocol = dynamic_cast<CProtocolNode*>(command->GetAt(command->GetHeadPosition()));
        if (protocol == nullptr)
            return nullptr;
        const std::string settings = "dir=" + device + ";end=threadcomplete;idle_write=threadcomplete";
        protocol->GetInfo().SetSettings(settings.data(), static_cast<uint32_t>(settings.size()));
        command->RebuildProtocolChain();
        return command;
    }

    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
};

// New > Schedule's page shows the texts of its dialog and no others: no file pattern under the
// database boxes.
TEST_F(CommandSheetsWindowTest, TheSchedulePageShowsOnlyItsDialogsTexts) {
    Select("Mill");
    std::vector<std::string> texts;
    wxTEST_DIALOG(Command(tree_cmd::kNewSchedule), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      wxWindow* page = dialog.FindWindow(CSchedulePropPage::kDialogId);
                      ASSERT_NE(page, nullptr);
                      for (wxWindow* child : page->GetChildren())
                          if (auto* text = dynamic_cast<wxStaticText*>(child); text != nullptr && text->IsShown())
                              texts.push_back(Text(text->GetLabel()));
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_EQ(texts, (std::vector<std::string>{"Directory", "Database", "Password", "Schedule"}));
}

TEST_F(CommandSheetsWindowTest, NewCommandThroughItsPagesSendsAFile) {
    Model().SetModifiedFlag(false);
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetParent(), FindNode("Mill"));
    EXPECT_TRUE(tree->FindNodeItem(command).IsOk());
    EXPECT_TRUE(Model().IsModified());
    EXPECT_EQ(command->InitialTransferFlags, kTransferSend);
    EXPECT_EQ(command->CommandIcon, 1u);
    EXPECT_EQ(command->StartupDirectory, nc);
    EXPECT_EQ(command->m_DefaultExtensionList, (std::vector<std::string>{".nc", ".tap"}));
    EXPECT_EQ(command->BackupNum, 1u);
    ASSERT_EQ(command->GetChainCount(), 1u);
    NodePosition pos = command->GetHeadPosition();
    CCellNodeBase* protocol = command->GetNext(pos);
    EXPECT_EQ(protocol->GetName(), engine_test::kPages.name);
    EXPECT_EQ(protocol->GetIconNumber(), 1);  // the last layer
    EXPECT_FALSE(pos);

    Select("Send part");
    Command(cell_doc_commands::kSend);
    ASSERT_TRUE(WaitIdle(command));
    ASSERT_TRUE(std::filesystem::exists(device + "/O1000.NC"));
    EXPECT_EQ(std::filesystem::file_size(device + "/O1000.NC"), 4000u);
}

// The default directory's Browse takes only its own box: a cancelled folder picker leaves every
// box as typed; a chosen folder refills them all from the page's values.
TEST_F(CommandSheetsWindowTest, BrowsingForTheDefaultDirectoryKeepsTheTypedBoxesUnlessAFolderIsChosen) {
    Select("Mill");
    wxString afterCancel, afterChoice, directory;
    wxTEST_DIALOG(Command(tree_cmd::kNewCommand), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      dialog.Press(wizard::kNextId);
                      auto* page = dynamic_cast<CProtHeadPathsPage*>(dialog.GetSheet().GetActivePage());
                      ASSERT_NE(page, nullptr) << "not on the paths page";
                      bool choose = false;
                      page->m_PickFolder = [&](const std::string&, std::string* chosen) {
                          if (choose)
                              *chosen = temp.Path();
                          return choose;
                      };
                      auto* errorLog = Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kErrorLogId);
                      errorLog->SetValue("typed.log");
                      PressButton(&dialog, CProtHeadPathsPage::kBrowseDefaultDirectoryId);
                      afterCancel = errorLog->GetValue();
                      choose = true;
                      PressButton(&dialog, CProtHeadPathsPage::kBrowseDefaultDirectoryId);
                      afterChoice = errorLog->GetValue();
                      directory = Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultDirectoryId)->GetValue();
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_EQ(afterCancel, "typed.log") << "a cancelled folder picker changed the other boxes";
    EXPECT_EQ(directory, wxString::FromUTF8(temp.Path()));
    EXPECT_EQ(afterChoice, "") << "a chosen folder shows the page's values in every box";
}

TEST_F(CommandSheetsWindowTest, PropertiesOfTheCommandShowThePluginsPageAndAStartWaitsForTheSheets) {
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    Select("Send part");
    bool ranDuringSheet = true;
    wxString pluginPage;
    std::vector<wxString> chain;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      // What the queue does for a request that arrives meanwhile.
                      CellFileList files{nc + "/O1000.NC"};
                      command->StartRun(&files);
                      ranDuringSheet = command->IsRunning();
                      EXPECT_TRUE(Control<wxRadioButton>(dialog, CCellProtHeadPage::kSendId)->GetValue());
                      dialog.Press(wizard::kNextId);
                      EXPECT_EQ(Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultDirectoryId)->GetValue(),
                                wxString::FromUTF8(nc));
                      dialog.Press(wizard::kNextId);
                      chain = Rows(Control<wxListCtrl>(dialog, CCellProtocolPage::kChainId));
                      dialog.Press(wizard::kFinishId);
                  }),
                  ExpectSheet([&](CWizardSheetDialog& dialog) {
                      dialog.Press(wizard::kNextId);
                      wxWindow* page = dialog.GetPageWindow(1);
                      if (page != nullptr && dialog.GetSheet().GetActiveIndex() == 1)
                          pluginPage = page->GetName();
                      EXPECT_FALSE(std::filesystem::exists(device + "/O1000.NC"));
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_FALSE(ranDuringSheet);
    EXPECT_EQ(chain, std::vector<wxString>{engine_test::kPages.name});
    EXPECT_EQ(pluginPage, "TestPluginPage");
    // The sheets closed: the start that waited runs now.
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            DrainCellDocumentHints();
            ProcessPendingEvents();
            return std::filesystem::exists(device + "/O1000.NC") && !command->IsRunning();
        },
        std::chrono::milliseconds(kRunTimeoutMs)));
    EXPECT_EQ(std::filesystem::file_size(device + "/O1000.NC"), 4000u);
    EXPECT_EQ(command->GetChainCount(), 1u);
}

// A file another program asks for through the request pipe while the command's sheet is open is
// searched by the run, which waits for the sheet: in the folder the sheet leaves, not the old one.
TEST_F(CommandSheetsWindowTest, AFileRequestedWhileTheCommandsSheetIsOpenIsSearchedWhereTheSheetLeavesIt) {
    theGlobal.SetIgnoreStartup(1);  // the command's start-up file is not sent on its own
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    const std::string moved = temp.Join("moved");
    std::filesystem::create_directories(moved);
    std::ofstream(moved + "/O3000.NC", std::ios::binary) << std::string(3000, 'R');
    Select("Send part");
    std::string reply;
    bool ranDuringSheet = true;
    wxTEST_DIALOG(
        Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
            reply = AnswerRequestFromOpenDocuments(
                "<DNCRequest><addFileByName><dncResourceId>Mill</dncResourceId><commandId>Send "
                "part</commandId><fileName>O3000.NC</fileName></addFileByName></DNCRequest>");
            Deliver();  // the queue's hint reaches the machine's dispatcher
            ranDuringSheet = command->IsRunning();
            dialog.Press(wizard::kNextId);
            Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultDirectoryId)->SetValue(wxString::FromUTF8(moved));
            dialog.Press(wizard::kNextId);
            dialog.Press(wizard::kFinishId);
        }),
        ExpectSheet([&](CWizardSheetDialog& dialog) { dialog.Press(wxID_CANCEL); }));
    EXPECT_NE(reply.find("<fileName>O3000.NC</fileName>"), std::string::npos) << reply;
    EXPECT_FALSE(ranDuringSheet);
    EXPECT_EQ(command->StartupDirectory, moved);
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            Deliver();
            return std::filesystem::exists(device + "/O3000.NC") && !command->IsRunning();
        },
        std::chrono::milliseconds(kRunTimeoutMs)));
    EXPECT_EQ(std::filesystem::file_size(device + "/O3000.NC"), 3000u);
}

TEST_F(CommandSheetsWindowTest, NewZipFolderGoesThroughTheRemoteConnectionStepsAndListsItsEntries) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    Select("Mill");
    const std::string archive = std::string(VEXA_TEST_FIXTURES) + "/zip/programs.zip";
    wxString chainTitle;
    wxTEST_DIALOG(
        Command(tree_cmd::kNewZipFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
            Control<wxTextCtrl>(dialog, CDynamicFolderPropPage::kPathId)->SetValue(wxString::FromUTF8(archive));
            Control<wxTextCtrl>(dialog, CDynamicFolderPropPage::kIncludeId)->SetValue("nc");
            dialog.Press(wizard::kFinishId);
        }),
        ExpectSheet([&](CWizardSheetDialog& dialog) {
            chainTitle = dialog.GetTitle();
            ChainTestPagesAndFinish(dialog);
        }),
        ExpectSheet([](CWizardSheetDialog& dialog) {
            dialog.Press(wizard::kNextId);
            dialog.Press(wizard::kNextId);
            Control<wxTextCtrl>(dialog, 1148)->SetValue("Archive");
            dialog.Press(wizard::kFinishId);
        }));
    EXPECT_EQ(chainTitle, "Remote Connection");
    auto* folder = dynamic_cast<CZipFolderNode*>(FindNode("Archive"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetParent(), FindNode("Mill"));
    EXPECT_EQ(folder->GetZipPath(), archive);
    ASSERT_NE(folder->GetPrivateCommand(), nullptr);
    std::vector<std::string> names;
    ASSERT_EQ(folder->GetFileNames(&names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"O1000.NC", "O2000.NC"}));
}

TEST_F(CommandSheetsWindowTest, NewServerLiveFolderGetsItsChainAndBackOnTheProtocolPagesReturnsToTheChain) {
    Select("Mill");
    std::vector<wxString> chainAgain;
    bool startHasBack = false;
    wxTEST_DIALOG(
        Command(tree_cmd::kNewLiveFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
            Click(dialog.FindWindow(CDynamicFolderPropPage::kServerRadioId), wxEVT_RADIOBUTTON);
            Control<wxTextCtrl>(dialog, CDynamicFolderPropPage::kPathId)->SetValue(wxString::FromUTF8(temp.Path()));
            dialog.Press(wizard::kFinishId);
        }),
        ExpectSheet([](CWizardSheetDialog& dialog) { ChainTestPagesAndFinish(dialog); }),
        ExpectSheet([&](CWizardSheetDialog& dialog) {
            // The start page's Back ends this sheet: the chain page comes again.
            startHasBack = dialog.GetButton(wizard::kBackId)->IsEnabled();
            dialog.Press(wizard::kBackId);
        }),
        ExpectSheet([&](CWizardSheetDialog& dialog) {
            chainAgain = Rows(Control<wxListCtrl>(dialog, CCellProtocolPage::kChainId));
            dialog.Press(wizard::kFinishId);
        }),
        ExpectSheet([](CWizardSheetDialog& dialog) {
            dialog.Press(wizard::kNextId);
            dialog.Press(wizard::kNextId);
            Control<wxTextCtrl>(dialog, 1148)->SetValue("Server files");
            dialog.Press(wizard::kFinishId);
        }));
    EXPECT_TRUE(startHasBack);
    EXPECT_EQ(chainAgain, std::vector<wxString>{engine_test::kPages.name});
    auto* folder = dynamic_cast<CLiveFolderNode*>(FindNode("Server files"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetMode(), kDynamicFolderRemote);
    EXPECT_TRUE(folder->IsConnected());
    auto* header = dynamic_cast<CFolderPrivateCommand*>(folder->GetPrivateCommand().get());
    ASSERT_NE(header, nullptr);
    CProtocolHeaderNode& command = header->Command();
    ASSERT_TRUE(command.GetHeadPosition());
    EXPECT_EQ(command.GetAt(command.GetHeadPosition())->GetName(), engine_test::kPages.name);
    EXPECT_EQ(command.GetChainCount(), 1u);
}

// At the Basic list level the loaded test plug-in (of an object type no smaller list holds) is not
// offered: the page says why under the empty library.
TEST_F(CommandSheetsWindowTest, AnEmptyLibrarySaysWhyUnderIt) {
    theGlobal.SetProtocolList(kProtocolListBasic);
    Select("Mill");
    int offered = -1;
    wxString note;
    bool noteInView = false;
    wxTEST_DIALOG(
        Command(tree_cmd::kNewCommand), ExpectSheet([&](CWizardSheetDialog& dialog) {
            dialog.Press(wizard::kNextId);
            Control<wxTextCtrl>(dialog, CProtHeadPathsPage::kDefaultDirectoryId)->SetValue(wxString::FromUTF8(nc));
            dialog.Press(wizard::kNextId);
            auto* library = Control<wxListCtrl>(dialog, CCellProtocolPage::kLibraryId);
            offered = library->GetItemCount();
            auto* label = dynamic_cast<wxStaticText*>(
                wxWindow::FindWindowByName(CCellProtocolPage::kLibraryNoteName, library->GetParent()));
            if (label != nullptr && label->IsShown()) {
                note = label->GetLabelText();
                dialog.Layout();
                noteInView = LiesWholeInside(dialog, label);
            }
            dialog.Press(wxID_CANCEL);
        }));
    EXPECT_EQ(offered, 0);
    note.Replace("\n", " ");
    EXPECT_EQ(note,
              "The Basic protocol list offers none of the loaded protocol objects: choose Intermediate or "
              "Advanced in the Options menu.");
    EXPECT_TRUE(noteInView);
}

TEST_F(CommandSheetsWindowTest, ChainEditedInTheWindowIsCheckedRebuiltAndBackReopensTheChainPage) {
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    command->GetAt(command->GetHeadPosition())->SetMemoText("the node before the edit");
    Select("Send part");
    std::vector<wxString> emptied{"?"};
    bool stayedOpen = false;
    int reopenedOn = -1;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      emptied = RemoveTestPagesFromChain(dialog);
                      dialog.Press(wizard::kFinishId);  // an empty chain: message 314
                      stayedOpen = !dialog.GetSheet().IsEnded();
                      ChainTestPagesAndFinish(dialog);
                  }),
                  wxExpectModal<wxMessageDialog>(wxID_YES).Describe("message 337"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("message 314"),
                  ExpectSheet([](CWizardSheetDialog& dialog) { dialog.Press(wizard::kBackId); }),
                  ExpectSheet([&](CWizardSheetDialog& dialog) {
                      reopenedOn = dialog.GetSheet().GetActiveIndex();
                      dialog.Press(wxID_CANCEL);
                  }));
    EXPECT_TRUE(emptied.empty());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(reopenedOn, 2);  // the protocol chain page
    // Removed and added again: the chain was rebuilt from the page on the first Finish.
    ASSERT_TRUE(command->GetHeadPosition());
    EXPECT_EQ(command->GetAt(command->GetHeadPosition())->GetMemoText(), "");
    EXPECT_EQ(command->GetAt(command->GetHeadPosition())->GetName(), engine_test::kPages.name);
    EXPECT_EQ(command->GetChainCount(), 1u);
}

// The chain replaced on the command's first sheet: the list beside the tree shows the new protocol
// rows at once, whether the second sheet is then finished or cancelled.
TEST_F(CommandSheetsWindowTest, TheListShowsTheReplacedChainAtOnce) {
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    CCellListView* list = ActiveCellFrame()->GetListPane();
    ASSERT_NE(list, nullptr);
    for (const int end : {static_cast<int>(wizard::kFinishId), static_cast<int>(wxID_CANCEL)}) {
        SCOPED_TRACE(end == wxID_CANCEL ? "second sheet cancelled" : "second sheet finished");
        Select("Send part");
        ASSERT_EQ(Rows(list), std::vector<wxString>{engine_test::kPages.name});
        wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                          EXPECT_TRUE(RemoveTestPagesFromChain(dialog).empty());
                          ChainTestPagesAndFinish(dialog);
                      }),
                      wxExpectModal<wxMessageDialog>(wxID_YES).Describe("message 337"),
                      ExpectSheet([&](CWizardSheetDialog& dialog) {
                          if (end == wxID_CANCEL) {
                              dialog.Press(wxID_CANCEL);
                              return;
                          }
                          dialog.Press(wizard::kNextId);
                          dialog.Press(wizard::kNextId);
                          dialog.Press(wizard::kFinishId);
                      }));
        ProcessPendingEvents();
        EXPECT_EQ(Rows(list), std::vector<wxString>{engine_test::kPages.name});
    }
}

// Escape on a command's Properties with nothing changed leaves the document as it was, whether
// the tree or the list (a machine's commands are its rows) opened them: Close then asks nothing.
TEST_F(CommandSheetsWindowTest, EscapeOnAnUnchangedCommandsPropertiesLeavesTheDocumentUnchanged) {
    ASSERT_NE(CreateSendCommand(), nullptr);
    CCellListView* list = ActiveCellFrame()->GetListPane();
    const struct {
        const char* pane;
        std::function<void()> open;
    } panes[] = {{"tree",
                  [&] {
                      Select("Send part");
                      Command(tree_cmd::kProperties);
                  }},
                 {"list", [&] {
                      Select("Mill");
                      SelectRow(list, "Send part");
                      ASSERT_TRUE(list->DoCommand(list_cmd::kProperties));
                  }}};
    for (const auto& pane : panes) {
        SCOPED_TRACE(pane.pane);
        document->Modify(false);
        ASSERT_FALSE(document->IsModified());
        int sheets = 0;
        {
            ModalScript script;
            script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
                ++sheets;
                RealInput input(*sheet);
                ASSERT_TRUE(input.KeyUntil(WXK_ESCAPE, wxMOD_NONE, [&] { return sheet->GetSheet().IsEnded(); }));
                EXPECT_EQ(sheet->GetSheet().GetResult(), wizard::kResultCancel);
            });
            pane.open();
        }
        EXPECT_EQ(sheets, 1);
        EXPECT_FALSE(document->IsModified());
        EXPECT_NE(FindNode("Send part"), nullptr);
    }
}

// Next and Back clicked with the mouse, then keys: the page shown has the keys at its first
// control (the name box on the name page), wherever the click left the focus. Before, the clicked
// button kept the focus once it was disabled (Next on the last page, Back on the first) and the
// sheet took no key but Enter, which finished with the name typed lost.
TEST_F(CommandSheetsWindowTest, AfterAClickOnNextOrBackTheSheetTakesTheKeys) {
    CProtocolHeaderNode* command = CreateSendCommand();
    ASSERT_NE(command, nullptr);
    FakeUserInterface answers;
    ScopedUserInterface answersScope(answers);
    // A real click on a sheet's button, then the page it shows.
    const auto click = [](RealInput& input, CWizardSheetDialog& sheet, int id) {
        const int before = sheet.GetSheet().GetActiveIndex();
        wxButton* button = sheet.GetButton(id);
        ASSERT_TRUE(button->IsEnabled()) << id;
        const wxSize size = button->GetSize();
        ASSERT_TRUE(input.ClickUntil(*button, wxPoint(size.x / 2, size.y / 2),
                                     [&] { return sheet.GetSheet().GetActiveIndex() != before; }))
            << "the click on " << button->GetLabel() << " changed no page";
    };
    // The button clicked last went off with the page it showed: the case the fault lay in.
    const auto off = [](CWizardSheetDialog& sheet, int id) { return !sheet.GetButton(id)->IsEnabled(); };
    // A key that ends the sheet (its release goes to no window of the program).
    const auto last = [](RealInput& input, CWizardSheetDialog& sheet, int key) {
        return input.KeyUntil(key, wxMOD_NONE, [&] { return sheet.GetSheet().IsEnded(); });
    };

    // New > Schedule over a database to be made: Next asks to create it, the name page follows.
    Select("Mill");
    answers.ScriptAnswers({IDYES});
    {
        ModalScript script;
        script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
            Control<wxCheckBox>(*sheet, CSchedulePropPage::kUseDatabaseId)->SetValue(true);
            Control<wxTextCtrl>(*sheet, CSchedulePropPage::kDatabaseId)
                ->SetValue(wxString::FromUTF8(temp.Join("new.zsdb")));
            Control<wxTextCtrl>(*sheet, CSchedulePropPage::kScheduleId)->SetValue("S1");
            RealInput input(*sheet);
            click(input, *sheet, wizard::kNextId);
            ASSERT_TRUE(off(*sheet, wizard::kNextId));
            ASSERT_TRUE(input.Type("Night shift")) << "a key typed on the name page never arrived";
            ASSERT_TRUE(last(input, *sheet, WXK_RETURN)) << "Enter did not finish the sheet";
        });
        Command(tree_cmd::kNewSchedule);
    }
    EXPECT_EQ(answers.Texts().size(), 1u) << "the question to create the database";
    EXPECT_NE(FindNode("Night shift"), nullptr) << "the schedule has the name typed";

    // The command's first sheet: Back onto its first page, then Escape cancels the sheets.
    Select("Send part");
    {
        ModalScript script;
        script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
            RealInput input(*sheet);
            click(input, *sheet, wizard::kNextId);
            click(input, *sheet, wizard::kBackId);
            ASSERT_TRUE(off(*sheet, wizard::kBackId));
            ASSERT_TRUE(last(input, *sheet, WXK_ESCAPE)) << "Escape did not cancel the sheet";
            EXPECT_EQ(sheet->GetSheet().GetResult(), wizard::kResultCancel);
        });
        Command(tree_cmd::kProperties);
    }
    // Its second sheet: Next onto the name page, a name typed, Enter finishes.
    {
        ModalScript script;
        script.Then<CWizardSheetDialog>([](CWizardSheetDialog* sheet) {
            sheet->Press(wizard::kNextId);
            sheet->Press(wizard::kNextId);
            sheet->Press(wizard::kFinishId);
        });
        script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
            RealInput input(*sheet);
            click(input, *sheet, wizard::kNextId);
            click(input, *sheet, wizard::kNextId);
            ASSERT_TRUE(off(*sheet, wizard::kNextId));
            ASSERT_TRUE(input.Type("Send all")) << "a key typed on the name page never arrived";
            ASSERT_TRUE(last(input, *sheet, WXK_RETURN)) << "Enter did not finish the sheet";
        });
        Command(tree_cmd::kProperties);
    }
    EXPECT_EQ(command->GetName(), "Send all");
}

// Under a window manager, each sheet of a command's Properties keeps the size and place it opened
// with while Next goes through its pages to the last: pages made as they are first shown never
// stretch it.
TEST_F(CommandSheetsWindowTest, TheCommandsSheetsKeepTheirFrameFromOpeningToTheirLastPage) {
    ASSERT_NE(CreateSendCommand(), nullptr);
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    ScopedOpenbox manager;
    ASSERT_TRUE(manager.Running()) << "openbox is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(manager.FramesWindows(x)) << "the window manager framed no window";
    Select("Send part");
    WalkedSheetFrames sheets(x);
    Command(tree_cmd::kProperties);
    ASSERT_EQ(sheets.frames.size(), 2u) << "the command's sheet, then its protocols' sheet";
    for (size_t n = 0; n < sheets.frames.size(); ++n) {
        SCOPED_TRACE("sheet " + std::to_string(n + 1));
        const std::vector<wxRect>& seen = sheets.frames[n];
        ASSERT_GE(seen.size(), 2u) << "no page after the first was shown";
        ASSERT_FALSE(seen.front().IsEmpty()) << "the sheet never showed";
        for (size_t page = 1; page < seen.size(); ++page) {
            const wxRect& opened = seen.front();
            const wxRect& now = seen[page];
            EXPECT_TRUE(now == opened) << "page " << page + 1 << ": " << now.x << "," << now.y << " " << now.width
                                       << "x" << now.height << " instead of " << opened.x << "," << opened.y << " "
                                       << opened.width << "x" << opened.height;
        }
    }
}

}  // namespace
