// A command's pages without windows: the command page's flag writes, the paths page's folder
// checks and write-back, the protocol chain page's level filter, layer rules, editing and apply
// (refused while the command runs), and the start page's Back.
#include "explorer/command_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "celltree/file_dialog.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/run/command_run.h"
#include "explorer/node_properties.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "support/fake_user_interface.h"
#include "support/recording_file_dialogs.h"
#include "support/temp_dir.h"

namespace {

using namespace wizard;

// Members are destroyed in reverse order, so the command goes first and uiScope, which was built
// on ui, goes before ui. Keep ui declared above uiScope, since the constructor passes it on.
class CommandPagesTest : public ::testing::Test {
protected:
    CommandPagesTest() : uiScope(ui) {}
    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    test_support::ScopedTempDir temp;
    CProtocolHeaderNode command;
};

// ---- Command page ------------------------------------------------------------------------------

TEST_F(CommandPagesTest, CommandPageShowsTheDirectionAndWritesAllItsValuesOnlyWhenChanged) {
    // Each starting value has something the page cannot show: 3 sets both direction bits, 7
    // matches no icon radio, and 0x6 and 0x11 carry bits outside bit 0. The checks below see
    // whether those survive a write.
    command.SetInitialTransferFlags(3);
    command.CommandIcon = 7;
    command.Flags1 = kFlags1SendAllFiles | kFlags1ClientCommand;
    command.Flags2 = 0x6;
    command.StartupFlags = 0x11;
    command.RemoteCommand = "O1000";
    CWizardSheet sheet;
    CCellProtHeadPage page;
    page.SetCommand(&command);
    sheet.AddPage(&page);
    sheet.Start();
    EXPECT_EQ(sheet.GetWizardButtons(), kNext | kDisabledFinish);
    EXPECT_EQ(page.GetDirectionRadio(), CCellProtHeadPage::kSendId);
    // Icon 7 has no radio of its own, so the page falls back to showing the first one. The command
    // keeps 7 until an icon is really chosen.
    EXPECT_EQ(page.GetIconRadio(), CCellProtHeadPage::kIconIds[0]);
    EXPECT_TRUE(page.m_bClientCommand);
    EXPECT_TRUE(page.m_bStartup);
    EXPECT_EQ(page.m_strRemoteRequest, "O1000");

    // Untouched: nothing written, 3 kept.
    EXPECT_FALSE(page.ApplyToCommand(&command));
    EXPECT_EQ(command.InitialTransferFlags, 3u);

    // Only a check box: all eight items written, icon 7 and the other flag bits kept.
    page.m_bMachineErrors = true;
    // The check box was set straight through its member, so the page has to be told that something
    // changed. Without this, Apply would return false, as it did above.
    page.MarkModified();
    EXPECT_TRUE(page.ApplyToCommand(&command));
    // The first icon radio was only a fallback display. Writing it back here would turn 7 into
    // another icon although the user never touched it.
    EXPECT_EQ(command.CommandIcon, 7u);
    EXPECT_EQ(command.Flags1, kFlags1SendAllFiles | kFlags1ClientCommand | kFlags1SendMachineErrors);
    EXPECT_EQ(command.Flags2, 0x6u);
    EXPECT_EQ(command.StartupFlags, 0x11u);
    EXPECT_EQ(command.InitialTransferFlags, 1u);  // the direction shown, as a whole word
    EXPECT_EQ(command.GetTransferFlags(), 1u);

    // Clearing bit 0 of each word keeps the rest.
    page.m_bClientCommand = false;
    page.m_bStartup = false;
    page.m_bInvisible = false;
    page.ChooseDirection(2);
    page.ChooseIcon(3);
    page.m_strRemoteRequest = "O2000";
    EXPECT_TRUE(page.ApplyToCommand(&command));
    EXPECT_EQ(command.Flags1, kFlags1SendAllFiles | kFlags1SendMachineErrors);
    // 0x11 with bit 0 cleared is 0x10: the box owns bit 0 alone, and bit 4 passes through.
    EXPECT_EQ(command.StartupFlags, 0x10u);
    EXPECT_EQ(command.InitialTransferFlags, 2u);
    EXPECT_EQ(command.GetTransferFlags(), 2u);
    EXPECT_EQ(command.CommandIcon, 3u);
    EXPECT_EQ(command.RemoteCommand, "O2000");
}

TEST_F(CommandPagesTest, CommandPageDirectionComesFromTheLowestBit) {
    // Bit 0 is looked at before bit 1, so 3 reads as Send, not Receive. A value with neither bit,
    // such as 0 or 0x10, shows Other.
    const struct {
        uint32_t flags;
        int radio;
    } cases[] = {{0, CCellProtHeadPage::kOtherId},
                 {1, CCellProtHeadPage::kSendId},
                 {2, CCellProtHeadPage::kReceiveId},
                 {3, CCellProtHeadPage::kSendId},
                 {0x10, CCellProtHeadPage::kOtherId}};
    for (const auto& c : cases) {
        CProtocolHeaderNode node;
        node.SetInitialTransferFlags(c.flags);
        CWizardSheet sheet;
        CCellProtHeadPage page;
        page.SetCommand(&node);
        sheet.AddPage(&page);
        sheet.Start();
        EXPECT_EQ(page.GetDirectionRadio(), c.radio) << c.flags;
    }
}

// ---- Paths page --------------------------------------------------------------------------------

TEST_F(CommandPagesTest, CheckFolderPassesFailsAndCreatesAsAnswered) {
    // The temporary stream closes at the end of its statement, so the file is on disk before any
    // folder check looks at it.
    const std::string file = temp.Join("taken");
    std::ofstream(file) << "x";
    const std::string existing = temp.Join("there");
    std::filesystem::create_directories(existing);
    // A name with a line break and a right-to-left mark is shown, never obeyed, in every message.
    const std::string hostileFile = temp.Join("z\nOK\xE2\x80\x8F");
    std::ofstream(hostileFile) << "x";
    const struct {
        std::string text;
        // Replies for the questions the check is expected to ask; an empty list means no question
        // is expected.
        std::vector<int> answers;
        // Passing does not mean the folder exists. Answering No for a missing folder passes and
        // leaves it missing, so this is kept apart from the next column.
        bool passes;
        bool exists;               // a folder is there afterwards
        const char* messageStart;  // the first message shown, or null for none
    } cases[] = {
        {"", {}, true, false, nullptr},
        {file, {}, false, false, "Cannot create directory:"},
        {temp.Join("missing"), {IDNO}, true, false, "The directory "},
        {temp.Join("made/deep"), {IDYES}, true, true, "The directory "},
        {file + "/below", {IDYES}, false, false, "The directory "},  // a file in the way: 263 follows
        {existing, {}, true, true, nullptr},
        {hostileFile, {}, false, false, "Cannot create directory:"},
        {hostileFile + "/below", {IDYES}, false, false, "The directory "},
    };
    for (const auto& c : cases) {
        // A new fake for each case, set over the fixture's one, starts with no texts. The first
        // text read below therefore belongs to this case.
        FakeUserInterface answers;
        ScopedUserInterface scope(answers);
        for (int answer : c.answers)
            answers.ScriptAnswers({answer});
        EXPECT_EQ(CProtHeadPathsPage::CheckFolder(c.text), c.passes) << c.text;
        EXPECT_EQ(std::filesystem::is_directory(c.text), c.exists) << c.text;
        const std::vector<std::string> texts = answers.Texts();
        if (c.messageStart == nullptr) {
            EXPECT_TRUE(texts.empty()) << c.text;
            continue;
        }
        ASSERT_FALSE(texts.empty()) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(texts.front().rfind(c.messageStart, 0), 0u) << texts.front();
        // The message must hold the path in its display form. For the names with a line break that
        // differs from the raw text, so comparing with c.text would not do.
        EXPECT_NE(texts.front().find(DisplayName(c.text)), std::string::npos) << texts.front();
        // Only a creation that was agreed to and then failed gives a second message. For a path
        // below a regular file, the question comes first, Yes is answered, creation fails because
        // the parent is no folder, and the "Unable" text follows. A path that is itself a file
        // stops at its "Cannot" message.
        if (!c.passes && texts.front().rfind("Cannot", 0) != 0) {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[1], "Unable to create directory " + DisplayName(c.text));
        }
    }
}

