// The explorer's small dialogs as the user sees them.

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "celltree/cell_node_type.h"
#include "explorer/ui/small_dialogs.h"
#include "gui_test_support.h"
#include "shell/shell_options.h"
#include "shopfloor/ui/com_timeout_dialog.h"

namespace {

// Drives the dialogs without a person at the screen: the tests build a dialog on the fixture's
// frame, fill its controls, and call the wx transfer methods by hand, which showing a dialog and
// pressing OK would otherwise trigger. Results are read back from the dialog's fields and from the
// message texts recorded by the fake user interface. The zip test instead lets production code
// open a modal password dialog and answers it through the wx testing hook. Some tests also change
// the process-wide theGlobal, so they set up the state they need first.
class SmallDialogsTest : public WindowTest {
protected:
    FakeUserInterface boxes;
    // Takes boxes by name, so it must be declared after it: members are built in declaration order
    // and destroyed in reverse, which ends the scope while the fake still exists.
    ScopedUserInterface boxScope{boxes};
};

TEST_F(SmallDialogsTest, FindListsTheKindsSortedAndPresetsTheSelectedNodesKind) {
    CCellFind dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "Find");
    std::vector<std::string> kinds;
    for (const wxString& text : dialog.GetKindBox()->GetStrings())
        kinds.push_back(text.utf8_str().data());
    // Compares the whole list, so adding, renaming or reordering a kind in the box fails here, not
    // just a missing one.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Command", "Folder", "Group", "Live Folder", "Machine", "Schedule",
                                               "Zip Folder"}));
    struct Case {
        int preset;
        const char* shown;   // the selected kind ("" none)
        const char* chosen;  // "" chooses nothing
        int answer;
    };
    // CELLNODE_FILE has no entry in the box, so nothing is selected, yet the preset must survive:
    // left alone it answers CELLNODE_FILE, while choosing "Command" replaces it with
    // CELLNODE_COMMAND. One dialog serves all rows, so the third row, coming after "Zip Folder"
    // was chosen, also proves that an old selection is cleared.
    for (const Case& c :
         {Case{CELLNODE_MACHINE, "Machine", "", CELLNODE_MACHINE},
          Case{CELLNODE_CELL, "Group", "Zip Folder", CELLNODE_ZIPFOLDER}, Case{CELLNODE_FILE, "", "", CELLNODE_FILE},
          Case{CELLNODE_FILE, "", "Command", CELLNODE_COMMAND}, Case{0, "", "", 0}}) {
        dialog.SetNodeType(c.preset);
        dialog.TransferDataToWindow();
        EXPECT_EQ(dialog.GetKindBox()->GetStringSelection(), c.shown) << c.preset;
        if (*c.chosen != '\0')
            dialog.GetKindBox()->SetStringSelection(c.chosen);
        // ChangeValue sets the text without sending a text event, unlike SetValue, so the transfer
        // alone must pick the name up.
        dialog.GetNameEdit()->ChangeValue("Mill");
        ASSERT_TRUE(dialog.TransferDataFromWindow());
        EXPECT_EQ(dialog.GetNodeType(), c.answer) << c.preset << " " << c.chosen;
        EXPECT_EQ(dialog.m_strName, "Mill");
    }
}

// Add Folder refuses a name that is empty (or only blanks) or longer than 125 characters: the
// box says why and the dialog stays open with nothing taken.
TEST_F(SmallDialogsTest, AddFolderRefusesAnEmptyOrOverlongNameAndStaysOpen) {
    CAddGroup dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "Add Folder");
    EXPECT_EQ(dialog.GetEdit()->GetId(), 1000);
    const struct {
        std::string typed;
        const char* told;
    } refused[] = {{"", "Please enter a folder name."},
                   {"   ", "Please enter a folder name."},
                   {std::string(126, 'x'), "Please enter no more than 125 characters."}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        // The recorded texts pile up across the rows, so the count is taken afresh each time;
        // exactly one more means one box per refusal.
        const std::size_t shown = boxes.Texts().size();
        dialog.GetEdit()->ChangeValue(c.typed);
        EXPECT_FALSE(dialog.TransferDataFromWindow());
        ASSERT_EQ(boxes.Texts().size(), shown + 1);
        EXPECT_EQ(boxes.Texts().back(), c.told);
        // Holds for the 126-character row too: an overlong name is not cut to fit and stored.
        EXPECT_TRUE(dialog.m_strName.empty());
    }
    // The other side of the limit: 125 characters is accepted whole and adds no box, where 126 was
    // refused above.
    const std::size_t shown = boxes.Texts().size();
    dialog.GetEdit()->ChangeValue(std::string(125, 'x'));
    EXPECT_TRUE(dialog.TransferDataFromWindow());
    EXPECT_EQ(dialog.m_strName, std::string(125, 'x'));
    EXPECT_EQ(boxes.Texts().size(), shown);
}

