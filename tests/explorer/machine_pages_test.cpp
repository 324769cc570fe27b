// The machine's sheet without windows: the machine page's escaped strings and refused
// delimiters, its values staying once the page was left, and the two message pages over the
// sheet's working copies of the message maps.
#include "explorer/machine_pages.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/machine/machine_node.h"
#include "explorer/node_properties.h"
#include "foundation/message_tables.h"
#include "support/fake_user_interface.h"

namespace {

using namespace wizard;

// A page around the ones under test, with Back and Next.
class PlainPage : public CPropertyPageModel {
public:
    std::string GetPageKind() const override { return "plain"; }
    // Answers true to let the sheet make this page the active one, with Back and Next offered so
    // that a test can leave it either way.
    bool OnSetActive(CWizardSheet& sheet) override {
        sheet.SetWizardButtons(kBack | kNext);
        return true;
    }
};

// The order of the members matters: uiScope is built from ui, and the sheet is handed plain
// pointers to page and after, so it is declared last and destroyed first, while both pages still
// exist.
class MachinePageTest : public ::testing::Test {
protected:
    MachinePageTest() : uiScope(ui) {}

    // A sheet of the machine page alone, started.
    void Start(CMachineNode* machine) {
        // The machine is set before the sheet starts because the page fills its strings from it
        // when it becomes active.
        page.SetMachineNode(machine);
        sheet.AddPage(&page);
        // The extra page gives Next somewhere to go: an active index of 1 means the machine page
        // accepted its values, and 0 means it refused them.
        sheet.AddPage(&after);
        sheet.Start();
    }

    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    CMachineNode machine;
    CMachinePropPage page;
    PlainPage after;
    CWizardSheet sheet{"Machine"};
};

TEST_F(MachinePageTest, ControlStringsShowEscapedAndAreStoredPlain) {
    struct Case {
        // Pointers to members pair a string of the page with the setting behind it, so one loop
        // body can check any such pair.
        std::string CMachinePropPage::*member;
        std::string MachineSettings::*field;
        std::string stored;
        // The shown form writes a control character as a backslash and three decimal digits, and
        // doubles a backslash. A stored CR LF (13, 10) is shown as \013\010, and a space (32) in
        // the delimiter as \032.
        std::string shown;
    } cases[] = {
        // Spaces are kept in the message strings, escaped in the delimiter and directory format.
        {&CMachinePropPage::m_strMessageStart, &MachineSettings::MessageStart, "%\r\nO1", "%\\013\\010O1"},
        {&CMachinePropPage::m_strMessageEnd, &MachineSettings::MessageEnd, "M30 \\ %", "M30 \\\\ %"},
        {&CMachinePropPage::m_strParaDelimiter, &MachineSettings::ParaDelimiter, " ", "\\032"},
        {&CMachinePropPage::m_strParaDelimiter, &MachineSettings::ParaDelimiter, "", ""},
        {&CMachinePropPage::m_strDirFormat, &MachineSettings::DirFormat, "(\\FileName \\FileSize)\r\n",
         "(\\\\FileName\\032\\\\FileSize)\\013\\010"},
        // Plain fields go through as typed.
        {&CMachinePropPage::m_strCommentStart, &MachineSettings::CommentStart, "(\\010", "(\\010"},
    };
    for (const Case& c : cases) {
        // A fresh node for each case keeps one case's setting from reaching the next.
        CMachineNode node;
        MachineSettings settings = node.GetSettings();
        settings.*c.field = c.stored;
        ASSERT_TRUE(node.ApplySettings(settings));
        CMachinePropPage shown;
        shown.SetMachineNode(&node);
        CWizardSheet one;
        one.AddPage(&shown);
        one.Start();
        EXPECT_EQ(shown.*c.member, c.shown) << c.stored;

        // Stored back from the shown form: the same value.
        settings.*c.field = "changed";
        // The node's value is overwritten while the page still holds the text it read at the
        // start. The last check can then pass only if ApplyToMachineNode turns that text back and
        // writes it.
        ASSERT_TRUE(node.ApplySettings(settings));
        EXPECT_TRUE(shown.ApplyToMachineNode(&node));
        EXPECT_EQ(node.GetSettings().*c.field, c.stored) << c.shown;
    }
}

TEST_F(MachinePageTest, ADelimiterHoldingCrOrLfIsRefusedAndNothingIsStored) {
    Start(&machine);
    const MachineSettings before = machine.GetSettings();
    // These are typed in the escaped form: \010 is LF and \013 is CR. One of them anywhere in the
    // delimiter is enough, as in the comma followed by both. 266 is more than a byte can hold, and
    // that entry is refused too.
    for (const char* typed : {"\\010", "\\013", ",\\013\\010", "\\266\\010"}) {
        page.m_strParaDelimiter = typed;
        // A valid change on the same page goes along with the bad delimiter, so comparing the
        // whole settings below shows that a refusal stores none of the page's fields.
        page.m_strCommentStart = "[";
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), 0) << typed;
        ASSERT_FALSE(ui.Texts().empty());
        EXPECT_EQ(ui.Texts().back(), "Can't use CR/LF as a parameter delimiter.");
        EXPECT_EQ(machine.GetSettings(), before) << typed;
    }
    // The refused page is still active and keeps what was typed, so correcting the delimiter alone
    // lets Next through, and the "[" from the loop is stored with it.
    page.m_strParaDelimiter = "\\032";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(machine.GetSettings().ParaDelimiter, " ");
    EXPECT_EQ(machine.GetSettings().CommentStart, "[");
}