TEST_F(CommandPagesTest, PathsPageChecksWhatWasReadBackAndWritesEveryValue) {
    command.Flags1 = kFlags1ClientCommand | kFlags1SendAllFiles;
    command.BackupNum = 0;
    command.StartupDirectory = temp.Path();
    CWizardSheet sheet;
    // This page gets no command: it only stands in front, so that the paths page is not the first
    // one and has not been shown when the sheet starts.
    CCellProtHeadPage head;
    CProtHeadPathsPage page;
    page.SetCommand(&command);
    sheet.AddPage(&head);
    sheet.AddPage(&page);
    sheet.Start();
    // The page reads the command when it is first shown, not when SetCommand is called. Its fields
    // must not be read or set by a test before that, as loading would overwrite them.
    EXPECT_FALSE(page.IsLoaded());
    sheet.PressNext();
    ASSERT_TRUE(page.IsLoaded());
    EXPECT_EQ(sheet.GetWizardButtons(), kBack | kNext | kDisabledFinish);
    EXPECT_EQ(page.m_strBackupNum, "1");  // 0 is shown as 1
    EXPECT_TRUE(page.m_bSendAllFiles);

    // A backup directory named like a file is emptied; a wildcard default directory is not checked.
    const std::string file = temp.Join("backup.txt");
    std::ofstream(file) << "x";
    // Assigning the members stands in for reading the page's controls back, so CheckReadValues can
    // be called directly on them.
    page.m_strBackupDirectory = file;
    page.m_strDefaultDirectory = temp.Join("nowhere/*.nc");
    page.m_strDefaultExtensions = "nc;.txt";
    page.m_strExcludeExtensions = "bak";
    page.m_strBackupNum = "0";
    page.m_bAppend = true;
    page.m_bSearchSubdirectories = true;
    page.m_bSendAllFiles = false;
    page.m_strErrorLog = temp.Join("errors.log");
    // A backup directory that cannot be used does not make the check fail: the field is emptied
    // after a message and the check still returns true.
    EXPECT_TRUE(page.CheckReadValues());
    EXPECT_EQ(page.m_strBackupDirectory, "");
    EXPECT_EQ(page.m_strDefaultDirectory, temp.Join("nowhere/*.nc"));
    // One message proves that the wildcard path was not checked: its folder "nowhere" is missing
    // too, and a check would have asked about it. The error log that does not exist yet raises
    // nothing either.
    ASSERT_EQ(ui.Texts().size(), 1u);  // 410 only

    EXPECT_TRUE(page.ApplyToCommand(&command));
    // The typed "0" is stored as 1, the same lower limit that was used when showing the value.
    EXPECT_EQ(command.BackupNum, 1u);
    EXPECT_EQ(command.DefaultExtensions, "nc;.txt");
    // The text is stored as typed, while the list made from it gives each extension a leading dot:
    // "nc" becomes ".nc" and ".txt" stays as it is.
    EXPECT_EQ(command.m_DefaultExtensionList, (std::vector<std::string>{".nc", ".txt"}));
    EXPECT_EQ(command.m_ExcludeExtensionList, (std::vector<std::string>{".bak"}));
    EXPECT_EQ(command.StartupDirectory, temp.Join("nowhere/*.nc"));
    EXPECT_EQ(command.ErrorLogFileName, temp.Join("errors.log"));
    EXPECT_EQ(command.PathOptions & 1u, 1u);
    // This page changes only its own bits in the word it shares with the command page:
    // send-all-files goes off, search-subdirectories comes on, and the client-command bit is left
    // as it was.
    EXPECT_EQ(command.Flags1, kFlags1ClientCommand | kFlags1SearchSubdirectories);
}