TEST_F(SmallDialogsTest, TheOneTextDialogsHaveTheirCaptionsIdsAndTexts) {
    struct Case {
        // A factory rather than a finished dialog, so that each one is created in its own loop
        // pass and destroyed at the end of it. The derived pointer converts to the common base,
        // through which the loop does its checks.
        std::function<std::unique_ptr<COneTextDialog>()> make;
        const char* caption;
        int dialogId;
        int editId;
    };
    const Case cases[] = {
        {[this] { return std::make_unique<CEditNameDialog>(frame); }, "Edit Name", 180, 1088},
        {[this] { return std::make_unique<CFindJobFile>(frame); }, "Find File", 182, 1088},
        {[this] { return std::make_unique<CFindJobFolder>(frame); }, "Find Folder", 183, 1088},
        {[this] { return std::make_unique<CUnzipPasswordDialog>(frame); }, "Password", 603, 1268},
    };
    for (const Case& c : cases) {
        std::unique_ptr<COneTextDialog> dialog = c.make();
        EXPECT_EQ(dialog->GetTitle(), c.caption);
        EXPECT_EQ(dialog->GetId(), c.dialogId);
        EXPECT_EQ(dialog->GetEdit()->GetId(), c.editId);
        // The caller's text shows; an empty text is a valid answer.
        dialog->m_strName = "O1000";
        dialog->TransferDataToWindow();
        EXPECT_EQ(dialog->GetEdit()->GetValue(), "O1000");
        dialog->GetEdit()->ChangeValue("");
        EXPECT_TRUE(dialog->TransferDataFromWindow());
        EXPECT_EQ(dialog->m_strName, "");
    }
    CUnzipPasswordDialog password(frame);
    EXPECT_TRUE(password.GetEdit()->HasFlag(wxTE_PASSWORD)) << "typed characters are masked";
}

// Every small dialog with a Help button shows it (the password dialog has none), disabled while
// no help document is installed and enabled once one is, as the Help menu items are.
TEST_F(SmallDialogsTest, HelpButtonsShowAndFollowTheInstalledHelpDocument) {
    // Captured by reference in the last row below, so it has to outlive the cases.
    ComTimeoutDialogValues timeouts;
    struct Case {
        const char* caption;
        std::function<std::unique_ptr<wxDialog>()> make;
        bool shown;
    };
    const Case cases[] = {
        {"Find", [this] { return std::make_unique<CCellFind>(frame); }, true},
        {"Add Folder", [this] { return std::make_unique<CAddGroup>(frame); }, true},
        {"Edit Name", [this] { return std::make_unique<CEditNameDialog>(frame); }, true},
        {"Find File", [this] { return std::make_unique<CFindJobFile>(frame); }, true},
        {"Find Folder", [this] { return std::make_unique<CFindJobFolder>(frame); }, true},
        {"Password", [this] { return std::make_unique<CUnzipPasswordDialog>(frame); }, false},
        {"Communication Timeouts", [&] { return std::make_unique<CComTimeoutDialog>(frame, timeouts); }, true},
    };
    // The help lookup depends on global paths, so they are pointed at the test's folder before any
    // dialog is built; otherwise a help document elsewhere could decide the result.
    theGlobal.Reset();
    theGlobal.InitPaths(folder.Join("Vexa"));  // the program's folder is the test's own
    // The order matters: the second pass creates the help file and nothing in the loop removes it,
    // so the pass without help must come first. Dialogs are built anew in each pass and so meet
    // the current state.
    for (const bool installed : {false, true}) {
        if (installed) {
            std::filesystem::create_directories(folder.Join("help"));
            // The temporary stream closes at the end of this statement, so the file is complete
            // before it is looked for.
            std::ofstream(folder.Join("help/index.html")) << "<html></html>\n";
        }
        // Confirms the setup itself, so that a wrong path stops the test here instead of showing
        // up as wrong button states.
        ASSERT_EQ(HelpDocumentPath().empty(), !installed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + (installed ? ", help installed" : ", no help"));
            std::unique_ptr<wxDialog> dialog = c.make();
            EXPECT_EQ(dialog->GetTitle(), c.caption);
            // Looked up by id, which finds hidden children as well: the password dialog does own
            // the button but keeps it hidden.
            wxWindow* help = dialog->FindWindow(ToWxId(kDialogHelpButtonId));
            ASSERT_NE(help, nullptr);
            EXPECT_EQ(help->IsShown(), c.shown);
            // For the password dialog with help installed this is false && true, so its hidden
            // button must stay disabled as well.
            EXPECT_EQ(help->IsEnabled(), c.shown && installed);
            EXPECT_EQ(dynamic_cast<wxButton*>(help)->GetLabel(), "&Help");
        }
    }
}

}  // namespace

namespace {

TEST_F(SmallDialogsTest, APasswordProtectedZipFileOpensWithThePasswordTyped) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    // Declared before the scope that installs it, so the prompt is still alive when that scope
    // ends.
    CWxUnzipPasswordPrompt prompt;
    ScopedUnzipPasswordPrompt install(prompt);
    CZipFileNode file;
    // The zip path names the archive on disk, and the path below names the entry inside it.
    file.SetZipPath(std::string(VEXA_TEST_FIXTURES) + "/zip/traditional_secret.zip");
    file.SetPath("prog/O1000.NC");
    CellFileList paths;
    // The password window behind the zip folders: a protected archive opens with what was typed.
    wxTEST_DIALOG(file.GetSendPaths(&paths), Answer<CUnzipPasswordDialog>([](CUnzipPasswordDialog* d) {
                      d->GetEdit()->ChangeValue("secret");
                      d->TransferDataFromWindow();
                      return wxID_OK;
                  }));
    // Must stop the test on failure, because paths[0] is read next.
    ASSERT_EQ(paths.size(), 1u);
    // Binary mode keeps line endings untranslated, so the comparison covers the exact bytes of the
    // extracted file.
    std::ifstream in(paths[0], std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "O1000\nG0 X0\nM30\n");
    // The node keeps the password typed into the dialog, not just the file it unlocked.
    EXPECT_EQ(file.GetPassword(), "secret");
    theGlobal.DeleteUnzipFiles(true);
}

}  // namespace
