// The node property sheets in their windows: New and Properties from the menus through the sheet,
// what the sheet shows (pages, buttons), and the pages a protocol plug-in adds.
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "cell_frame_test.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/zip_test_archive.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "expect_sheet.h"
#include "explorer/cell_pc_sheet.h"
#include "explorer/command_pages.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/icon_grid.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "foundation/command_ids.h"
#include "real_input.h"

namespace {

// Starts its tests from a document that was saved to disk and opened again, holding an empty
// building "Plant" and a status node "Status" whose memo is "old". The tests send menu commands
// and handle the sheets in callbacks, then compare the document's nodes with the tree's items.
class PropertySheetsWindowTest : public CellFrameTest {
protected:
    void SetUp() override {
        CellFrameTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can count on
        // an open document.
        ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    }

    std::string WriteFixture() {
        // The tree is built in a document of its own and reaches the window through the saved file
        // alone.
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto building = std::make_unique<CBuildingNode>();
        building->SetName("Plant");
        root.AddTail(std::move(building));
        auto status = std::make_unique<CStatusNode>();
        status->SetName("Status");
        status->SetMemoText("old");
        root.AddTail(std::move(status));
        doc.AttachNodes(&root);
        const std::string path = temp.Join("Sheets.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // The name has to belong to a node in the document, since the result of FindNode is used
    // unchecked. GetNext moves pos onward, and a null position ends the count; a node without
    // children gives 0.
    size_t ChildCount(const std::string& name) {
        CCellNodeBase* node = FindNode(name);
        size_t count = 0;
        for (NodePosition pos = node->GetHeadPosition(); pos; node->GetNext(pos))
            ++count;
        return count;
    }

    test_support::ScopedTempDir temp;
    CWxSheetRunner runner;
    // Declared after runner, so it is destroyed first and does not outlast the runner it refers
    // to.
    ScopedSheetRunner runnerScope{runner};
};

TEST_F(PropertySheetsWindowTest, NewFolderThroughItsSheetAddsTheNodeAndMarksTheDocument) {
    Select("Plant");
    // Cleared here so that a modified document at the end can be put down to this command.
    Model().SetModifiedFlag(false);
    wxString title;
    // The starting values are the opposite of what is expected below, so a callback that never ran
    // fails the checks instead of passing them.
    bool back = true, next = true, finish = false;
    // The command opens the sheet modally, and wxTEST_DIALOG hands the dialog to the callback
    // instead of waiting for a user. The callback therefore has to end the sheet itself, here by
    // pressing Finish.
    wxTEST_DIALOG(Command(tree_cmd::kNewFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      title = dialog.GetTitle();
                      back = dialog.GetButton(wizard::kBackId)->IsEnabled();
                      next = dialog.GetButton(wizard::kNextId)->IsEnabled();
                      finish = dialog.GetButton(wizard::kFinishId)->IsEnabled();
                      auto* name = Control<wxTextCtrl>(dialog, 1148);
                      // An ASSERT inside the callback returns from the callback alone; the checks
                      // after wxTEST_DIALOG still run.
                      ASSERT_NE(name, nullptr);
                      auto* icons = Control<CIconGrid>(dialog, 1075);
                      ASSERT_NE(icons, nullptr);
                      EXPECT_EQ(icons->GetItemCount(), CountTypeIcons(CELLNODE_FOLDER));
                      EXPECT_EQ(icons->GetItemText(0), "0");
                      name->SetValue("Fixtures");
                      Control<wxTextCtrl>(dialog, 1248)->SetValue("jigs and clamps");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(title, "Untitled - Properties");
    EXPECT_FALSE(back);  // a one-page sheet
    EXPECT_FALSE(next);
    EXPECT_TRUE(finish);
    CCellNodeBase* added = FindNode("Fixtures");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetParent(), FindNode("Plant"));
    EXPECT_EQ(added->GetMemoText(), "jigs and clamps");
    // The model and the tree control are checked apart: a node could be added to the document
    // without an item appearing for it.
    const wxTreeItemId item = tree->FindNodeItem(added);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree->GetItemText(item), "Fixtures");
    EXPECT_TRUE(Model().IsModified());
}

// Cancel by its button or by a real Escape key, as any dialog is left.
TEST_F(PropertySheetsWindowTest, CancelOfANewNodesSheetAddsNothing) {
    Select("Plant");
    // Both ways of leaving run against the same document, so the second pass also starts from what
    // the first left behind.
    for (const bool escape : {false, true}) {
        Model().SetModifiedFlag(false);
        bool ended = false;
        wxTEST_DIALOG(Command(tree_cmd::kNewFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
                          auto* name = Control<wxTextCtrl>(dialog, 1148);
                          name->SetValue("Dropped");
                          if (escape) {
                              // A real key goes to a window on the screen with the focus, so the
                              // sheet is shown and the name box focused first. Pressing Cancel
                              // from code needs neither.
                              dialog.Show();
                              RealInput input(dialog);
                              name->SetFocus();
                              ASSERT_TRUE(input.Key(WXK_ESCAPE));
                          } else {
                              dialog.Press(wxID_CANCEL);
                          }
                          // Read while the dialog still exists. Being ended is not enough, as
                          // Finish ends a sheet too; the result has to be the cancelled one.
                          ended = dialog.GetSheet().IsEnded() && dialog.GetSheet().GetResult() == wizard::kResultCancel;
                      }));
        EXPECT_TRUE(ended) << (escape ? "Escape" : "Cancel") << " left the sheet open";
        EXPECT_EQ(FindNode("Dropped"), nullptr);
        EXPECT_EQ(ChildCount("Plant"), 0u);
        EXPECT_FALSE(Model().IsModified());
    }
}

// Real Escape and Enter, as in any dialog, wherever the focus is: Escape cancels the sheet, Enter
// presses the default button (Next while offered, else Finish, which stands in Next's place on
// the chain page) instead of acting on a list's row; after Next the keys reach the page shown.
TEST_F(PropertySheetsWindowTest, EscapeCancelsAndEnterPressesTheDefaultButtonFromAnyControl) {
    // The engine services are declared before the command, so they are still there when the
    // command is destroyed at the end of the test.
    ScopedEngineServices engine;
    engine_test::ProtocolsFolder protocols;
    protocols.Add(engine_test::kPages.file);
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
    theGlobal.SetProtocolList(kProtocolListAdvanced);  // the test plug-in is a test object type
    CProtocolHeaderNode command;
    command.SetName("Send part");
    // The command gets exactly one protocol, which gives the chain page one row. The check after
    // the key presses relies on that count.
    command.AddTail(engine_test::MakeProtocolNode(engine_test::kPages));
    command.RebuildProtocolChain();
    // One row of the table: the page to start on, the control to click, the key, and how many
    // presses it takes to end the sheet. The "command" row needs 2, as its first Enter moves to
    // the name page and its second finishes.
    struct Case {
        const char* pages;  // "name", "chain" or "command" (then the name page)
        int control;
        int key;
        int presses;
        int result;  // how the sheet ended
    };
    for (const Case& c : {Case{"name", CCellNamePage::kIconsId, WXK_ESCAPE, 1, wizard::kResultCancel},
                          Case{"name", CCellNamePage::kIconsId, WXK_RETURN, 1, wizard::kResultFinish},
                          Case{"name", CCellNamePage::kNameId, WXK_RETURN, 1, wizard::kResultFinish},
                          Case{"chain", CCellProtocolPage::kLibraryId, WXK_ESCAPE, 1, wizard::kResultCancel},
                          Case{"chain", CCellProtocolPage::kLibraryId, WXK_RETURN, 1, wizard::kResultFinish},
                          Case{"command", CCellProtHeadPage::kRemoteRequestId, WXK_RETURN, 2, wizard::kResultFinish}}) {
        const std::string where =
            std::string(c.pages) + " page, control " + std::to_string(c.control) + ", key " + std::to_string(c.key);
        // Sheet and pages are made anew for each case, so an ended sheet or a changed chain does
        // not carry over into the next one.
        CWizardSheet sheet("Keys");
        CCellProtHeadPage head;
        head.SetCommand(&command);
        CCellProtocolPage chain;
        chain.SetCommand(&command);
        CCellNamePage name;
        name.SetNode(FindNode("Status"));
        if (c.pages == std::string("chain"))
            sheet.AddPage(&chain);
        else if (c.pages == std::string("command"))
            sheet.AddPage(&head);
        // The name page goes last in all cases, so "name" has one page while "chain" and "command"
        // have two, with the name page at index 1.
        sheet.AddPage(&name);
        // The window goes before the pages it shows, however the case ends.
        const std::unique_ptr<CWizardSheetDialog, void (*)(CWizardSheetDialog*)> dialog(
            new CWizardSheetDialog(frame, sheet), [](CWizardSheetDialog* window) {
                // Destroy on a top-level window puts off the deletion, so the pending events are
                // run here to let it happen while the sheet and its pages still exist.
                window->Destroy();
                ProcessPendingEvents();
            });
        dialog->Show();
        {
            RealInput input(*dialog);
            wxWindow* control = dialog->FindWindow(c.control);
            ASSERT_NE(control, nullptr) << where;
            // The click goes to the middle of the control, or of its first row when it is a list,
            // so that Enter would have a row to act on. A row at (0, 24) measuring 200 by 20 is
            // clicked at (100, 34).
            wxRect place(control->GetClientSize());
            if (auto* list = dynamic_cast<wxListCtrl*>(control)) {
                ASSERT_GT(list->GetItemCount(), 0) << where;
                ASSERT_TRUE(list->GetItemRect(0, place)) << where;
            }
            ASSERT_TRUE(input.Click(*control, place.GetPosition() + wxPoint(place.width / 2, place.height / 2)))
                << where;
            // The focus moves as events are handled, so it is waited for before a key is sent. A
            // control made of several windows may give the focus to a child, which counts as well.
            ASSERT_TRUE(RunEventsUntil([&] {
                wxWindow* focus = wxWindow::FindFocus();
                return focus != nullptr && (focus == control || control->IsDescendant(focus));
            })) << where;
            // Sends all presses but the last. With presses at 1 the loop does not run; with 2 it
            // runs once, and the sheet has to be open at index 1 afterwards.
            for (int press = 1; press < c.presses; ++press) {
                ASSERT_TRUE(input.Key(c.key)) << where;
                EXPECT_FALSE(sheet.IsEnded()) << where;
                EXPECT_EQ(sheet.GetActiveIndex(), press) << where << ": Next was not pressed";
            }
            ASSERT_TRUE(input.Key(c.key)) << where;
        }
        EXPECT_TRUE(sheet.IsEnded()) << where << ": the sheet is still open";
        EXPECT_EQ(sheet.GetResult(), c.result) << where;
        // The chain page exists in all cases but is added in two. If it was never initialised its
        // own chain is empty; otherwise it has to hold the one protocol still, neither removed nor
        // doubled by the key.
        EXPECT_EQ(chain.GetChain().size(), chain.IsInitialised() ? 1u : 0u) << where << ": the row was acted on";
    }
    // Takes down what RebuildProtocolChain built while the library and the engine services are
    // still in place.
    command.DestroyProtocolChain();
}

TEST_F(PropertySheetsWindowTest, PropertiesRenamesTheNodeAndItsItem) {
    Select("Status");
    Model().SetModifiedFlag(false);
    wxString description;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      // Copied out while the sheet is open, as the control goes away with the
                      // dialog. The expected "old" has been through the file, so this also covers
                      // the memo's saving and loading.
                      description = Control<wxTextCtrl>(dialog, 1248)->GetValue();
                      Control<wxTextCtrl>(dialog, 1148)->SetValue("Line status");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(description, "old");
    // Looked up by the new name, so finding it shows the rename reached the document; the item
    // text then shows that it reached the tree.
    CCellNodeBase* node = FindNode("Line status");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(tree->GetItemText(tree->FindNodeItem(node)), "Line status");
    EXPECT_TRUE(Model().IsModified());
}

TEST_F(PropertySheetsWindowTest, NewLiveFolderGoesFromItsFolderPageToItsNamePage) {
    Select("Plant");
    const std::string missing = temp.Join("incoming");
    ScopedUserInterface answers(openUi);
    // One answer is scripted because the path typed below does not exist yet, and the sheet asks
    // before creating it.
    openUi.ScriptAnswers({IDYES});  // create the missing directory
    wxString nextCaption;
    // The two callbacks are used in order, one for each sheet the command opens: the folder page
    // first, then the name page.
    wxTEST_DIALOG(Command(tree_cmd::kNewLiveFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      EXPECT_TRUE(Control<wxWindow>(dialog, 2030)->IsShown());
                      Control<wxTextCtrl>(dialog, 1217)->SetValue(wxString::FromUTF8(missing));
                      // The two extensions are written differently, one without a dot and one with
                      // it. The check on "a.txt" below covers the dotted form and the splitting at
                      // the semicolon.
                      Control<wxTextCtrl>(dialog, 1228)->SetValue("nc;.txt");
                      // Next and Finish swapped: the button labelled Next ends the sheet.
                      nextCaption = dialog.GetButton(wizard::kFinishId)->GetLabel();
                      dialog.Press(wizard::kFinishId);
                  }),
                  ExpectSheet([](CWizardSheetDialog& dialog) {
                      EXPECT_EQ(dialog.GetTitle(), "Remote Connection");
                      Control<wxTextCtrl>(dialog, 1148)->SetValue("Incoming");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(nextCaption, "&Next >");
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    auto* folder = dynamic_cast<CLiveFolderNode*>(FindNode("Incoming"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetPath(), missing);
    EXPECT_TRUE(folder->IsExtensionAccepted("a.txt"));
    EXPECT_EQ(folder->GetParent(), FindNode("Plant"));
}

// A real click on the sheet's button, the sheet shown on screen as its ShowModal would.
void ClickButton(CWizardSheetDialog& dialog, int id) {
    // The ASSERTs here return to the calling callback, which is why the helper returns void. The
    // button has to be enabled, and its middle is clicked: one of 80 by 30 at (40, 15).
    dialog.Show();
    RealInput input(dialog);
    wxButton* button = dialog.GetButton(id);
    ASSERT_TRUE(button->IsEnabled()) << button->GetLabel();
    const wxSize size = button->GetClientSize();
    ASSERT_TRUE(input.Click(*button, wxPoint(size.x / 2, size.y / 2))) << button->GetLabel();
}

TEST_F(PropertySheetsWindowTest, NewLiveFolderOffersOnlyButtonsThatAct) {
    Select("Plant");
    // Button states copied out of a dialog, to be compared after it has gone. nextPlaceCaption is
    // the label of the button with the Finish id, which reads "&Next >" on the folder page.
    struct Shown {
        bool back, next, finish;
        wxString nextPlaceCaption;
    };
    auto shown = [](CWizardSheetDialog& dialog) {
        return Shown{dialog.GetButton(wizard::kBackId)->IsEnabled(), dialog.GetButton(wizard::kNextId)->IsEnabled(),
                     dialog.GetButton(wizard::kFinishId)->IsEnabled(), dialog.GetButton(wizard::kFinishId)->GetLabel()};
    };
    std::vector<Shown> folderPages, namePages;
    // Serves both visits to the folder page. The path it types is the test's own folder, which
    // exists already, so there is no directory to create.
    auto folderPage = [&](CWizardSheetDialog& dialog) {
        folderPages.push_back(shown(dialog));
        Control<wxTextCtrl>(dialog, 1217)->SetValue(wxString::FromUTF8(temp.Path()));
        ClickButton(dialog, wizard::kFinishId);  // captioned Next
    };
    // Four sheets come in turn: folder page, name page left by Back, folder page again, name page
    // finished. A Back that did not return to the folder page would put the third callback on the
    // wrong sheet.
    wxTEST_DIALOG(Command(tree_cmd::kNewLiveFolder), ExpectSheet(folderPage),
                  ExpectSheet([&](CWizardSheetDialog& dialog) {
                      namePages.push_back(shown(dialog));
                      ClickButton(dialog, wizard::kBackId);
                  }),
                  ExpectSheet(folderPage), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      namePages.push_back(shown(dialog));
                      Control<wxTextCtrl>(dialog, 1148)->SetValue("Incoming");
                      ClickButton(dialog, wizard::kFinishId);
                  }));
    // The counts are asserted before the entries are read, since indexing a vector that came out
    // too short would be undefined.
    ASSERT_EQ(folderPages.size(), 2u);
    for (const Shown& page : folderPages) {
        EXPECT_FALSE(page.back) << "first page of the sequence";
        EXPECT_FALSE(page.next) << "captioned Finish, with no page after it";
        EXPECT_TRUE(page.finish);
        EXPECT_EQ(page.nextPlaceCaption, "&Next >");
    }
    ASSERT_EQ(namePages.size(), 2u);
    EXPECT_TRUE(namePages[0].back) << "Back returns to the folder page";
    EXPECT_FALSE(namePages[0].next);
    EXPECT_TRUE(namePages[0].finish);
    ASSERT_NE(FindNode("Incoming"), nullptr);
    EXPECT_EQ(FindNode("Incoming")->GetParent(), FindNode("Plant"));
}

// A zip archive is read here, with no machine to reach: New > Zip Folder finishes with an empty
// protocol chain, the folder is added without a connection, and Back on its name page leads back
// to the chain page.
TEST_F(PropertySheetsWindowTest, NewZipFolderFinishesWithAnEmptyChain) {
    Select("Plant");
    const std::string zip = temp.Join("parts.zip");
    celltree_test::WriteZip(zip, {{"O7.NC", "G0 Z7\n"}});
    // No answers are scripted, as no question is expected; the texts of message boxes are checked
    // below and have to be an empty list.
    ScopedUserInterface answers(openUi);
    int chainPages = 0;
    // Starts at -1 so that a row count never read differs from the expected 0.
    int chainRows = -1;
    auto chainPage = [&](CWizardSheetDialog& dialog) {
        ++chainPages;
        EXPECT_EQ(dialog.GetTitle(), "Remote Connection");
        auto* chain = Control<wxListCtrl>(dialog, CCellProtocolPage::kChainId);
        ASSERT_NE(chain, nullptr);
        chainRows = chain->GetItemCount();
        dialog.Press(wizard::kFinishId);
    };
    // Five sheets in turn: the archive's path, the chain page, the name page left by Back, the
    // chain page again and the name page finished. That makes chainPages 2.
    wxTEST_DIALOG(Command(tree_cmd::kNewZipFolder), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      Control<wxTextCtrl>(dialog, 1217)->SetValue(wxString::FromUTF8(zip));
                      dialog.Press(wizard::kFinishId);  // captioned Next
                  }),
                  ExpectSheet(chainPage),
                  ExpectSheet([](CWizardSheetDialog& dialog) { dialog.Press(wizard::kBackId); }),
                  ExpectSheet(chainPage), ExpectSheet([](CWizardSheetDialog& dialog) {
                      Control<wxTextCtrl>(dialog, 1148)->SetValue("Parts");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(openUi.Texts(), std::vector<std::string>{}) << "no box refuses the empty chain";
    EXPECT_EQ(chainPages, 2);
    EXPECT_EQ(chainRows, 0);
    auto* folder = dynamic_cast<CZipFolderNode*>(FindNode("Parts"));
    ASSERT_NE(folder, nullptr);
    // With an empty chain the new folder has no private command, which is how it shows that no
    // connection was set up.
    EXPECT_EQ(folder->GetPrivateCommand(), nullptr);
    EXPECT_EQ(folder->GetParent(), FindNode("Plant"));
    const wxTreeItemId item = tree->FindNodeItem(folder);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree->GetItemText(item), "Parts");
}

TEST_F(PropertySheetsWindowTest, KindsWithoutTheirPagesAreDisabled) {
    // Without the protocol chain page neither commands nor zip folders have a whole sheet.
    const CNodePageRegistry saved = GetNodePageRegistry();
    // Puts the registry back however the test is left, including by a failed ASSERT, since the
    // registry outlives the test. It holds a reference to saved, which is declared before it and
    // so destroyed after it.
    struct Restore {
        const CNodePageRegistry& pages;
        ~Restore() { GetNodePageRegistry() = pages; }
    } restore{saved};
    GetNodePageRegistry().Unregister(NodePageKind::ProtocolChain);
    Select("Plant");
    wxMenu menu;
    for (uint32_t id : {tree_cmd::kNewCommand, tree_cmd::kNewZipFolder, tree_cmd::kNewFolder})
        menu.Append(ToWxId(id), "New");
    // Asks the frame for the state of the items as opening the menu would, without showing the
    // menu.
    menu.UpdateUI(ActiveCellFrame());
    for (uint32_t id : {tree_cmd::kNewCommand, tree_cmd::kNewZipFolder})
        EXPECT_FALSE(menu.IsEnabled(ToWxId(id))) << id;
    // The plain folder does without the chain page, so it shows that the command and the zip
    // folder are disabled for the missing page and not because of the selection.
    EXPECT_TRUE(menu.IsEnabled(ToWxId(tree_cmd::kNewFolder)));
    // A disabled command reached anyway opens nothing.
    const size_t before = ChildCount("Plant");
    Command(tree_cmd::kNewCommand);
    EXPECT_EQ(ChildCount("Plant"), before);
}

TEST_F(PropertySheetsWindowTest, AProtocolSheetShowsThePagesItsPluginAdds) {
    ScopedEngineServices engine;
    engine_test::ProtocolsFolder protocols;
    protocols.Add(engine_test::kPages.file);
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
    CProtocolHeaderNode command;
    command.SetName("Send part");
    command.AddTail(engine_test::MakeProtocolNode(engine_test::kPages));
    // The node was handed to the command when it was added, so it is fetched back from there, cast
    // to the type AddProtocolPages takes.
    auto* protocol = dynamic_cast<CProtocolNode*>(command.GetAt(command.GetHeadPosition()));
    ASSERT_NE(protocol, nullptr);
    command.RebuildProtocolChain();

    CCellPCSheet sheet("Send part - Test Pages Properties");
    // The plug-in's pages come in through the callback, which gets the sheet as its context. The
    // count of 1 is checked before the name page is added, so it covers the plug-in's pages alone.
    command.AddProtocolPages(protocol, &AddPropertyPageCallback, &sheet);
    ASSERT_EQ(sheet.GetPageCount(), 1u);
    CCellNamePage name;
    name.SetNode(protocol);
    name.SetReadOnly(true);
    sheet.AddPage(&name);
    {
        CWizardSheetDialog dialog(frame, sheet);
        dialog.Show();
        ProcessPendingEvents();
        wxWindow* page = dialog.GetPageWindow(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetName(), "TestPluginPage");
        EXPECT_TRUE(page->IsShownOnScreen());
        // Looks for the label among the page's direct children. Together with the window's name it
        // shows that the plug-in's own content is on display, not just an empty page.
        bool labelled = false;
        for (wxWindow* child : page->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                labelled = labelled || label->GetLabel() == "Test plug-in page";
        EXPECT_TRUE(labelled);

        // Goes from the plug-in's page at index 0 to the name page at index 1, the last one, so
        // Back is enabled and Next is not.
        dialog.Press(wizard::kNextId);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_TRUE(dialog.GetButton(wizard::kBackId)->IsEnabled());
        EXPECT_FALSE(dialog.GetButton(wizard::kNextId)->IsEnabled());
        auto* box = Control<wxTextCtrl>(dialog, 1148);
        ASSERT_NE(box, nullptr);
        // The read-only setting made on the page has to reach the text box, which still shows the
        // protocol's name.
        EXPECT_FALSE(box->IsEditable());
        EXPECT_EQ(box->GetValue(), "Test Pages");
        dialog.Press(wxID_CANCEL);
        EXPECT_TRUE(sheet.IsEnded());
        dialog.Destroy();
    }
    // The chain is taken down after the dialog's block has ended, and before the command and the
    // library go out of scope.
    command.DestroyProtocolChain();
}

}  // namespace
