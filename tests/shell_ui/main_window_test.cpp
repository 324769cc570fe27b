/*
 * Drives a live main window through menu commands, toolbar flags, scripted dialogs and synthetic
 * input, then checks what documents, menus, panes and stored state hold. The window tests take the
 * frame, the document manager, a scratch folder and a quiet user interface from the shared
 * fixture, and open a copy of the sample or create empty documents. A modal dialog blocks the call
 * that shows it, so its answers are put in place first, by a dialog hook, a script, a timer or a
 * scoped replacement interface. Where an effect arrives through the event queue, events are pumped
 * before the state is read.
 */
#include <unistd.h>
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>

#include "celltree/cell_doc.h"
#include "celltree/node_images.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/wx_file_dialog.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "modal_script.h"
#include "shell/selection_menus.h"
#include "support/recording_file_dialogs.h"
#include "x_test_connection.h"

namespace {

class MainWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Runs after the base set-up and before the test body, so the engine's node classes are
        // registered by the time a test loads a document.
        RegisterEngineNodeClasses();
    }
};

TEST_F(MainWindowTest, TheSampleOpensInAChildFrameShowingItsTree) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    // The loading text is expected to stay in pane 0 after the open returns; the pane-zero test
    // below gets "Ready" there only after a status bar refresh.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Loading Workshop.zxp...");
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    std::vector<std::string> labels;
    // Expanding comes before collecting, so nested nodes are in the list even if a branch is
    // filled only when it opens.
    child->GetTreePane()->DoCommand(tree_cmd::kExpandAll);
    CollectTreeLabels(*child->GetTreePane(), child->GetTreePane()->GetRootItem(), labels);
    // Each label may stand anywhere in the tree: order and additional nodes do not matter, so the
    // sample can grow without breaking this check.
    for (const char* expected : {"Turning", "Lathe 1", "Send program", "Milling", "Mill 5-axis", "NC programs"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
    // The cell document brings its own menu (128) with the New and Command pop-ups.
    ASSERT_NE(child->GetMenuBar(), nullptr);
    EXPECT_NE(child->GetNewPopup(), nullptr);
    EXPECT_NE(child->GetCommandPopup(), nullptr);
    // Opening and expanding must leave the document unmodified, or closing a document that was
    // merely looked at would ask to save.
    EXPECT_FALSE(document->IsModified());
}

TEST_F(MainWindowTest, TheNewPopupOffersWhatTheSelectedNodeAccepts) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    CCellTreeView* tree = child->GetTreePane();
    tree->DoCommand(tree_cmd::kExpandAll);

    // Selects through the tree control, not the model, so the path from the selection event to the
    // model and the pop-ups is exercised too. The search is depth first and takes the first item
    // with exactly this label; the root's own label is not compared.
    auto select = [&](const std::string& label) {
        wxTreeItemId found;
        // A std::function because the walk calls itself, which a lambda held in auto cannot do by
        // name. The shared found id also ends the loops of the outer levels once an inner one has
        // a match.
        std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& item) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk() && !found.IsOk();
                 c = tree->GetNextChild(item, cookie)) {
                if (tree->GetItemText(c) == wxString::FromUTF8(label))
                    found = c;
                else
                    walk(c);
            }
        };
        walk(tree->GetRootItem());
        // A failed ASSERT leaves only this lambda, not the test; the checks on the model's
        // selected node after the first call catch a selection that did not happen.
        ASSERT_TRUE(found.IsOk()) << label;
        tree->SelectItem(found);
        // Lets queued selection handling finish before the pop-ups are read.
        ProcessPendingEvents();
    };
    auto popupIds = [](wxMenu* popup) {
        std::vector<int> ids;
        CollectMenuIds(*popup, ids);
        return ids;
    };
    // Builds the expected ids from the model's current selection, so it must be called after
    // select. Separators are dropped because the comparison is between command ids in menu order.
    auto expectedIds = [&](CCellDoc& model) {
        std::vector<int> ids;
        const std::optional<std::vector<MenuItemDef>> menu = CreateSelectionNewMenu(model);
        EXPECT_TRUE(menu.has_value());
        // A missing menu is already recorded as a failure above; the empty list lets the
        // comparison go on without reading an empty optional.
        const std::vector<MenuItemDef> items = menu.value_or(std::vector<MenuItemDef>{});
        for (const MenuItemDef& item : items)
            if (!item.IsSeparator())
                ids.push_back(static_cast<int>(item.commandId));
        return ids;
    };

    select("Lathe 1");
    // Held by reference, so after the second select the same variable gives the expected ids for
    // the cell.
    CCellDoc& model = document->GetModel();
    ASSERT_NE(model.GetSelectedNode(), nullptr);
    EXPECT_EQ(model.GetSelectedNode()->GetName(), "Lathe 1");
    const std::vector<int> forMachine = popupIds(child->GetNewPopup());
    EXPECT_EQ(forMachine, expectedIds(model));
    EXPECT_FALSE(Contains(forMachine, static_cast<int>(kNewMenuPlaceholder)));
    // The Command pop-up lists the machine's commands first.
    EXPECT_EQ(child->GetCommandPopup()->FindItemByPosition(0)->GetItemLabelText(), "Send program");

    select("Turning");
    const std::vector<int> forCell = popupIds(child->GetNewPopup());
    EXPECT_EQ(forCell, expectedIds(model));
    // Without this, both comparisons could pass for a menu that is the same whatever node is
    // selected.
    EXPECT_NE(forCell, forMachine);
}