TEST_F(MachinePageTest, TheSendDelayMustBeAnUnsignedNumber) {
    Start(&machine);
    // Empty, signed, followed by a letter, and 4294967296, which is 2^32 and so one more than 32
    // unsigned bits can hold. The machine keeps its initial delay of 2000 each time.
    for (const char* typed : {"", "-1", "12a", "4294967296"}) {
        page.m_strDelay = typed;
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), 0) << typed;
        EXPECT_EQ(machine.GetSettings().Delay, 2000u) << typed;
    }
    // 2^32 - 1, the largest value accepted, must arrive without being cut or turned negative.
    page.m_strDelay = "4294967295";
    page.m_bMultipleTasks = true;
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(machine.GetSettings().Delay, 4294967295u);
    EXPECT_EQ(machine.GetSettings().MultipleTasks, 1u);
}

TEST_F(MachinePageTest, APageWithoutAMachineShowsNothingAndStoresNothing) {
    Start(nullptr);
    EXPECT_EQ(page.m_strMessageStart, "");
    EXPECT_EQ(page.m_strDelay, "");
    // There is no Back, as no page comes before this one.
    EXPECT_EQ(sheet.GetWizardButtons(), kNext | kDisabledFinish);
    page.m_strDelay = "5";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // The page was never given this machine, so its settings must still equal newly made ones; the
    // typed 5 has nowhere to go.
    EXPECT_EQ(machine.GetSettings(), MachineSettings());
}

// ---- The machine's whole sheet -----------------------------------------------------------------

// Runs each sheet by a script of the user's steps.
class StepRunner : public ISheetRunner {
public:
    // The whole script runs inside this call, in place of a user at a window. A script that
    // returns without ending the sheet counts as cancelled, and so does a runner with no steps.
    int RunSheet(CWizardSheet& sheet) override {
        sheet.Start();
        if (steps)
            steps(sheet);
        return sheet.IsEnded() ? sheet.GetResult() : kResultCancel;
    }
    std::function<void(CWizardSheet&)> steps;
};

class MachineSheetTest : public ::testing::Test {
protected:
    MachineSheetTest() : uiScope(ui) {
        // One message is put in each map before the sheet opens, so a test can tell texts that
        // were kept from texts the pages made.
        machine.SetName("Lathe");
        machine.m_FileErrorMessages = {{2, "missing"}};
        machine.m_ResultMessages = {{5001, "failed"}};
    }
    // The answer is true after Finish and false after Cancel.
    bool Show() { return CNodePropertySheets(runner, pages).ShowNodeProperties(&machine); }

    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    CNodePageRegistry pages;
    StepRunner runner;
    CMachineNode machine;
};

