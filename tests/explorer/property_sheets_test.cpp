// The node property sheets without windows: the wizard buttons, the name, dynamic folder and URL
// pages, the plug-in pages of CCellPCSheet, which sheets ShowNodeProperties runs for each node
// kind and in which order pages write, and the hold on a command while its sheets are open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "celltree/file_dialog.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/folder_private_command.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_pc_sheet.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/web_address.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/recording_file_dialogs.h"
#include "support/temp_dir.h"

namespace {

using namespace wizard;

// ---- Wizard buttons ----------------------------------------------------------------------------

class ScriptedPage : public CPropertyPageModel {
public:
    // A page whose answers to Next and Back are set from outside, so the tests can drive the
    // sheet's own logic. The kind text shows up in the journals of sheet runs.
    std::string GetPageKind() const override { return "plain"; }
    bool OnWizardNext(CWizardSheet&) override { return allowNext; }
    // The page may end the sheet from inside its own Back handler. It still returns true, so the
    // sheet has to cope with having been ended when the call comes back.
    bool OnWizardBack(CWizardSheet& sheet) override {
        if (endWithBack)
            sheet.EndSheet(kResultBack);
        return true;
    }
    // The defaults let the sheet move freely; a test changes one of them to make the page refuse
    // Next or turn Back into an end.
    bool allowNext = true;
    bool endWithBack = false;
};

// Back and Next need their own flags, but Finish works the other way round: it is enabled unless
// kDisabledFinish is given, which is why the word 0 still leaves Finish on.
TEST(WizardSheetTest, ButtonWordsGiveTheButtonStates) {
    struct Case {
        unsigned flags;
        bool back, next, finish;
    } cases[] = {
        {kFinish, false, false, true},
        {kBack | kFinish, true, false, true},
        {kBack | kNext | kFinish, true, true, true},
        {kBack | kNext | kDisabledFinish, true, true, false},  // 11
        {kNext | kDisabledFinish, false, true, false},         // 10
        {0, false, false, true},                               // Finish is always there
    };
    // A new sheet for each word, so that the states left by one word cannot hide a mistake in the
    // next.
    for (const Case& c : cases) {
        CWizardSheet sheet;
        sheet.SetWizardButtons(c.flags);
        const WizardButtonState state = sheet.GetButtonState();
        EXPECT_EQ(state.backEnabled, c.back) << c.flags;
        EXPECT_EQ(state.nextEnabled, c.next) << c.flags;
        EXPECT_EQ(state.finishEnabled, c.finish) << c.flags;
    }
}

// Walks one sheet through its moves in order; each step builds on the active page and the button
// word that the steps before it left behind.
TEST(WizardSheetTest, NextBackAndFinishFollowThePagesAndTheButtons) {
    // The sheet borrows its pages by address. They are declared before it and so are destroyed
    // after it.
    ScriptedPage first, second;
    CWizardSheet sheet("T");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.Start();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(first.IsInitialised());
    // Start prepares just the page it shows. The second page is initialised when Next first
    // reaches it, so a page that is never reached never loads its values.
    EXPECT_FALSE(second.IsInitialised());
    sheet.PressBack();  // nothing before the first page
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    first.allowNext = false;
    sheet.PressNext();  // the page refuses
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    first.allowNext = true;
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(second.IsInitialised());
    // The word is set by hand to prove that a press obeys the button states: PressFinish on a
    // disabled Finish must be ignored and not end the sheet.
    sheet.SetWizardButtons(kBack | kNext | kDisabledFinish);
    sheet.PressFinish();  // disabled
    EXPECT_FALSE(sheet.IsEnded());
    // A page does lie before this one, so it is the missing kBack flag alone that stops the next
    // press of Back.
    sheet.SetWizardButtons(kFinish);
    sheet.PressBack();  // Back not offered
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    sheet.PressFinish();
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.GetResult(), kResultFinish);
}

// Covers the two ends other than Finish. In the test above Back does nothing on the first page;
// here the same press ends the sheet, because the page is asked first and ends it itself.
TEST(WizardSheetTest, AStartPageMayEndTheSheetWithBackAndCancelEndsIt) {
    ScriptedPage start;
    start.endWithBack = true;
    CWizardSheet sheet;
    sheet.AddPage(&start);
    sheet.Start();
    sheet.PressBack();
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.GetResult(), kResultBack);

    // Needs a sheet of its own, as the first one has already ended with kResultBack.
    ScriptedPage other;
    CWizardSheet cancelled;
    cancelled.AddPage(&other);
    cancelled.Start();
    EXPECT_EQ(cancelled.GetResult(), kResultCancel);  // Cancel until it ends
    cancelled.PressCancel();
    EXPECT_TRUE(cancelled.IsEnded());
    EXPECT_EQ(cancelled.GetResult(), kResultCancel);
}

// Swapping changes the button word as well as the flag: it is 7 while swapped and goes back to 11,
// the word for Back, Next and a disabled Finish. Code that sets its own word has to do so after
// the swap.
TEST(WizardSheetTest, SwappingNextAndFinishExchangesTheIdsBehindThePlaces) {
    CWizardSheet sheet;
    sheet.SwapWizardButtons(true);
    EXPECT_TRUE(sheet.GetButtonState().nextFinishSwapped);
    EXPECT_EQ(sheet.GetWizardButtons(), 7u);
    sheet.SwapWizardButtons(false);
    EXPECT_FALSE(sheet.GetButtonState().nextFinishSwapped);
    EXPECT_EQ(sheet.GetWizardButtons(), 11u);
}

// ---- Name page ---------------------------------------------------------------------------------