TEST_F(MainWindowTest, ClosingAModifiedDocumentAsksToSave) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    document->Modify(true);
    // The start value is the opposite of what Cancel must give, and Cancel's false is in turn the
    // opposite of what No must give, so each result has to come from its own Close call.
    bool closed = true;
    // Cancel keeps the document open and modified.
    wxTEST_DIALOG(closed = document->Close(), wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(manager->GetDocumentsVector().size(), 1u);
    // No closes without saving.
    wxTEST_DIALOG(closed = document->Close(), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(closed);
}

// Answers the save questions in turn; while a question is shown, a document may be closed as a
// request from another program would close it.
class ClosingWhileAsked : public IUserInterface {
public:
    struct Step {
        int answer;
        wxDocument* closed;  // closed while this question is shown (null: none)
    };
    ClosingWhileAsked(wxDocManager& manager, std::vector<Step> steps) : m_Manager(manager), m_Steps(std::move(steps)) {}
    // Records the text before anything else, so questions beyond the script are seen in the list
    // as well; those get IDCANCEL. The closing happens inside this call, while the code that asked
    // is still waiting for its answer.
    int ShowMessageBox(const MessageBoxRequest& request) override {
        questions.push_back(request.text);
        if (m_Next >= m_Steps.size())
            return IDCANCEL;
        // The step is copied and the index moved on before the close, so a question raised from
        // within the close would take the next step and not repeat this one.
        const Step step = m_Steps[m_Next++];
        if (step.closed != nullptr) {
            // Clearing the flag first keeps the close from asking its own save question through
            // this same object. The document is deleted by the close, so its pointer must not be
            // used afterwards.
            step.closed->Modify(false);
            m_Manager.CloseDocument(step.closed, true);
        }
        return step.answer;
    }
    std::vector<std::string> questions;

private:
    wxDocManager& m_Manager;
    std::vector<Step> m_Steps;
    size_t m_Next = 0;
};

// The exit's questions are modal: a document closed while one is shown is passed over and never
// touched afterwards, whether it was still to be asked about, had been answered No, or was the
// one being asked about.
TEST_F(MainWindowTest, ADocumentClosedWhileTheExitAsksIsNotTouchedAfterwards) {
    // Numbers index the documents A, B and C as 0, 1 and 2. In the first case A's question closes
    // B, so the second answer goes to C and the questions are {0, 2}. In the last, B closes during
    // its own question and the Yes that follows must not save it; C is still asked.
    const struct {
        std::vector<int> answers;
        int askedWhenClosed;  // the question shown when it closes
        int closed;           // which document closes
        std::vector<int> asked;
        const char* why;
    } cases[] = {
        {{IDNO, IDNO}, 0, 1, {0, 2}, "one still to be asked about"},
        {{IDNO, IDNO, IDNO}, 1, 0, {0, 1, 2}, "one answered No before"},
        {{IDNO, IDYES, IDNO}, 1, 1, {0, 1, 2}, "the one asked about, answered Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> paths;
        std::vector<wxDocument*> documents;
        {
            // The quiet interface covers only the opening; the block ends before the scripted one
            // takes over.
            ScopedUserInterface quiet(openUi);
            for (const char* name : {"A.zxp", "B.zxp", "C.zxp"}) {
                paths.push_back(folder.Join(name));
                // Each case copies to the same three names, so the files left by the case before
                // must be overwritten.
                std::filesystem::copy_file(VEXA_SAMPLE_DOCUMENT, paths.back(),
                                           std::filesystem::copy_options::overwrite_existing);
                documents.push_back(manager->CreateDocument(wxString::FromUTF8(paths.back()), wxDOC_SILENT));
                ASSERT_NE(documents.back(), nullptr);
                // Only a modified document is asked about, so all three are marked.
                documents.back()->Modify(true);
            }
        }
        std::vector<ClosingWhileAsked::Step> steps;
        // Only the step shown at askedWhenClosed carries a document. For the first case the steps
        // are IDNO closing B, then IDNO closing nothing.
        for (size_t i = 0; i < c.answers.size(); ++i)
            steps.push_back({c.answers[i], static_cast<int>(i) == c.askedWhenClosed
                                               ? documents[static_cast<size_t>(c.closed)]
                                               : nullptr});
        ClosingWhileAsked boxes(*manager, steps);
        {
            ScopedUserInterface scope(boxes);
            EXPECT_TRUE(manager->SaveAllModified());
        }
        std::vector<std::string> expected;
        for (const int asked : c.asked)
            expected.push_back("Save changes to " + paths[static_cast<size_t>(asked)] + "?");
        EXPECT_EQ(boxes.questions, expected);
        const wxDocVector open = manager->GetDocumentsVector();
        // One of the three was closed during the questions, so two remain whichever case ran.
        EXPECT_EQ(open.size(), 2u);
        for (wxDocument* document : open)
            EXPECT_FALSE(document->IsModified()) << "every question was answered";
        // Cleared again even though the check above expects it, so a failed case cannot raise save
        // questions in the close below and disturb the next case.
        for (wxDocument* document : open)
            document->Modify(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
    }
}

// A new document of every type, made modified, asks the same question under the same title
// when it closes; Cancel keeps it open.
TEST_F(MainWindowTest, EveryDocumentTypeAsksToSaveInOneWordingUnderOneTitle) {
    // With these two types added, New has several to choose from and shows the list that the
    // script answers.
    manager->CreateShopTemplate();
    manager->CreateJobTemplate();
    for (const char* type : {"DOV Ezovezed Files (*.zxp)", "Velox Files (*.zsf)", "Job Files (*.zjb)"}) {
        SCOPED_TRACE(type);
        // Counted afresh in each pass, because Cancel leaves the earlier passes' documents open.
        const size_t count = manager->GetDocumentsVector().size();
        {
            ModalScript script;
            // The script must exist before the command is sent: the list is modal and runs inside
            // ProcessWindowEvent.
            script.Then<wxSingleChoiceDialog>(
                [type](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, type); });
            wxCommandEvent newCommand(wxEVT_MENU, ToWxId(57600));
            newCommand.SetEventObject(frame);
            frame->ProcessWindowEvent(newCommand);
        }
        ProcessPendingEvents();
        ASSERT_EQ(manager->GetDocumentsVector().size(), count + 1);
        wxDocument* document = manager->GetDocumentsVector().back();
        document->Modify(true);
        wxString question;
        wxString title;
        bool closed = true;
        // Message and title are copied out while the box exists; the returned id is then the
        // answer that Close receives.
        wxTEST_DIALOG(closed = document->Close(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                          question = box->GetMessage();
                          title = box->GetTitle();
                          return wxID_CANCEL;
                      }));
        EXPECT_FALSE(closed);
        EXPECT_EQ(question, "Save changes to " + document->GetUserReadableName() + "?");
        EXPECT_EQ(title, wxString::FromUTF8(LoadResourceString(125)));
    }
}

// File > New on a bare display: the arrow keys move in the list of types, and Return takes the one
// chosen.
TEST_F(MainWindowTest, TheTemplatesListTakesTheArrowKeys) {
    manager->CreateShopTemplate();
    manager->CreateJobTemplate();
    // Keys go through the display and not straight to the list, so focus and the toolkit's own key
    // handling are part of the test.
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    frame->Raise();
    ProcessPendingEvents();
    wxArrayString offered;
    bool pressed = false;
    int ticks = 0;
    wxTimer keys;
    // ProcessWindowEvent does not return while the list is up, so the keys are sent from this
    // timer, which fires in the dialog's own event loop.
    keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxSingleChoiceDialog*>(window);
            if (dialog == nullptr || !dialog->IsModal() || !dialog->IsShownOnScreen())
                continue;
            wxListBox* types = nullptr;
            for (wxWindow* child : dialog->GetChildren())
                if (auto* list = dynamic_cast<wxListBox*>(child))
                    types = list;
            // The list takes the focus once the dialog's loop runs, and the toolkit moves keys only
            // in the window that has the display's focus: the keys wait for both, as a user would (a
            // while, then they go anyway and the check below says where they went).
            const bool ready = types != nullptr && wxWindow::FindFocus() == types && dialog->IsActive();
            // Ticks count only while the dialog is up but not ready. At 100 ms each, the hundredth
            // sends the keys anyway, after about ten seconds, so the test fails on its checks and
            // does not hang here.
            if (!ready && ++ticks < 100)
                return;
            // Stopped before the keys are sent, so a later tick cannot press them a second time.
            keys.Stop();
            if (types != nullptr)
                offered = types->GetStrings();
            // The pointer is put on the dialog, midway across and 8 pixels below its top edge,
            // before the keys: where input follows the pointer, they would otherwise go to another
            // window.
            x.MoveTo(dialog->GetScreenRect().GetPosition() + wxPoint(dialog->GetSize().x / 2, 8));
            x.PressKey(0xff54);  // Down
            x.PressKey(0xff0d);  // Return
            pressed = true;
            return;
        }
    });
    keys.Start(100);
    const size_t before = manager->GetDocumentsVector().size();
    wxCommandEvent newCommand(wxEVT_MENU, ToWxId(57600));
    newCommand.SetEventObject(frame);
    frame->ProcessWindowEvent(newCommand);
    // Covers the case where no dialog came up and the handler never stopped the timer itself.
    keys.Stop();
    ProcessPendingEvents();
    ASSERT_TRUE(pressed);
    ASSERT_GE(offered.size(), 2u);
    ASSERT_EQ(manager->GetDocumentsVector().size(), before + 1) << "Return made no document";
    wxDocTemplate* made = manager->GetDocumentsVector().back()->GetDocumentTemplate();
    ASSERT_NE(made, nullptr);
    // The list starts on its first entry, so one Down must give the second. Had Down been lost,
    // Return would have made the first type, whose entry names another extension.
    EXPECT_NE(offered[1].Find("*." + made->GetDefaultExtension()), wxNOT_FOUND)
        << "made a " << made->GetDefaultExtension() << " document; the second type is " << offered[1];
}