TEST_F(MachineSheetTest, CancelLeavesBothMapsButKeepsTheMachinePagesValues) {
    runner.steps = [](CWizardSheet& sheet) {
        // The casts in these scripts rely on the order of the sheet's pages: the machine page at
        // 0, the Message Manager at 1 and the Format Message page at 2.
        static_cast<CMachinePropPage&>(*sheet.GetPage(0)).m_strCancel = "STOP";
        sheet.PressNext();
        auto& manager = static_cast<CMachineErrorPage&>(*sheet.GetPage(1));
        // Removing all and adding all again replaces the two seeded texts with default ones in the
        // working copies, so the maps differ from the machine's own before Cancel.
        manager.OnRemoveAllMessages();
        manager.OnAddAllMessages();
        sheet.PressNext();
        static_cast<CMachineUserErrorPage&>(*sheet.GetPage(2)).m_strText = "edited";
        sheet.PressNext();
        sheet.PressCancel();
    };
    EXPECT_FALSE(Show());
    EXPECT_EQ(machine.m_FileErrorMessages, (CMachineMessageMap{{2, "missing"}}));
    EXPECT_EQ(machine.m_ResultMessages, (CMachineMessageMap{{5001, "failed"}}));
    EXPECT_EQ(machine.GetSettings().CancelKeyword, "STOP");  // stored when the page was left
}

TEST_F(MachineSheetTest, FinishCopiesTheEditedMapsIntoTheMachine) {
    runner.steps = [](CWizardSheet& sheet) {
        sheet.PressNext();
        auto& manager = static_cast<CMachineErrorPage&>(*sheet.GetPage(1));
        // Adding all leaves messages that were already chosen as they are, which is why "missing"
        // and "failed" are still there at the end.
        manager.OnAddAllMessages();
        sheet.PressNext();
        // The first chosen message is file error 1; its text is edited before going on.
        auto& format = static_cast<CMachineUserErrorPage&>(*sheet.GetPage(2));
        EXPECT_EQ(format.m_strName, "Invalid Function");
        format.m_strText = "(BAD FUNCTION)";
        sheet.PressNext();
        EXPECT_EQ(format.m_strName, "File Not Found");
        EXPECT_EQ(format.m_strText, "missing");  // kept: it was chosen before
        // Next goes through the chosen messages one at a time while the page index stays 2, and
        // leaves the page after the last one.
        while (sheet.GetActiveIndex() == 2)
            sheet.PressNext();
        sheet.PressFinish();
    };
    EXPECT_TRUE(Show());
    EXPECT_EQ(machine.m_FileErrorMessages.size(), GetFileErrorCount());
    EXPECT_EQ(machine.m_ResultMessages.size(), GetReceiveResultCount());
    EXPECT_EQ(machine.m_FileErrorMessages.at(1), "(BAD FUNCTION)");
    EXPECT_EQ(machine.m_FileErrorMessages.at(2), "missing");
    EXPECT_EQ(machine.m_ResultMessages.at(5001), "failed");
    // This message was not chosen before, so it carries the default text: the machine's message
    // start, the name in upper case between parentheses, then the message end.
    EXPECT_EQ(machine.m_ResultMessages.at(5000), "%\r\nO1(RECEIVE CONFIRMED)\r\nM30\r\n%");
}

// ---- Message Manager page ----------------------------------------------------------------------