TEST_F(CommandPagesTest, PathsPageKeepsTheUserOnItForANonNumberAndNeverShownWritesNothing) {
    command.StartupDirectory = "/kept";
    // This page is never put in a sheet, so its fields were never loaded. Writing them would
    // replace "/kept" with an empty text, which is why Apply must return false here.
    CProtHeadPathsPage unseen;
    unseen.SetCommand(&command);
    EXPECT_FALSE(unseen.ApplyToCommand(&command));
    EXPECT_EQ(command.StartupDirectory, "/kept");

    CWizardSheet sheet;
    CProtHeadPathsPage page;
    // Gives Next somewhere to go, so staying at index 0 can only come from the refusal.
    CCellProtStart after;
    page.SetCommand(&command);
    sheet.AddPage(&page);
    sheet.AddPage(&after);
    sheet.Start();
    // An empty directory passes the folder check without a message. The single message counted
    // below is then the one about the number.
    page.m_strDefaultDirectory.clear();
    page.m_strBackupNum = "12a";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(ui.Texts().size(), 1u);
    page.m_strBackupNum = "4";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // The numeric member is filled from the text once the text is accepted: "4" becomes 4.
    EXPECT_EQ(page.m_nBackupNum, 4u);
}

TEST_F(CommandPagesTest, PathsPageBrowseActions) {
    CWizardSheet sheet;
    CProtHeadPathsPage page;
    page.SetCommand(&command);
    sheet.AddPage(&page);
    sheet.Start();
    std::string pickedAt;
    // Replaces the folder picker, so no window opens. It records the folder it was asked to start
    // in and returns true, meaning that a folder was chosen.
    page.m_PickFolder = [&](const std::string& initial, std::string* chosen) {
        pickedAt = initial;
        *chosen = temp.Path();
        return true;
    };
    // The default directory's Browse takes only that field's text.
    page.m_strErrorLog = "typed";
    page.OnBrowseDefaultDirectory("/start");
    EXPECT_EQ(pickedAt, "/start");
    EXPECT_EQ(page.m_strDefaultDirectory, temp.Path());

    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory scope(dialogs);
    dialogs.chosen = {temp.Join("O1000.NC")};
    page.OnBrowseDefaultFile();
    // The default file keeps only the name, since its folder has a field of its own. The error log
    // below stores the full path from the same dialog result.
    EXPECT_EQ(page.m_strDefaultFile, "O1000.NC");
    EXPECT_EQ(dialogs.seen.folder, temp.Path());  // started in the default directory
    page.OnBrowseErrorLog();
    EXPECT_EQ(page.m_strErrorLog, temp.Join("O1000.NC"));
    // With nothing chosen the dialog counts as cancelled, and the field must keep its earlier
    // path.
    dialogs.chosen.clear();
    page.OnBrowseErrorLog();
    EXPECT_EQ(page.m_strErrorLog, temp.Join("O1000.NC"));
}