// A document opened by a name relative to the current folder is known by its full path: in the
// recent files, its file name and the save question.
TEST_F(MainWindowTest, ADocumentOpenedByARelativeNameIsKnownByItsFullPath) {
    const std::string full = SampleCopy();
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the checks on the document, which may end the test early.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // Hides the fixture's member of the same name for the rest of this test.
    std::string folder;
    GetFolderFromPath(full, folder, false);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    wxDocument* document = nullptr;
    {
        ScopedUserInterface quiet(openUi);
        document = manager->CreateDocument("Workshop.zxp", wxDOC_SILENT);
    }
    ASSERT_EQ(::chdir(previous), 0);
    ProcessPendingEvents();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(full));
    ASSERT_GE(manager->GetHistoryFilesCount(), 1u);
    // Entry 0 is the most recently opened file.
    EXPECT_EQ(manager->GetHistoryFile(0), wxString::FromUTF8(full));
    document->Modify(true);
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    // Cancel makes Close return false, so the document is still there for its flag to be cleared
    // below.
    answers.ScriptAnswers({IDCANCEL});
    EXPECT_FALSE(document->Close());
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{"Save changes to " + full + "?"});
    document->Modify(false);
}

TEST_F(MainWindowTest, SavingANewDocumentAsksWhereWithACellFileFilter) {
    // A new document has no file yet, so the plain Save command has to ask for a name. The cast
    // gives null if the manager made another type.
    auto* document = dynamic_cast<CCellDocument*>(manager->CreateDocument(wxString(), wxDOC_NEW));
    ASSERT_NE(document, nullptr);
    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory scope(dialogs);
    wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    ActiveCellFrame()->ProcessWindowEvent(save);
    ProcessPendingEvents();
    // Asserted, because the recorded request means something only if a dialog was asked for.
    ASSERT_EQ(dialogs.shown, 1);
    EXPECT_EQ(dialogs.seen.title, "Save As");
    EXPECT_FALSE(dialogs.seen.options.open);
    EXPECT_EQ(dialogs.seen.filter, std::vector<std::string>{"zxp"});
}