class MessagePagesTest : public ::testing::Test {
protected:
    MessagePagesTest() : uiScope(ui) {
        // Both pages get pointers to the same two maps, so a message added in the manager is there
        // for the format page at once. The maps belong to the fixture, not to the machine, which
        // is passed for the settings that default texts are made from.
        manager.SetMessageMaps(&machine, &fileErrors, &results);
        format.SetMessageMaps(&fileErrors, &results);
        sheet.AddPage(&before);
        sheet.AddPage(&manager);
        sheet.AddPage(&format);
        sheet.AddPage(&afterPage);
        sheet.Start();
        sheet.PressNext();  // on the Message Manager
    }

    // Rows are found by their visible name, so tests don't depend on sorted positions. An unknown
    // name gives -1, which OnAddMessage ignores, so a misspelt name shows up later as a missing
    // map entry.
    int LibraryRow(const std::string& name) const {
        for (size_t i = 0; i < manager.GetLibrary().size(); ++i)
            if (manager.GetLibrary()[i].text == name)
                return static_cast<int>(i);
        return -1;
    }
    // Look the row up again before each use, since adding and removing messages changes this list.
    int CurrentRow(const std::string& name) const {
        for (size_t i = 0; i < manager.GetCurrent().size(); ++i)
            if (manager.GetCurrent()[i].text == name)
                return static_cast<int>(i);
        return -1;
    }

    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    CMachineNode machine;
    CMachineMessageMap fileErrors;
    CMachineMessageMap results;
    PlainPage before;
    CMachineErrorPage manager;
    CMachineUserErrorPage format;
    PlainPage afterPage;
    CWizardSheet sheet{"Machine"};
};

TEST_F(MessagePagesTest, TheLibraryListsEveryResultByNameWhateverTheMapsHold) {
    for (int round = 0; round < 2; ++round) {
        // Taken anew in each round, because going Back and Next rebuilds the list. The second
        // round sees the library while both maps are full.
        const auto& library = manager.GetLibrary();
        ASSERT_EQ(library.size(), 27u);
        for (size_t i = 1; i < library.size(); ++i) {
            std::string a = library[i - 1].text, b = library[i].text;
            // Lower-cases the two copies, not the library's own texts. The cast to unsigned char
            // is needed because tolower is undefined for negative values other than EOF.
            for (auto* s : {&a, &b})
                for (char& c : *s)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Strictly less, so two names that differ only in case would fail as well.
            EXPECT_LT(a, b);
        }
        EXPECT_EQ(library.front().text, "Access Denied");
        manager.OnAddAllMessages();
        sheet.PressBack();
        sheet.PressNext();  // rebuilt on activation
    }
    EXPECT_EQ(sheet.GetWizardButtons(), kBack | kNext | kDisabledFinish);
}

TEST_F(MessagePagesTest, AddAllThenRemoveAllLeavesBothMapsEmpty) {
    manager.OnAddAllMessages();
    // 21 file errors and 6 receive results make up the library's 27 rows.
    EXPECT_EQ(fileErrors.size(), 21u);
    EXPECT_EQ(results.size(), 6u);
    EXPECT_EQ(manager.GetCurrent().size(), 27u);
    manager.OnRemoveAllMessages();
    EXPECT_TRUE(fileErrors.empty());
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(manager.GetCurrent().empty());
}

TEST_F(MessagePagesTest, RemovingAndAddingAgainResetsTheTextAndADuplicateIsRefused) {
    const MachineSettings settings = machine.GetSettings();
    manager.OnAddMessage(LibraryRow("File Not Found"));
    const std::string made = settings.MessageStart + "(FILE NOT FOUND)" + settings.MessageEnd;
    EXPECT_EQ(fileErrors.at(2), made);
    // Edited straight in the map, so the refused second add can be seen to leave the text alone,
    // and the add after a removal to start from the default again.
    fileErrors[2] = "edited";
    manager.OnAddMessage(LibraryRow("File Not Found"));
    EXPECT_EQ(ui.Texts().back(), "This message ID exists already!");
    EXPECT_EQ(fileErrors.at(2), "edited");
    manager.OnRemoveMessage(CurrentRow("File Not Found"));
    EXPECT_TRUE(fileErrors.empty());
    manager.OnAddMessage(LibraryRow("File Not Found"));
    EXPECT_EQ(fileErrors.at(2), made);
    // No focused row: nothing.
    manager.OnAddMessage(-1);
    manager.OnRemoveMessage(-1);
    EXPECT_EQ(fileErrors.size(), 1u);
}