// ---- Protocol chain page -----------------------------------------------------------------------

TEST(ProtocolChainRulesTest, LayerRulesOfAChain) {
    // The cases fit these rules: bit 4 is set on the last entry and on no other, bit 1 may appear
    // on the first entry only, and each entry has some layer. So {5} is valid alone, being first
    // and last at once, while {1, 5} fails because bit 1 turns up again in second place, and {1,
    // 2} fails because nothing closes the chain.
    const struct {
        std::vector<uint32_t> flags;
        bool valid;
    } cases[] = {
        {{1, 4}, true},  {{2, 4}, true},     {{5}, true},        {{1, 2, 2, 4}, true}, {{3, 4}, true},
        {{1, 5}, false}, {{1, 4, 2}, false}, {{1, 2}, false},    {{}, false},          {{4, 4}, false},
        {{0, 4}, false}, {{2, 1, 4}, false}, {{1, 1, 4}, false},
    };
    for (const auto& c : cases) {
        // Spells out the chain for the failure message, as the cases have no names.
        std::string shown;
        for (uint32_t f : c.flags)
            shown += std::to_string(f) + " ";
        EXPECT_EQ(IsValidProtocolChain(c.flags), c.valid) << shown;
    }
}

TEST(ProtocolChainRulesTest, LevelsOfferTheirObjectTypes) {
    // In each row a type offered at one level is offered at the higher ones too. The intermediate
    // level is not a plain range of numbers: 211 and 225 are in it, 212 between them is not.
    const struct {
        uint32_t type;
        bool basic, intermediate, advanced;
    } cases[] = {
        {5, true, true, true},    {71, true, true, true},    {17, false, true, true},
        {201, false, true, true}, {211, false, true, true},  {212, false, false, true},
        {225, false, true, true}, {300, false, false, true}, {9001, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProtocolOffered(kProtocolListBasic, c.type), c.basic) << c.type;
        EXPECT_EQ(IsProtocolOffered(kProtocolListIntermediate, c.type), c.intermediate) << c.type;
        EXPECT_EQ(IsProtocolOffered(kProtocolListAdvanced, c.type), c.advanced) << c.type;
        // A level that is none of the three known values, here 7, acts like the advanced one.
        EXPECT_EQ(IsProtocolOffered(7, c.type), c.advanced) << c.type;
    }
}