TEST_F(MainWindowTest, SavingANewDocumentProposesTheNameItsTabShows) {
    auto* document = dynamic_cast<CCellDocument*>(manager->CreateDocument(wxString(), wxDOC_NEW));
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->GetTitle().empty());
    // The factory for the real dialogs, unlike the recording one above, so the name and filter are
    // read from the wxFileDialog itself.
    CWxFileDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    wxString proposed;
    wxString wildcard;
    wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    // The dialog the user sees: its name box and its filter.
    wxTEST_DIALOG(ActiveCellFrame()->ProcessWindowEvent(save), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      proposed = dialog->GetFilename();
                      wildcard = dialog->GetWildcard();
                      return wxID_CANCEL;
                  }));
    ProcessPendingEvents();
    EXPECT_EQ(proposed, document->GetTitle() + ".zxp");
    // Each letter is matched in both cases, so a file named PLANT.ZXP is listed as well.
    EXPECT_TRUE(wildcard.Contains("*.[zZ][xX][pP]")) << wildcard;
}

// Save As with "plant" typed where plant.zxp exists: the question names plant.zxp, No leaves it
// as it was and shows the dialog again on that name.
TEST_F(MainWindowTest, SaveAsAsksBeforeReplacingTheFileTheSaveWritesAndNoKeepsIt) {
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    const std::string existing = folder.Join("plant.zxp");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // dialog opens.
    std::ofstream(existing) << "kept";
    CWxFileDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    wxString question;
    wxString proposedAgain;
    wxString folderAgain;
    wxCommandEvent saveAs(wxEVT_MENU, wxID_SAVEAS);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    // The three answers are used in order: the name typed without its extension, No to the
    // question, then Cancel on the dialog that comes back. That last one ends the loop which No
    // would otherwise repeat.
    wxTEST_DIALOG(ActiveCellFrame()->ProcessWindowEvent(saveAs), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      dialog->SetPath(wxString::FromUTF8(folder.Join("plant")));
                      return wxID_OK;
                  }),
                  Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      question = box->GetMessage();
                      return wxID_NO;
                  }),
                  Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      proposedAgain = dialog->GetFilename();
                      folderAgain = dialog->GetDirectory();
                      return wxID_CANCEL;
                  }));
    ProcessPendingEvents();
    EXPECT_EQ(question, "plant.zxp\nThis file already exists, do you want to overwrite it?");
    EXPECT_EQ(proposedAgain, "plant.zxp");
    EXPECT_EQ(folderAgain, wxString::FromUTF8(folder.Path()));
    std::ifstream in(existing);
    // Both the file's bytes and the document's own name must be as before: a refused replacement
    // neither writes nor renames.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_NE(document->GetFilename(), wxString::FromUTF8(existing));
}