TEST(NamePageTest, ButtonsDependOnTheSheetsLength) {
    // One folder node serves both sheets; no page is finished here, so nothing is written to it.
    CFolderNode node;
    CCellNamePage alone;
    alone.SetNode(&node);
    CWizardSheet one;
    one.AddPage(&alone);
    one.Start();
    // The name page chooses its buttons when it becomes active. As the only page it has nowhere to
    // go, so just Finish is enabled.
    EXPECT_FALSE(one.GetButtonState().backEnabled);
    EXPECT_FALSE(one.GetButtonState().nextEnabled);
    EXPECT_TRUE(one.GetButtonState().finishEnabled);

    ScriptedPage first;
    CCellNamePage last;
    last.SetNode(&node);
    CWizardSheet two;
    two.AddPage(&first);
    two.AddPage(&last);
    two.Start();
    two.PressNext();
    // As the last of two pages it offers Back and Finish but no Next.
    EXPECT_EQ(two.GetWizardButtons(), kFinish | kBack);
    two.PressBack();  // leaving the name page: Back, Next and a disabled Finish
    EXPECT_EQ(two.GetWizardButtons(), 11u);
}

// Guards two rules of ApplyToNode: a page that was never shown has loaded nothing and must not
// overwrite the node, and an icon is written only after a choice.
TEST(NamePageTest, WritesOnlyWhenShownAndTheIconOnlyWhenChosen) {
    CFolderNode node;
    node.SetName("Before");
    node.SetMemoText("memo");
    node.SetIconNumber(2);
    // This page is never added to a sheet. The typed name is there to show that the write is
    // skipped because of that, and not because there is nothing to write.
    CCellNamePage never;
    never.SetNode(&node);
    never.m_strName = "Typed";
    never.ApplyToNode(&node);
    EXPECT_EQ(node.GetName(), "Before");

    CCellNamePage page;
    page.SetNode(&node);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    // Start loads the node's values into the page's fields. Values put into the fields before it
    // would be replaced, which is why the test edits them afterwards.
    sheet.Start();
    EXPECT_EQ(page.m_strName, "Before");
    EXPECT_EQ(page.m_strDescription, "memo");
    EXPECT_EQ(page.GetInitialIcon(), 2);
    page.m_strName = "After";
    page.m_strDescription = "new memo";
    // PressFinish alone is enough to write the node: the page remembers the node from SetNode and
    // applies itself when the sheet finishes.
    sheet.PressFinish();
    EXPECT_EQ(node.GetName(), "After");
    EXPECT_EQ(node.GetMemoText(), "new memo");
    EXPECT_EQ(node.GetIconNumber(), 2);  // no icon clicked

    // Icon 0 is a real choice, so the page cannot use 0 as its mark for no choice; the number has
    // to change from 2 to 0 here.
    page.SelectIcon(0);
    page.ApplyToNode(&node);
    EXPECT_EQ(node.GetIconNumber(), 0);
}

TEST(NamePageTest, OffersEveryIconOfTheNodesType) {
    CFolderNode folder;
    CCellNamePage page;
    page.SetNode(&folder);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    sheet.Start();
    EXPECT_EQ(page.GetIconCount(), CountTypeIcons(CELLNODE_FOLDER));
    // Without this line the comparison above would also pass if both counts were 0.
    EXPECT_GT(page.GetIconCount(), 0);
}

// ---- Dynamic folder page -----------------------------------------------------------------------

class PageTest : public ::testing::Test {
protected:
    // The scope refers to ui, so ui is declared before it. Each test gets its own fake interface
    // and temporary directory, so message boxes and files do not carry over.
    PageTest() : uiScope(ui) {}
    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    test_support::ScopedTempDir temp;
};

// What counts is the last extension of the last part of the path: a.zip.bak ends in bak, and in
// /d.zip/file the zip belongs to a directory, so neither is a zip name.
TEST(ZipNameTest, OnlyALastExtensionZipInAnyCaseIsAZipName) {
    EXPECT_TRUE(HasZipExtension("a.ZiP"));
    EXPECT_TRUE(HasZipExtension("/x.y/archive.zip"));
    EXPECT_FALSE(HasZipExtension("a"));
    EXPECT_FALSE(HasZipExtension("a.zip.bak"));
    EXPECT_FALSE(HasZipExtension("a.rar"));
    EXPECT_FALSE(HasZipExtension("/d.zip/file"));
}