TEST(ProtocolChainRulesTest, ImagesAndInsertionPoints) {
    // The order of the tests decides the image: bits 1 and 4 together give 18, then bit 4 gives
    // 17, then bit 2 gives 16, and bit 1 alone gives 15. So 3 gives 16, not 15, and 7 gives 18.
    const std::pair<uint32_t, int> images[] = {{5, 18}, {7, 18}, {4, 17}, {6, 17}, {2, 16}, {3, 16}, {1, 15}, {0, 0}};
    for (const auto& [flags, image] : images)
        EXPECT_EQ(ProtocolLayerImage(flags), image) << flags;
    // A new entry goes right after the selected one. With no selection (-1) it goes after the
    // first entry, or to index 0 when the chain is empty.
    EXPECT_EQ(ChainInsertionIndex(-1, 0), 0);
    EXPECT_EQ(ChainInsertionIndex(-1, 3), 1);
    EXPECT_EQ(ChainInsertionIndex(0, 3), 1);
    EXPECT_EQ(ChainInsertionIndex(2, 3), 3);
}

// Fills in what the page decides by: the type in Signature[0] is matched against the level, and
// layer flags of 0 keep an entry out of both lists.
CProtocolInfo Info(const std::string& name, uint32_t type, uint32_t layer) {
    CProtocolInfo info;
    info.Name = name;
    info.Signature[0] = type;
    info.LayerFlags = layer;
    info.Version = 5;
    return info;
}

// Gives the command three children, of which the page shows two. Serial (layer 4) stands before
// Framing (layer 2) on purpose: that order is not a valid chain, and the Finish test relies on it.
class ChainPageTest : public CommandPagesTest {
protected:
    void SetUp() override {
        for (const CProtocolInfo& info : {Info("Serial", 5, 4), Info("Framing", 17, 2), Info("Hidden", 5, 0)}) {
            auto node = std::make_unique<CProtocolNode>();
            node->GetInfo() = info;
            // The name is set on the node as well as in its info, because ChildNames reads the
            // node and ChainNames reads the page's entries.
            node->SetName(info.Name);
            command.AddTail(std::move(node));
        }
        sheet.AddPage(&page);
        page.SetCommand(&command);
    }
    // At the advanced level the library comes out sorted as Alpha, Wide, Zeta, with Off left out.
    // The selection indexes used in the tests refer to that order, not to the order given here.
    void Start(int level) {
        sheet.Start();
        page.OfferLibrary({Info("Zeta", 5, 1), Info("Alpha", 17, 2), Info("Wide", 300, 4), Info("Off", 5, 0)}, level);
    }
    // Names in the page's own working copy. They differ from ChildNames, which reads the command's
    // nodes, from the first edit until Apply.
    std::vector<std::string> ChainNames() const {
        std::vector<std::string> names;
        for (const auto& entry : page.GetChain())
            names.push_back(entry->Name);
        return names;
    }
    std::vector<std::string> ChildNames() const {
        std::vector<std::string> names;
        // GetNext returns the node at pos and moves pos on, so the loop ends when pos becomes null
        // after the last child.
        for (NodePosition pos = command.GetHeadPosition(); pos;)
            names.push_back(command.GetNext(pos)->GetName());
        return names;
    }
    CWizardSheet sheet;
    CCellProtocolPage page;
};

TEST_F(ChainPageTest, LibraryIsFilteredByLevelAndSortedAndTheChainHidesEntriesWithoutLayers) {
    const struct {
        int level;
        std::vector<std::string> offered;
    } cases[] = {{kProtocolListBasic, {"Zeta"}},
                 {kProtocolListIntermediate, {"Alpha", "Zeta"}},
                 {kProtocolListAdvanced, {"Alpha", "wide", "Zeta"}}};
    for (const auto& c : cases) {
        // Lower-case "wide" is expected between Alpha and Zeta, so the sort ignores case;
        // comparing bytes would put it last. Each call replaces the earlier library, so the cases
        // do not add up.
        page.OfferLibrary({Info("Zeta", 5, 1), Info("Alpha", 17, 2), Info("wide", 300, 4), Info("Off", 5, 0)}, c.level);
        std::vector<std::string> names;
        for (const CProtocolInfo& info : page.GetLibrary())
            names.push_back(info.Name);
        EXPECT_EQ(names, c.offered) << c.level;
    }
    sheet.Start();
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Serial", "Framing"}));
    EXPECT_EQ(page.m_nChainSelection, 1);  // the last item
    EXPECT_TRUE(sheet.GetButtonState().nextFinishSwapped);
}