// The pointer on a menu item, then on a toolbar button: pane 0 keeps "Ready" (no item carries a
// prompt of its own to show there).
TEST_F(MainWindowTest, PaneZeroKeepsReadyWhileTheUserPointsAtMenuItemsAndButtons) {
    frame->RefreshStatusBar();  // the timer's first pass: start-up is through
    ASSERT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);
    wxMenuItem* open = file->FindItem(ToWxId(57601));  // enabled with no document open
    ASSERT_NE(open, nullptr);
    int highlights = 0;
    // Counts only highlights of the chosen item, and skips the event so the handlers that might
    // change the pane still run.
    frame->Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& event) {
        highlights += event.GetMenuId() == open->GetId();
        event.Skip();
    });
    frame->Raise();
    ProcessPendingEvents();
    wxUIActionSimulator input;
    // Waits until the widget has a place on the screen; wxDefaultPosition stands for none yet and
    // is returned if the wait runs out.
    const auto centre = [](GtkWidget* widget) {
        wxPoint at = wxDefaultPosition;
        RunEventsUntil([&] { return (at = gtk_geometry::ScreenCentre(widget)) != wxDefaultPosition; });
        return at;
    };
    const wxPoint fileTitle = centre(file->m_owner);
    ASSERT_NE(fileTitle, wxDefaultPosition);
    input.MouseMove(fileTitle);
    input.MouseClick();
    ASSERT_TRUE(RunEventsUntil([&] { return gtk_geometry::IsMapped(file->m_menu); }));
    const wxPoint item = centre(open->GetMenuItem());
    ASSERT_NE(item, wxDefaultPosition);
    input.MouseMove(item);
    // Proves that the pointer reached the item; without it, "Ready" would also pass when nothing
    // was highlighted.
    ASSERT_TRUE(RunEventsUntil([&] { return highlights > 0; }));
    ProcessPendingEvents();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
    // The menu has to be gone before the pointer moves to the toolbar, as an open menu holds the
    // pointer.
    input.Char(WXK_ESCAPE);
    EXPECT_TRUE(RunEventsUntil([&] { return !gtk_geometry::IsMapped(file->m_menu); }));

    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    int entered = 0;
    toolbar->Bind(wxEVT_TOOL_ENTER, [&](wxCommandEvent& event) {
        // For this event the selection is the id of the tool entered, so leaving a tool or
        // entering another does not count.
        entered += event.GetSelection() == ToWxId(57600);
        event.Skip();
    });
    const wxPoint button = gtk_geometry::ToolScreenCentre(*toolbar, ToWxId(57600));
    ASSERT_NE(button, wxDefaultPosition);
    input.MouseMove(button);
    ASSERT_TRUE(RunEventsUntil([&] { return entered > 0; }));
    ProcessPendingEvents();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
}