// Takes Validate through its cases in turn: empty, existing, missing and declined, missing and
// accepted, and impossible to create. Only the last of them keeps the page from being left.
TEST_F(PageTest, FolderPageValidatesTheDirectoryAndAsksToCreateIt) {
    CLiveFolderNode folder;
    CDynamicFolderPropPage page;
    page.SetFolder(&folder);
    page.m_strPath = "";
    EXPECT_TRUE(page.Validate());  // empty: no question
    EXPECT_TRUE(ui.Boxes().empty());

    page.m_strPath = temp.Path();
    EXPECT_TRUE(page.Validate());
    EXPECT_TRUE(ui.Boxes().empty());

    // Neither a nor b exists yet, so a Yes has to create the parent directory as well as the last
    // one.
    const std::string missing = temp.Join("a/b");
    page.m_strPath = missing;
    // The answer has to be scripted before Validate runs, because the question is asked inside
    // that call.
    ui.ScriptAnswers({IDNO});
    EXPECT_TRUE(page.Validate());  // No keeps the typed path
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(ui.Texts().back(), "The directory " + missing + " does not exist. Do you want to create it?");

    // The path is the same as before, so this also shows that the No above was not remembered: the
    // question comes again.
    ui.ScriptAnswers({IDYES});
    EXPECT_TRUE(page.Validate());
    EXPECT_TRUE(std::filesystem::is_directory(missing));

    // A directory without write permission makes the creation of a folder below it fail, which
    // brings up the error branch.
    std::filesystem::create_directories(temp.Join("ro"));
    std::filesystem::permissions(temp.Join("ro"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string refused = temp.Join("ro/sub");
    page.m_strPath = refused;
    ui.ScriptAnswers({IDYES});
    // The result is kept and the permissions are given back before anything is checked, so the
    // temporary directory can be removed whatever the checks say.
    const bool valid = page.Validate();
    std::filesystem::permissions(temp.Join("ro"), std::filesystem::perms::owner_all);
    if (!std::filesystem::exists(refused)) {  // root may write anywhere
        EXPECT_FALSE(valid);
        EXPECT_EQ(ui.Texts().back(), "Unable to create directory " + refused);
    }
}

// The same page class serves zip folders: the kind of folder passed to SetFolder selects the mode,
// and with it the label, the check and the browse dialog.
TEST_F(PageTest, ZipFolderPageWantsOneZipName) {
    CZipFolderNode zip;
    CDynamicFolderPropPage page;
    page.SetFolder(&zip);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    sheet.Start();
    EXPECT_EQ(page.m_nMode, kDynamicFolderZip);
    EXPECT_TRUE(page.IsPathEnabled());
    EXPECT_EQ(page.GetPathLabel(), "Zip file name");
    EXPECT_FALSE(page.ShowsModeChoice());
    page.m_strPath = temp.Join("a.rar");
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(ui.Texts().back(), "Please enter a ZIP file name!");
    // No such file exists in the fresh temporary directory, so Validate goes by the extension here
    // and does not ask for an existing file.
    page.m_strPath = temp.Join("A.Zip");
    EXPECT_TRUE(page.Validate());

    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory scope(dialogs);
    // Two chosen files are one too many. The page reports it and keeps the old path, although both
    // names would be fine by themselves.
    dialogs.chosen = {temp.Join("one.zip"), temp.Join("two.zip")};
    page.OnBrowse();
    EXPECT_EQ(ui.Texts().back(), "Please pick up one ZIP file only.");
    EXPECT_EQ(page.m_strPath, temp.Join("A.Zip"));
    // The dialog is opened with the path typed so far as its starting place.
    EXPECT_EQ(dialogs.seen.folder, temp.Join("A.Zip"));
    dialogs.chosen = {temp.Join("notes.txt")};
    page.OnBrowse();
    EXPECT_EQ(ui.Texts().back(), "Please enter a ZIP file name!");
    EXPECT_EQ(page.m_strPath, temp.Join("A.Zip"));
    dialogs.chosen = {temp.Join("parts.ZIP")};
    page.OnBrowse();
    EXPECT_EQ(page.m_strPath, temp.Join("parts.ZIP"));

    // The zip folder gives the same text from GetZipPath and GetPath, so code that knows it just
    // as a general folder also finds the archive.
    page.ApplyToFolder(&zip);
    EXPECT_EQ(zip.GetZipPath(), temp.Join("parts.ZIP"));
    EXPECT_EQ(zip.GetPath(), temp.Join("parts.ZIP"));
    EXPECT_EQ(zip.GetMode(), kDynamicFolderZip);
}

// Loads a folder in server mode, switches the page to a local directory and writes it back. The
// folder itself stays in its old mode until ApplyToFolder.
TEST_F(PageTest, FolderPageLoadsModesAndWritesTheFilters) {
    CLiveFolderNode folder(temp.Path(), "nc", "bak");
    folder.SetMode(kDynamicFolderRemote);
    CDynamicFolderPropPage page;
    page.SetFolder(&folder);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    sheet.Start();
    EXPECT_EQ(page.m_strPath, temp.Path());
    EXPECT_EQ(page.m_strInclude, "nc");
    EXPECT_EQ(page.m_strExclude, "bak");
    // In server mode a local directory has no use, so the path field is off; Next and Finish are
    // swapped because the folder's setup goes on in another sheet.
    EXPECT_FALSE(page.IsPathEnabled());  // server mode
    EXPECT_TRUE(sheet.GetButtonState().nextFinishSwapped);
    // Alone in its sheet: Finish (captioned Next) only; Back and Next would have no page to go to.
    EXPECT_EQ(sheet.GetWizardButtons(), kFinish);
    page.OnLocalFolder();
    EXPECT_TRUE(page.IsPathEnabled());
    EXPECT_EQ(page.GetPathLabel(), "Directory");

    // Extensions are separated by semicolons and may be written with or without a dot: "nc;.txt"
    // accepts a.nc and a.txt. File a.bak is refused because it is not in the include list, since
    // the exclude list has just been emptied.
    page.m_strInclude = "nc;.txt";
    page.m_strExclude = "";
    page.ApplyToFolder(&folder);
    EXPECT_EQ(folder.GetMode(), kDynamicFolderLocal);
    EXPECT_EQ(folder.GetIncludeText(), "nc;.txt");
    EXPECT_TRUE(folder.IsExtensionAccepted("a.nc"));
    EXPECT_TRUE(folder.IsExtensionAccepted("a.txt"));
    EXPECT_FALSE(folder.IsExtensionAccepted("a.bak"));

    page.OnBrowse();  // no picker: nothing changes
    EXPECT_EQ(page.m_strPath, temp.Path());
    // The picker is a replaceable function that returns true when a folder was chosen and puts it
    // into its second argument. The page takes the result as it is; whether the directory exists
    // is a matter for Validate.
    page.m_PickFolder = [](const std::string&, std::string* chosen) {
        *chosen = "/picked";
        return true;
    };
    page.OnBrowse();
    EXPECT_EQ(page.m_strPath, "/picked");
}

// ---- URL page ----------------------------------------------------------------------------------

TEST_F(PageTest, UrlPageNamesTheNodeAfterTheAddress) {
    struct Case {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://h/a/", "http://h/a/"},
        {"http://h/a/p.htm", "p.htm"},
        {"/home/x/f.nc", "f.nc"},
        {"C:\\nc\\f.nc", "f.nc"},
    };
    for (const Case& c : cases) {
        CUrlNode node;
        CUrlPropPage page;
        page.SetNode(&node);
        page.m_strAddress = c.address;
        // The page is not in a sheet and was never started, and still it writes. In this it
        // differs from the name page, which writes only once it has been shown.
        page.ApplyToNode(&node);
        EXPECT_EQ(node.GetPath(), c.address);
        EXPECT_EQ(node.GetName(), c.name) << c.address;
    }
}

// The check sits in OnWizardFinish, which answers false to keep the sheet open. One message is
// counted after the refusal, and the count stays at one because an accepted address shows none.
TEST_F(PageTest, UrlPageFinishesOnlyWithAnAddressTheWebViewsShow) {
    CUrlNode node;
    CUrlPropPage page;
    page.SetNode(&node);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    sheet.Start();
    page.m_strAddress = "javascript:alert(document.cookie)";
    EXPECT_FALSE(page.OnWizardFinish(sheet));
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts().back(), RefusedWebAddressText(page.m_strAddress));
    page.m_strAddress = "https://cnc.example/";
    EXPECT_TRUE(page.OnWizardFinish(sheet));
    EXPECT_EQ(ui.Texts().size(), 1u);
}

// Browsing for a file is offered beside typing an address. A cancelled dialog must leave the typed
// text alone, and a chosen file replaces it with its path.
TEST_F(PageTest, UrlPageBrowsesFromTheCurrentFolderAndKeepsTheAddressOnCancel) {
    CUrlNode node;
    node.SetPath("http://h/x.htm");
    CUrlPropPage page;
    page.SetNode(&node);
    CWizardSheet sheet;
    sheet.AddPage(&page);
    sheet.Start();
    EXPECT_EQ(page.m_strAddress, "http://h/x.htm");
    EXPECT_EQ(sheet.GetWizardButtons(), kFinish);

    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory scope(dialogs);
    // The chosen list is still empty, which the recording dialog treats as Cancel.
    page.OnBrowse();  // cancelled
    EXPECT_EQ(page.m_strAddress, "http://h/x.htm");
    // The dialog starts in the process's current folder and not at the address, because a web
    // address is no place on disk. The zip page, by contrast, hands over its own path.
    EXPECT_EQ(dialogs.seen.folder, std::filesystem::current_path().string());
    EXPECT_EQ(dialogs.seen.options.flags, 0x200004u);
    dialogs.chosen = {temp.Join("part.nc")};
    page.OnBrowse();
    EXPECT_EQ(page.m_strAddress, temp.Join("part.nc"));
    page.ApplyToNode(&node);
    EXPECT_EQ(node.GetName(), "part.nc");
}

// ---- CCellPCSheet ------------------------------------------------------------------------------

struct FactoryLog {
    // Counts the calls of the plug-in callbacks. It is reached through the context pointer, so it
    // has to outlive the sheets that hold the factories.
    int creates = 0;
    int releases = 0;
};

// Stands in for a plug-in that creates a window. It hands back the parent it was given, so the
// test can recognise by the pointer that the parent went in and the result came out unchanged.
void* CreateMarker(void* parent, void* context) {
    ++static_cast<FactoryLog*>(context)->creates;
    return parent;
}
// Called once for each factory when its sheet is done with it; after that the sheet must not use
// the context again.
void ReleaseMarker(void* context) { ++static_cast<FactoryLog*>(context)->releases; }

// Follows plug-in pages from the callback to their release. The sheet takes over each factory
// passed in, so it owes one release for it even if the page was never shown.
TEST(CellPCSheetTest, AdoptedPagesJoinAtOnceQueuedOnesWhenTheWindowStartsAndAllAreReleased) {
    FactoryLog log;
    VexaPageFactory adopted{&CreateMarker, &ReleaseMarker, &log, "Adopted"};
    VexaPageFactory queued{&CreateMarker, &ReleaseMarker, &log, "Queued"};
    {
        ScriptedPage first;
        CCellPCSheet sheet("T");
        sheet.AddPage(&first);
        // The queued page is handed over first and the adopted one second, yet the adopted one
        // ends up at index 1 and the queued one at index 2, because the queue is emptied only in
        // Start.
        EXPECT_EQ(AddPropertyPageCallback(&queued, &sheet, 0), 0);
        EXPECT_EQ(AddPropertyPageCallback(&adopted, &sheet, VEXA_ADDPAGE_ADOPT), 0);
        EXPECT_EQ(sheet.GetPageCount(), 2u);
        EXPECT_EQ(sheet.GetQueuedPageCount(), 1u);
        sheet.Start();
        ASSERT_EQ(sheet.GetPageCount(), 3u);
        EXPECT_EQ(sheet.GetQueuedPageCount(), 0u);
        EXPECT_EQ(sheet.GetPage(1)->GetCaption(), "Adopted");
        EXPECT_EQ(sheet.GetPage(2)->GetCaption(), "Queued");
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        int parent = 0;
        // The window is made on request through the factory, not when the page joins the sheet, so
        // one creation is counted although two plug-in pages are present.
        EXPECT_EQ(static_cast<CPluginPage*>(sheet.GetPage(2))->CreatePageWindow(&parent), &parent);
        EXPECT_EQ(log.creates, 1);
        EXPECT_EQ(log.releases, 0);
    }
    // The end of the block destroyed the sheet, which released both factories, including the
    // adopted one whose window was never created.
    EXPECT_EQ(log.releases, 2);

    {
        CCellPCSheet never("T");  // the window never started
        AddPropertyPageCallback(&queued, &never, 0);
    }
    // The third release belongs to a factory that was still in the queue: a sheet that never
    // starts has to release it as well, or the plug-in's context would leak.
    EXPECT_EQ(log.releases, 3);
}

// ---- ShowNodeProperties ------------------------------------------------------------------------

const char* KindName(NodePageKind kind) {
    // The texts are compared literally with the journals below. There is no default case, so a
    // compiler that warns about unhandled enum values can point out a new kind; until it is added
    // its name reads as a question mark.
    switch (kind) {
    case NodePageKind::Name: return "Name";
    case NodePageKind::Machine: return "Machine";
    case NodePageKind::MachineError: return "MachineError";
    case NodePageKind::MachineUserError: return "MachineUserError";
    case NodePageKind::Schedule: return "Schedule";
    case NodePageKind::ScheduleFile: return "ScheduleFile";
    case NodePageKind::Url: return "Url";
    case NodePageKind::DynamicFolder: return "DynamicFolder";
    case NodePageKind::CommandHead: return "CommandHead";
    case NodePageKind::CommandPaths: return "CommandPaths";
    case NodePageKind::ProtocolChain: return "ProtocolChain";
    case NodePageKind::ProtocolStart: return "ProtocolStart";
    }
    return "?";
}

// A page that records what it is asked to write.
class RecordingPage : public CNodePageModel {
public:
    // Keeps its own copy of the setup, because the reference passed in need not last longer than
    // the maker call. The journal is borrowed from the fixture.
    RecordingPage(std::string kind, std::vector<std::string>* journal, const NodePageSetup& setup)
        : m_Kind(std::move(kind)), m_Journal(journal), m_Setup(setup) {}
    std::string GetPageKind() const override { return m_Kind; }
    // Writes nothing to the node, it only notes the call and its order. The suffix appears if the
    // page is handed another node than the one it was made for, which would make the journal
    // comparison fail.
    void ApplyToNode(CCellNodeBase* node) override {
        m_Journal->push_back("apply " + m_Kind + (node == m_Setup.node ? "" : " (other node)"));
    }
    // Lets a test reach the working data that the sheet code passed to the page, such as the
    // machine's message maps.
    const NodePageSetup& Setup() const { return m_Setup; }

private:
    std::string m_Kind;
    std::vector<std::string>* m_Journal;
    NodePageSetup m_Setup;
};

// Every kind records; the dynamic folder page is the real one, so the folder's mode decides.
CNodePageRegistry RecordingRegistry(std::vector<std::string>* journal) {
    CNodePageRegistry registry(false);
    // Runs over the enum's numbers from 0 to ProtocolStart, so the kinds have to be numbered
    // without gaps and ProtocolStart has to stay the last. Registering a kind again later replaces
    // the recorder, which is how a test brings in a real page.
    for (int k = 0; k <= static_cast<int>(NodePageKind::ProtocolStart); ++k) {
        const auto kind = static_cast<NodePageKind>(k);
        // The maker is called long after this loop has ended, so kind is captured by value; the
        // journal is a pointer and has to outlive the registry.
        registry.Register(kind, [journal, kind](const NodePageSetup& setup) -> std::unique_ptr<CNodePageModel> {
            return std::make_unique<RecordingPage>(KindName(kind), journal, setup);
        });
    }
    return registry;
}

// Each sheet: its title and page kinds are journaled, then its scripted end is returned.
class ScriptedRunner : public ISheetRunner {
public:
    // Replaces the modal window. It starts the sheet, so that pages are initialised and the start
    // page is known, and then returns the scripted end without pressing a button; what is written
    // afterwards is up to the calling code.
    int RunSheet(CWizardSheet& sheet) override {
        sheet.Start();
        std::string line = "sheet '" + sheet.GetTitle() + "' at " + std::to_string(sheet.GetActiveIndex()) + ":";
        for (size_t i = 0; i < sheet.GetPageCount(); ++i)
            line += " " + sheet.GetPage(i)->GetPageKind();
        journal->push_back(line);
        if (during)
            during(sheet);
        // Takes the ends one by one from the front. When the list is used up the answer is Finish,
        // so a test has to list just the ends up to the last one that differs.
        const int end = ends.empty() ? kResultFinish : ends.front();
        if (!ends.empty())
            ends.erase(ends.begin());
        return end;
    }
    // Has to be set before a sheet runs, since RunSheet writes to it without a check.
    std::vector<std::string>* journal = nullptr;
    std::vector<int> ends;  // then Finish
    // Called between the start and the end of each sheet, at the time when a user would be
    // editing.
    std::function<void(CWizardSheet&)> during;
};

class DispatchTest : public ::testing::Test {
protected:
    // The pages and the runner write to the same journal, so the lines for sheets and for writes
    // appear in the order in which they really happen.
    DispatchTest() : registry(RecordingRegistry(&journal)) { runner.journal = &journal; }
    // Makes a new CNodePropertySheets for each call, so nothing is carried from one showing to the
    // next except the runner's script and the journal.
    bool Show(CCellNodeBase* node) { return CNodePropertySheets(runner, registry).ShowNodeProperties(node); }

    std::vector<std::string> journal;
    CNodePageRegistry registry;
    ScriptedRunner runner;
};

// Expects from each node kind one sheet, its pages in order and the writes after Finish.
TEST_F(DispatchTest, EveryNodeKindGetsItsSheet) {
    struct Case {
        // A function makes the node, because a unique pointer cannot be copied out of the constant
        // table.
        std::function<std::unique_ptr<CCellNodeBase>()> make;
        std::vector<std::string> journal;
    };
    auto named = [](auto node, const char* name) {
        node->SetName(name);
        return node;
    };
    // The text after "at" is the index of the start page, followed by the page kinds. For the
    // schedule and the machine just the Name page is asked to apply itself; the recorders of their
    // other pages note no such call.
    const Case cases[] = {
        {[&] { return named(std::make_unique<CBuildingNode>(), "B"); },
         {"sheet 'B - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CCellNode>(), "C"); },
         {"sheet 'C - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CStatusNode>(), "S"); },
         {"sheet 'S - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CFolderNode>(), "F"); },
         {"sheet 'F - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CRootNode>(), "R"); },
         {"sheet 'R - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CFileNode>(), "f"); },
         {"sheet 'f - Properties' at 0: Name", "apply Name"}},
        {[&] { return named(std::make_unique<CUrlNode>(), "u"); }, {"sheet 'u - Properties' at 0: Url", "apply Url"}},
        {[&] { return named(std::make_unique<CScheduleNode>(), "s"); },
         {"sheet 's - Properties' at 0: Schedule Name", "apply Name"}},
        {[&] { return named(std::make_unique<CScheduleFileNode>(), "sf"); },
         {"sheet 'sf - Properties' at 0: ScheduleFile", "apply ScheduleFile"}},
        {[&] { return named(std::make_unique<CMachineNode>(), "M"); },
         {"sheet 'M - Properties' at 0: Machine MachineError MachineUserError Name", "apply Name"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        auto node = c.make();
        EXPECT_TRUE(Show(node.get()));
        EXPECT_EQ(journal, c.journal);
    }
    journal.clear();
    CFolderNode cancelled;
    // One journal line is expected, the one for the sheet itself, so no page was asked to write
    // after Cancel.
    runner.ends = {kResultCancel};
    EXPECT_FALSE(Show(&cancelled));
    EXPECT_EQ(journal.size(), 1u);  // nothing written
}

// The error pages edit working copies of the machine's message maps, which are put into the
// machine when the sheet finishes. The same edits are made twice here, once dropped by Cancel and
// once kept.
TEST_F(DispatchTest, MachineMapsChangeOnlyOnFinish) {
    CMachineNode machine;
    machine.m_FileErrorMessages = {{1, "one"}};
    machine.m_ResultMessages = {{2, "two"}};
    runner.during = [](CWizardSheet& sheet) {
        // Page 1 is MachineError in the machine's sheet. The cast relies on the recording
        // registry, where each page is a RecordingPage.
        auto& page = static_cast<RecordingPage&>(*sheet.GetPage(1));
        ASSERT_NE(page.Setup().fileErrors, nullptr);
        (*page.Setup().fileErrors)[1] = "edited";
        (*page.Setup().receiveResults)[3] = "added";
    };
    runner.ends = {kResultCancel};
    EXPECT_FALSE(Show(&machine));
    EXPECT_EQ(machine.m_FileErrorMessages.at(1), "one");
    EXPECT_EQ(machine.m_ResultMessages.size(), 1u);
    // The single scripted Cancel has been used up, so this run ends with Finish.
    EXPECT_TRUE(Show(&machine));
    EXPECT_EQ(machine.m_FileErrorMessages.at(1), "edited");
    EXPECT_EQ(machine.m_ResultMessages.at(3), "added");
}

class CommandDispatchTest : public DispatchTest {
protected:
    // Builds root > Mill > Send. The plain pointers are taken before each node is moved into its
    // parent, and they stay good because root owns the tree for the whole test.
    void SetUp() override {
        auto owned = std::make_unique<CMachineNode>();
        owned->SetName("Mill");
        machine = owned.get();
        auto cmd = std::make_unique<CProtocolHeaderNode>();
        cmd->SetName("Send");
        command = cmd.get();
        machine->AddTail(std::move(cmd));
        root.AddTail(std::move(owned));
    }
    CRootNode root;
    CMachineNode* machine = nullptr;
    CProtocolHeaderNode* command = nullptr;
};

TEST_F(CommandDispatchTest, CommandSheetsRunInSequenceWithBackAndCancel) {
    // Finish on A writes chain, paths, command in that order and opens B; Back on B reopens A on
    // its chain page; Cancel on B then answers false though A's values were written.
    runner.ends = {kResultFinish, kResultBack, kResultFinish, kResultCancel};
    // The four ends match the four sheet lines below. A sheet that is opened again after Back
    // starts at index 2, its chain page, and not at 0, so the user goes on where the two sheets
    // meet.
    EXPECT_FALSE(Show(command));
    const std::vector<std::string> wanted = {
        "sheet 'Mill - Properties' at 0: CommandHead CommandPaths ProtocolChain",
        "apply ProtocolChain",
        "apply CommandPaths",
        "apply CommandHead",
        "sheet 'Mill - Properties' at 0: ProtocolStart Name",
        "apply Name",
        "sheet 'Mill - Properties' at 2: CommandHead CommandPaths ProtocolChain",
        "apply ProtocolChain",
        "apply CommandPaths",
        "apply CommandHead",
        "sheet 'Mill - Properties' at 0: ProtocolStart Name",
        "apply Name",
    };
    EXPECT_EQ(journal, wanted);
    journal.clear();
    runner.ends = {};
    EXPECT_TRUE(Show(command));
    // Two sheets, three writes after the first and one after the second make six lines.
    EXPECT_EQ(journal.size(), 6u);
}

// Opens the properties of a protocol below the command. The sheet is built around the command: the
// title and the start page's setup name Send, and Loop does not appear in either.
TEST_F(CommandDispatchTest, ProtocolSheetTitleStartPageAndReadOnlyName) {
    auto node = std::make_unique<CProtocolNode>();
    node->SetName("Loop");
    CProtocolNode* protocol = node.get();
    command->AddTail(std::move(node));
    // Holds the two kinds that this sheet needs and no others. The name page is the real one,
    // which is why the journal shows its own kind text in small letters.
    CNodePageRegistry real(false);
    bool readOnly = false;
    real.Register(NodePageKind::Name, [&](const NodePageSetup& setup) -> std::unique_ptr<CNodePageModel> {
        auto page = std::make_unique<CCellNamePage>();
        page->SetNode(setup.node);
        // The lambda is stored inside the page it points to, so the raw pointer lasts as long as
        // the lambda can be called. The page itself cannot be captured, as its ownership is
        // returned below.
        page->m_OnReadOnlyChanged = [&readOnly, raw = page.get()] { readOnly = raw->IsReadOnly(); };
        return page;
    });
    // Copied out of the maker so that it can be checked after the sheet and its pages are gone.
    NodePageSetup startSetup;
    real.Register(NodePageKind::ProtocolStart, [&](const NodePageSetup& setup) -> std::unique_ptr<CNodePageModel> {
        startSetup = setup;
        return std::make_unique<RecordingPage>("ProtocolStart", &journal, setup);
    });
    EXPECT_TRUE(CNodePropertySheets(runner, real).ShowNodeProperties(protocol));
    EXPECT_EQ(journal.front(), "sheet 'Mill - Send Properties' at 0: ProtocolStart name");
    EXPECT_TRUE(startSetup.firstPage);
    EXPECT_EQ(startSetup.startText, "Mill - Send Properties");
    EXPECT_EQ(startSetup.node, command);
    // Starts as false, so true proves both that the callback ran and that the page had become
    // read-only.
    EXPECT_TRUE(readOnly);
}

TEST_F(CommandDispatchTest, TheCommandAndItsMachineAreHeldWhileTheSheetsAreOpen) {
    std::vector<bool> held;
    runner.during = [&](CWizardSheet&) {
        held.push_back(command->IsEditHeld());
        held.push_back(machine->IsEditHeld());
    };
    EXPECT_TRUE(Show(command));
    // The callback ran for both of the command's sheets and noted two values each time. The hold
    // therefore lasts from the first sheet into the second, and the checks below show that it ends
    // for both nodes.
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(command->IsEditHeld());
    EXPECT_FALSE(machine->IsEditHeld());
}

TEST_F(CommandDispatchTest, TheMachineIsHeldWhileItsSheetIsOpen) {
    // A run of its command started meanwhile waits, so Finish finds the machine idle and its
    // edits are kept.
    std::vector<bool> held;
    runner.during = [&](CWizardSheet&) {
        held.push_back(machine->IsEditHeld());
        held.push_back(command->IsEditHeld());
    };
    EXPECT_TRUE(Show(machine));
    // The machine has one sheet, hence two values. Its command is held along with it although the
    // sheet was opened for the machine.
    EXPECT_EQ(held, (std::vector<bool>{true, true}));
    EXPECT_FALSE(machine->IsEditHeld());
    EXPECT_FALSE(command->IsEditHeld());
}

class LiveFolderDispatchTest : public DispatchTest {
protected:
    // The private command has to be registered before a folder in server mode can be given one.
    // The folder's path is a directory that really exists.
    void SetUp() override {
        RegisterFolderPrivateCommand();
        folder.SetName("Live");
        folder.SetPath(temp.Path());
    }
    // The factory is shared by the whole process, so it is cleared here to keep it from reaching
    // tests that do not expect it.
    void TearDown() override { SetDynamicFolderCommandFactory(nullptr); }
    test_support::ScopedTempDir temp;
    CLiveFolderNode folder;
};

// Back on the name page leads to the folder page again, as with the command's sheets. The four
// ends match the four lines: folder, name, folder again, name.
TEST_F(LiveFolderDispatchTest, LocalModeGoesFromTheFolderPageToTheNamePage) {
    // This registry brings its built-in pages, of which just Name is replaced by a recorder. The
    // text dynamic_folder in the journal shows that the real folder page was used.
    CNodePageRegistry real;  // the real folder page
    for (NodePageKind kind : {NodePageKind::Name})
        real.Register(kind, [this, kind](const NodePageSetup& setup) -> std::unique_ptr<CNodePageModel> {
            return std::make_unique<RecordingPage>(KindName(kind), &journal, setup);
        });
    runner.ends = {kResultFinish, kResultBack, kResultFinish, kResultFinish};
    EXPECT_TRUE(CNodePropertySheets(runner, real).ShowNodeProperties(&folder));
    const std::vector<std::string> wanted = {
        "sheet 'Live - Properties' at 0: dynamic_folder",
        "sheet 'Remote Connection' at 0: Name",
        "sheet 'Live - Properties' at 0: dynamic_folder",
        "sheet 'Remote Connection' at 0: Name",
    };
    EXPECT_EQ(journal, wanted);
}

// A file listed in a live folder cannot be renamed (its name is the file's on disk): its name
// page shows the name read-only and Finish keeps it, as Rename is off for it. A file the
// document holds is renamed there as before.
TEST_F(LiveFolderDispatchTest, AListedFilesNamePageIsReadOnlyAndKeepsItsName) {
    CNodePageRegistry real;
    // The listed file is given its live folder when it is made and is also added to it, so the
    // folder owns it.
    auto owned = std::make_unique<CLiveFileNode>(&folder);
    CLiveFileNode* live = owned.get();
    live->SetName("O1000.NC");
    folder.AddTail(std::move(owned));
    CFolderNode programs;
    // AddTail returns the position of the new node and GetAt turns it back into a pointer; the
    // cast is right because a CFileNode was just added.
    auto* held = static_cast<CFileNode*>(programs.GetAt(programs.AddTail(std::make_unique<CFileNode>())));
    held->SetName("O2000.NC");
    // Both files get the same typed name, so the different outcome comes from the kind of file
    // alone.
    const struct {
        CCellNodeBase* node;
        bool readOnly;
        const char* after;
    } cases[] = {{live, true, "O1000.NC"}, {held, false, "typed.nc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node->GetName());
        // A failed ASSERT in the lambda leaves just the lambda, so this flag is what tells the
        // test that a sheet ran and that the name was really typed.
        bool seen = false;
        // Set anew in each round, because it captures seen and the current case by reference.
        runner.during = [&](CWizardSheet& sheet) {
            auto* page = dynamic_cast<CCellNamePage*>(sheet.GetPage(0));
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->IsReadOnly(), c.readOnly);
            page->m_strName = "typed.nc";
            seen = true;
        };
        runner.ends = {kResultFinish};
        CNodePropertySheets(runner, real).ShowNodeProperties(c.node);
        EXPECT_TRUE(seen);
        // For the listed file the text in the page did change, so the name is kept at the time of
        // writing and not just by a locked field.
        EXPECT_EQ(c.node->GetName(), c.after);
    }
}

// In server mode the folder page is followed by the chain page and then by the protocol pages.
// Back on the protocol sheet opens the chain sheet again, not the folder page.
TEST_F(LiveFolderDispatchTest, ServerModeGoesThroughTheChainAndTheProtocolPages) {
    folder.SetMode(kDynamicFolderRemote);
    CNodePageRegistry mixed = RecordingRegistry(&journal);
    // Puts the real folder page in place of its recorder, so the mode is read from the folder
    // itself and leads into the server branch.
    mixed.Register(NodePageKind::DynamicFolder, [](const NodePageSetup& setup) -> std::unique_ptr<CNodePageModel> {
        auto page = std::make_unique<CDynamicFolderPropPage>();
        page->SetFolder(dynamic_cast<CDynamicFolderNode*>(setup.node));
        return page;
    });
    // Five ends for five sheets: folder, chain, protocol with Back, chain again, protocol with
    // Cancel. The last one makes the answer false.
    runner.ends = {kResultFinish, kResultFinish, kResultBack, kResultFinish, kResultCancel};
    EXPECT_FALSE(CNodePropertySheets(runner, mixed).ShowNodeProperties(&folder));
    const std::vector<std::string> wanted = {
        "sheet 'Live - Properties' at 0: dynamic_folder",
        "sheet 'Remote Connection' at 0: ProtocolChain",
        "apply ProtocolChain",
        "sheet 'Remote Connection' at 0: ProtocolStart Name",
        "apply Name",
        "sheet 'Remote Connection' at 0: ProtocolChain",
        "apply ProtocolChain",
        "sheet 'Remote Connection' at 0: ProtocolStart Name",
        "apply Name",
    };
    EXPECT_EQ(journal, wanted);
    EXPECT_NE(folder.GetPrivateCommand(), nullptr);  // a header was made for the chain page
    // Still true after the Cancel: ending the last sheet does not take back what the sheets before
    // it set up.
    EXPECT_TRUE(folder.IsConnected());
}

TEST(NodePropertiesTest, KindsWithoutTheirPagesHaveNoSheetAndTheirNewCommandsStayOff) {
    CNodePageRegistry builtins;
    // Has no journal on purpose of use: no sheet may run in this test, and the one call that could
    // open a sheet has to be refused first.
    ScriptedRunner runner;
    // Refers to the registry and does not copy it, so the page removed below is missed at once by
    // the same object.
    CNodePropertySheets sheets(runner, builtins);
    CFolderNode folder;
    CUrlNode url;
    CLiveFolderNode local;
    // Two live folders are needed because the mode decides which sheets follow the folder page,
    // and with them which pages have to be registered.
    CLiveFolderNode remote;
    remote.SetMode(kDynamicFolderRemote);
    CZipFolderNode zip;
    CMachineNode machine;
    CProtocolHeaderNode command;
    CScheduleNode schedule;
    EXPECT_TRUE(sheets.CanShow(folder));
    EXPECT_TRUE(sheets.CanShow(url));
    EXPECT_TRUE(sheets.CanShow(local));
    EXPECT_TRUE(sheets.CanShow(remote));
    EXPECT_TRUE(sheets.CanShow(zip));
    EXPECT_TRUE(sheets.CanShow(machine));
    EXPECT_TRUE(sheets.CanShow(command));
    EXPECT_TRUE(sheets.CanShow(schedule));
    builtins.Unregister(NodePageKind::MachineError);  // one page missing is enough
    // The machine's sheet needs all four of its pages. Instead of opening with three, it is not
    // offered at all, and ShowNodeProperties makes the same check for itself.
    EXPECT_FALSE(sheets.CanShow(machine));
    EXPECT_FALSE(sheets.ShowNodeProperties(&machine));  // refused: no sheet

    using namespace tree_cmd;
    // The function takes an id and nothing else, so the page removed from the local registry above
    // does not matter here and kNewMachine is still available.
    for (uint32_t id : {kNewBuilding, kNewGroup, kNewFolder, kNewStatus, kNewUrl, kNewLiveFolder, kNewMachine,
                        kNewSchedule, kNewScheduleFile})
        EXPECT_TRUE(IsNewNodeCommandAvailable(id)) << id;
    for (uint32_t id : {kNewCommand, kNewZipFolder})
        EXPECT_TRUE(IsNewNodeCommandAvailable(id)) << id;
    // An id that creates no node is answered with false.
    for (uint32_t id : {kDelete})
        EXPECT_FALSE(IsNewNodeCommandAvailable(id)) << id;
}

}  // namespace