TEST_F(ChainPageTest, AnEmptyLibraryIsExplainedByWhatIsLoadedAndTheLevel) {
    const std::string basic =
        "The Basic protocol list offers none of the loaded protocol objects: choose "
        "Intermediate or Advanced in the Options menu.";
    const std::string intermediate =
        "The Intermediate protocol list offers none of the loaded protocol objects: "
        "choose Advanced in the Options menu.";
    // Entries without layers count as not loaded, so a library holding only Off gets the same note
    // as an empty one. A note about the level appears only when a usable entry exists but is
    // filtered out, and it is empty as soon as one entry is offered.
    const struct {
        std::vector<CProtocolInfo> loaded;
        int level;
        std::string note;
    } cases[] = {{{}, kProtocolListAdvanced, "No protocol object is loaded."},
                 {{Info("Off", 5, 0)}, kProtocolListBasic, "No protocol object is loaded."},
                 {{Info("Alpha", 17, 2)}, kProtocolListBasic, basic},
                 {{Info("Wide", 300, 4)}, kProtocolListIntermediate, intermediate},
                 {{Info("Alpha", 17, 2)}, kProtocolListIntermediate, ""},
                 {{Info("Wide", 300, 4)}, kProtocolListAdvanced, ""}};
    for (const auto& c : cases) {
        page.OfferLibrary(c.loaded, c.level);
        EXPECT_EQ(page.GetLibraryNote(), c.note) << c.level << " " << c.loaded.size();
    }
    // The notes are the language catalogue's where it has them.
    const auto catalogue = CLanguageCatalogue::Parse(
        "23248\tAucun objet de protocole n'est charg\xc3\xa9.\n"
        "23249\tLa liste de base n'offre aucun protocole.\n"
        "23250\tLa liste interm\xc3\xa9"
        "diaire n'offre aucun protocole.\n");
    ASSERT_NE(catalogue, nullptr);
    // From here on the page's notes come from the catalogue. The pointer is a plain one to an
    // object owned by this test, so it has to be reset before the test ends.
    SetThreadResourceModule(catalogue.get());
    std::vector<std::string> notes;
    for (const auto& [loaded, level] : {std::pair{std::vector<CProtocolInfo>{}, kProtocolListAdvanced},
                                        std::pair{std::vector{Info("Alpha", 17, 2)}, kProtocolListBasic},
                                        std::pair{std::vector{Info("Wide", 300, 4)}, kProtocolListIntermediate}}) {
        page.OfferLibrary(loaded, level);
        notes.push_back(page.GetLibraryNote());
    }
    // Reset before the comparison: the catalogue dies with this test, and the other tests expect
    // the built-in English texts.
    SetThreadResourceModule(nullptr);
    // The literal is split after \xa9 because the "d" that follows would otherwise be read as one
    // more hex digit of the escape.
    EXPECT_EQ(notes, (std::vector<std::string>{"Aucun objet de protocole n'est charg\xc3\xa9.",
                                               "La liste de base n'offre aucun protocole.",
                                               "La liste interm\xc3\xa9"
                                               "diaire n'offre aucun protocole."}));
}