TEST_F(MainWindowTest, ToolbarGroupsShowTheirButtonsAndNoGroupHidesTheToolbar) {
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_NE(toolbar->FindById(ToWxId(57600)), nullptr);
    EXPECT_EQ(toolbar->FindById(ToWxId(32971)), nullptr);
    EXPECT_EQ(toolbar->FindById(ToWxId(30001)), nullptr);

    // A reference to the frame's own flags: a change shows only after ApplyToolbarLayout, which
    // rebuilds the buttons from them.
    ToolbarGroups& groups = frame->ToolbarGroupFlags();
    groups.main = 0;
    frame->ApplyToolbarLayout();
    EXPECT_FALSE(toolbar->IsShown());

    groups.schedule = 1;
    frame->ApplyToolbarLayout();
    EXPECT_TRUE(toolbar->IsShown());
    for (int id : {32971, 32927, 32925, 32883})
        EXPECT_NE(toolbar->FindById(ToWxId(static_cast<uint32_t>(id))), nullptr) << id;
    EXPECT_EQ(toolbar->FindById(ToWxId(57600)), nullptr);

    // Large icons: the toolbar's images grow to the large size of the table.
    const int small = frame->GetToolbarIconSize();
    frame->SetLargeToolbarIcons(1);
    // The expected size comes from the same selection the desktop's menu height and scale lead to,
    // so the test does not depend on one display; the next check makes sure it is really larger.
    EXPECT_EQ(frame->GetToolbarIconSize(), SelectToolbarIconSizes(GetDesktopMenuHeight(), GetDesktopScale()).large);
    EXPECT_GT(frame->GetToolbarIconSize(), small);
}

TEST_F(MainWindowTest, DefaultToolbarLayoutPutsTheToolbarBackAsTheMenuShowsIt) {
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    // The main group off from its menu item: its buttons go.
    wxCommandEvent mainGroup(wxEVT_MENU, ToWxId(32987));
    // The menu command changes the flag and the buttons in one go, with no separate layout call
    // from here.
    frame->ProcessWindowEvent(mainGroup);
    EXPECT_EQ(toolbar->FindById(ToWxId(57600)), nullptr);
    EXPECT_EQ(frame->GetToolbarGroups().main, 0);
    // Default Toolbar Layout: the groups and the buttons both come back.
    wxCommandEvent layout(wxEVT_MENU, ToWxId(33013));
    frame->ProcessWindowEvent(layout);
    EXPECT_EQ(frame->GetToolbarGroups().main, 1);
    EXPECT_NE(toolbar->FindById(ToWxId(57600)), nullptr);
    EXPECT_TRUE(toolbar->IsShown());
}