TEST_F(MessagePagesTest, TheDefaultMessageCarriesTheWholeNameInUpperCase) {
    manager.OnAddMessage(LibraryRow("ZPOST Failed. \\FileName"));
    EXPECT_EQ(results.at(5005), "%\r\nO1(ZPOST FAILED. \\FILENAME)\r\nM30\r\n%");
}

// ---- Format Message page -----------------------------------------------------------------------

TEST_F(MessagePagesTest, WithoutChosenMessagesTheFormatPageSaysSoAndJustChangesPages) {
    sheet.PressNext();
    // The page is still shown when both maps are empty, not skipped.
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(format.m_strName, "You did not choose any error message.");
    EXPECT_FALSE(format.IsTextEnabled());
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    sheet.PressBack();
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // Leaving the page must not store an entry for the notice it displayed.
    EXPECT_TRUE(fileErrors.empty());
    EXPECT_TRUE(results.empty());
}

TEST_F(MessagePagesTest, OnlyReceiveResultsNextShowsTheFirstAndBackFromAfterTheLast) {
    manager.OnAddMessage(LibraryRow("Receive Failed"));
    manager.OnAddMessage(LibraryRow("Strings Not Found"));
    sheet.PressNext();
    EXPECT_EQ(format.m_strName, "Receive Failed");
    // The index is not the position among the chosen messages: this is the first one chosen, yet
    // its index is 1. The -1 below means that no file error is being shown.
    EXPECT_EQ(format.GetReceiveResultIndex(), 1);
    EXPECT_EQ(format.GetFileErrorIndex(), -1);
    sheet.PressNext();
    EXPECT_EQ(format.m_strName, "Strings Not Found");
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    // Coming back from the page after lands on the last message, not the first, so Back retraces
    // the steps of Next.
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(format.m_strName, "Strings Not Found");
    sheet.PressBack();
    EXPECT_EQ(format.m_strName, "Receive Failed");
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
}

TEST_F(MessagePagesTest, FileErrorsComeFirstAndEditedTextsAreStoredOnEachStep) {
    // The receive result is added first on purpose: the format page still begins with the file
    // error, so the order goes by kind and not by when a message was added.
    manager.OnAddMessage(LibraryRow("Receive Confirmed"));
    manager.OnAddMessage(LibraryRow("Disk Full - Can Not Complete"));
    sheet.PressNext();
    EXPECT_EQ(format.m_strName, "Disk Full - Can Not Complete");
    format.m_strText = "first";
    sheet.PressNext();
    EXPECT_EQ(format.m_strName, "Receive Confirmed");
    EXPECT_EQ(fileErrors.at(14), "first");
    format.m_strText = "second";
    sheet.PressBack();  // stored, back to the file error with its stored text
    EXPECT_EQ(format.m_strName, "Disk Full - Can Not Complete");
    EXPECT_EQ(format.m_strText, "first");
    EXPECT_EQ(results.at(5000), "second");
}

TEST_F(MessagePagesTest, OneMessageNextStoresAndLeavesBackReturnsToIt) {
    manager.OnAddMessage(LibraryRow("Device Not Ready"));
    // A single message is both the first and the last, so one Next stores its text and leaves the
    // page.
    sheet.PressNext();
    EXPECT_EQ(format.m_strName, "Device Not Ready");
    format.m_strText = "M00 (CHECK DEVICE)";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    EXPECT_EQ(fileErrors.at(21), "M00 (CHECK DEVICE)");
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(format.m_strName, "Device Not Ready");
    // The text is read from the map again, so the edit is shown and not the default.
    EXPECT_EQ(format.m_strText, "M00 (CHECK DEVICE)");
}

}  // namespace