TEST_F(ChainPageTest, AddRemoveUpAndDownEditTheChainShown) {
    Start(kProtocolListAdvanced);
    // Add with nothing selected in a chain of two: second place.
    page.m_nChainSelection = -1;
    page.m_nLibrarySelection = 2;  // Zeta
    page.OnAdd();
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Serial", "Zeta", "Framing"}));
    // The selection moves to the new entry, which is why the OnDown further below moves Zeta
    // without selecting it first.
    EXPECT_EQ(page.m_nChainSelection, 1);
    EXPECT_TRUE(page.IsModified());

    // A second page on the same command starts unmodified, which the first no longer is. It loads
    // Serial and Framing, since the edit above has not been applied, so index 1 is its last entry.
    CCellProtocolPage fresh;
    CWizardSheet other;
    other.AddPage(&fresh);
    fresh.SetCommand(&command);
    other.Start();
    fresh.m_nChainSelection = 0;
    fresh.OnUp();
    fresh.m_nChainSelection = 1;
    fresh.OnDown();
    EXPECT_FALSE(fresh.IsModified());  // first up and last down do nothing

    page.OnDown();
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Serial", "Framing", "Zeta"}));
    // The selection travels with the moved entry, so repeated presses keep moving the same one.
    EXPECT_EQ(page.m_nChainSelection, 2);
    page.m_nChainSelection = 0;
    page.OnUp();  // the first: nothing
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Serial", "Framing", "Zeta"}));
    page.m_nChainSelection = 1;
    page.OnUp();
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Framing", "Serial", "Zeta"}));

    // Remove asks first; No changes nothing.
    ui.ScriptAnswers({IDNO, IDYES});
    page.m_nChainSelection = 1;
    page.OnRemove();
    EXPECT_EQ(ChainNames().size(), 3u);
    // No new selection is needed: the refused removal left index 1 selected, so the same entry,
    // Serial, is now removed.
    page.OnRemove();
    EXPECT_EQ(ChainNames(), (std::vector<std::string>{"Framing", "Zeta"}));
    // Index 1 stays selected and now names Zeta, which moved up into the gap.
    EXPECT_EQ(page.m_nChainSelection, 1);
    ASSERT_EQ(ui.Texts().size(), 2u);
    EXPECT_EQ(ui.Texts()[0], "This will delete all configuration information for this object. Are you sure?");
}

TEST_F(ChainPageTest, FinishNeedsAValidChainThenApplyRebuildsTheChildrenInOrder) {
    Start(kProtocolListAdvanced);
    // Serial, Framing: the last layer is not at the end.
    sheet.PressFinish();
    // The flags in order are 4, 2, which the chain rules refuse, so the sheet stays open for
    // correction.
    EXPECT_FALSE(sheet.IsEnded());
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0], "The specified protocol chain is incorrect.");
    // Moving Serial down gives 2, 4, a valid chain, so the next Finish goes through.
    page.m_nChainSelection = 0;
    page.OnDown();
    sheet.PressFinish();
    ASSERT_TRUE(sheet.IsEnded());

    // Marks an old node. The command still has its original children here, because Finish ends the
    // sheet without touching them; only Apply rebuilds.
    command.GetAt(command.GetHeadPosition())->SetMemoText("old");
    // Apply returns 1 when the children were rebuilt and 0 when they were left alone.
    EXPECT_EQ(page.ApplyToCommand(&command), 1);
    EXPECT_EQ(ChildNames(), (std::vector<std::string>{"Framing", "Serial"}));  // "Hidden" is dropped
    EXPECT_EQ(command.GetAt(command.GetHeadPosition())->GetMemoText(), "");    // new nodes
    NodePosition pos = command.GetHeadPosition();
    // The two calls depend on their order: the first reads Framing and moves pos on, the second
    // reads Serial.
    EXPECT_EQ(command.GetNext(pos)->GetIconNumber(), 0);
    EXPECT_EQ(command.GetNext(pos)->GetIconNumber(), 1);  // the last layer
}

TEST_F(ChainPageTest, AnUnchangedChainIsNotRebuilt) {
    Start(kProtocolListAdvanced);
    command.GetAt(command.GetHeadPosition())->SetMemoText("kept");
    // Called directly because this test does not press Finish.
    page.CollectChain();
    EXPECT_EQ(page.ApplyToCommand(&command), 0);
    EXPECT_EQ(command.GetAt(command.GetHeadPosition())->GetMemoText(), "kept");
    // All three children remain, the one without layers included. Only a rebuild drops it, so an
    // unchanged chain must not cause one.
    EXPECT_EQ(ChildNames().size(), 3u);
}