TEST_F(MainWindowTest, OptionCommandsToggleTheSettingsWithCheckMarks) {
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // The setting may start either way, so the test checks for the opposite: 0 becomes 1, and a
    // nonzero value becomes 0.
    const int before = theGlobal.GetSlowStartup();
    wxCommandEvent toggle(wxEVT_MENU, ToWxId(32972));
    frame->GetEventHandler()->ProcessEvent(toggle);
    EXPECT_EQ(theGlobal.GetSlowStartup(), before ? 0 : 1);
    // Check marks follow the setting only through the update-UI pass, so it is run before the item
    // is read.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuItem* item = bar->FindItem(ToWxId(32972));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->IsChecked(), theGlobal.GetSlowStartup() != 0);

    wxCommandEvent layout(wxEVT_MENU, ToWxId(32946));
    frame->GetEventHandler()->ProcessEvent(layout);
    // The command changes the global setting; the frame opened next is what shows that new windows
    // take it up.
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 3);
    // A cell document opened now uses layout three.
    ASSERT_NE(OpenSample(), nullptr);
    ASSERT_NE(ActiveCellFrame(), nullptr);
    EXPECT_EQ(ActiveCellFrame()->GetLayout(), 3);
}

TEST_F(MainWindowTest, ARefusedCloseStillWritesTheToolbarState) {
    bool asked = false;
    // Returning false refuses the close. Close(false) allows that refusal, where a forced close
    // would not.
    frame->SetCloseQuery([&] {
        asked = true;
        return false;
    });
    frame->ToolbarGroupFlags().schedule = 1;
    EXPECT_FALSE(frame->Close(false));
    EXPECT_TRUE(asked);
    // Read back from storage, so the flag set above must have been written although the window
    // stayed open.
    EXPECT_EQ(LoadToolbarState().schedule, 1);
    // The query captures a local by reference and refuses every close, so it must be gone before
    // the test ends and the frame is closed.
    frame->SetCloseQuery(nullptr);
}

}  // namespace

namespace {

TEST(DocManager, LoadingShowsTheFilePartOfThePath) {
    EXPECT_EQ(CDNCDocManager::LoadingFileName("/srv/cells/shop.zxp"), "shop.zxp");
    EXPECT_EQ(CDNCDocManager::LoadingFileName("C:\\cells\\shop.zxp"), "shop.zxp");
    // With both kinds of separator the last one counts, whichever it is; a name with none comes
    // back whole.
    EXPECT_EQ(CDNCDocManager::LoadingFileName("a/b\\c.zxp"), "c.zxp");
    EXPECT_EQ(CDNCDocManager::LoadingFileName("shop.zxp"), "shop.zxp");
}

// File > Save All is greyed while no document is open: there is nothing it could save.
TEST_F(MainWindowTest, SaveAllIsGreyedWithNoDocumentOpen) {
    auto saveAllShown = [&] {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(ToWxId(kCmdFileSaveAll));
        if (item == nullptr)
            return false;
        // Runs the update handlers for the item's menu now, as opening it would, so IsEnabled
        // gives the current state.
        item->GetMenu()->UpdateUI();
        return item->IsEnabled();
    };
    // The helper also gives false for a missing item, so its presence is checked first to make
    // false mean greyed.
    ASSERT_NE(frame->GetMenuBar()->FindItem(ToWxId(kCmdFileSaveAll)), nullptr);
    EXPECT_FALSE(saveAllShown());
    ASSERT_NE(OpenSample(), nullptr);
    // The cell window brings its own bar; the main window's File menu is read as before.
    EXPECT_TRUE(frame->QueryRoutedCommand(kCmdFileSaveAll, nullptr).state.enabled);
    ASSERT_TRUE(manager->CloseDocuments(true));
    ProcessPendingEvents();
    EXPECT_FALSE(saveAllShown());
}

}  // namespace