TEST_F(ChainPageTest, ApplyingToARunningCommandKeepsItsChainAndSaysWhy) {
    Start(kProtocolListAdvanced);
    page.m_nLibrarySelection = 0;
    // The chain has to differ from the command's children. Otherwise Apply would return 0 for an
    // unchanged chain and the running case would not be tested.
    page.OnAdd();
    page.CollectChain();
    const std::vector<std::string> before = ChildNames();
    // Setting the flag by hand is enough to make IsRunning true, so no run has to be started.
    command.m_Run->SetRunFlagBits(kRunInProgress);
    ASSERT_TRUE(command.IsRunning());
    EXPECT_EQ(page.ApplyToCommand(&command), 0);
    // Cleared straight after the call, so that the flag does not stay on while the fixture is torn
    // down.
    command.m_Run->ClearRunFlagBits(kRunInProgress);
    EXPECT_EQ(ChildNames(), before);  // neither removed nor doubled
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_NE(ui.Texts()[0].find("the command is running"), std::string::npos);
}

TEST_F(ChainPageTest, ItsSwappedButtonsOfferNoButtonThatDoesNothing) {
    Start(kProtocolListAdvanced);
    const WizardButtonState state = sheet.GetButtonState();
    EXPECT_TRUE(state.nextFinishSwapped);
    // Back is on although no page stands in front: on this page it ends the sheet, as the next
    // test shows.
    EXPECT_TRUE(state.backEnabled);
    EXPECT_TRUE(state.finishEnabled);  // captioned Next: it ends the page's wizard
    // Next, captioned Finish, has no page to go to: it is off.
    EXPECT_FALSE(state.nextEnabled);
}

TEST_F(ChainPageTest, BackOnAChainPageAloneEndsItsSheetWithBack) {
    Start(kProtocolListAdvanced);
    sheet.PressBack();
    EXPECT_TRUE(sheet.IsEnded());
    // The separate result lets the caller tell Back from a cancel.
    EXPECT_EQ(sheet.GetResult(), kResultBack);
    // The chain shown is one that Finish refuses, so the lack of a message proves that Back does
    // not check it.
    EXPECT_TRUE(ui.Texts().empty());
}

// ---- Start page --------------------------------------------------------------------------------

TEST(ProtocolStartTest, BackEndsTheSheetUnlessItIsTheFirstPage) {
    for (bool firstPage : {false, true}) {
        CWizardSheet sheet;
        CCellProtStart start;
        CCellNamePage name;
        start.m_bFirstPage = firstPage;
        sheet.AddPage(&start);
        // A page after the start page, so that there is somewhere to go next and Finish is
        // expected to be off.
        sheet.AddPage(&name);
        sheet.Start();
        EXPECT_EQ(start.GetShownText(), "Edit Protocol Object Properties");
        EXPECT_EQ(sheet.GetButtonState().backEnabled, !firstPage);
        EXPECT_FALSE(sheet.GetButtonState().finishEnabled);
        // On a first page Back is disabled, and pressing it must leave the sheet open. The result
        // then still reads as the cancel value, because the sheet has not ended.
        sheet.PressBack();
        EXPECT_EQ(sheet.IsEnded(), !firstPage);
        EXPECT_EQ(sheet.GetResult(), firstPage ? kResultCancel : kResultBack);
    }
    CCellProtStart titled;
    titled.m_strStartText = "Mill - Send Properties";
    EXPECT_EQ(titled.GetShownText(), "Mill - Send Properties");
}

TEST(CommandPagesRegistryTest, TheProgramsRegistryMakesEveryPageOfACommandsSheets) {
    CProtocolHeaderNode command;
    CNodePageRegistry& registry = GetNodePageRegistry();
    NodePageSetup setup;
    setup.node = &command;
    setup.firstPage = true;
    setup.startText = "Start";
    // The page made here lives only until the end of the statement, which is enough for a check of
    // its type.
    EXPECT_NE(dynamic_cast<CCellProtHeadPage*>(registry.Make(NodePageKind::CommandHead, setup).get()), nullptr);
    EXPECT_NE(dynamic_cast<CProtHeadPathsPage*>(registry.Make(NodePageKind::CommandPaths, setup).get()), nullptr);
    EXPECT_NE(dynamic_cast<CCellProtocolPage*>(registry.Make(NodePageKind::ProtocolChain, setup).get()), nullptr);
    // Kept in a variable because startPage points into it and is read after the cast.
    auto start = registry.Make(NodePageKind::ProtocolStart, setup);
    auto* startPage = dynamic_cast<CCellProtStart*>(start.get());
    ASSERT_NE(startPage, nullptr);
    EXPECT_TRUE(startPage->m_bFirstPage);
    EXPECT_EQ(startPage->GetShownText(), "Start");
}

}  // namespace
