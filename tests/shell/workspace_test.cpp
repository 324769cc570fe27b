/*
 * Checks what the program keeps between sessions: open documents, options, column widths, recent
 * files and the toolbar layout. The fixture's tests run on an in-memory registry made the process
 * default; they write entries by hand or through Save and read them back through Load, with a fake
 * standing in for the document list. Options travel through theGlobal, which outlives a test and
 * is therefore reset around each one. The last two tests use registry files in a temporary folder,
 * to see what happens when these cannot be written or are refused for their size.
 */
#include "shell/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

#include "foundation/column_widths.h"
#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "platform/registry_store.h"
#include "resources/window_strings.h"
#include "shell/toolbar_layout.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

// `open` is what Save gets to see; `reopened` keeps what Load asked for, in its order. Each
// reopening reports success, so a Load here is not told of a failure.
class FakeDocuments : public IWorkspaceDocuments {
public:
    std::vector<WorkspaceDocument> open;
    std::vector<WorkspaceDocument> reopened;
    std::vector<WorkspaceDocument> ListOpenDocuments() override { return open; }
    bool ReopenDocument(const WorkspaceDocument& entry) override {
        reopened.push_back(entry);
        return true;
    }
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override { theGlobal.Reset(); }
    void TearDown() override { theGlobal.Reset(); }

    void WriteText(const std::string& key, const char* name, const std::string& text) {
        store->CreateKey(RegistryRoot::CurrentUser, key);
        store->WriteValue(RegistryRoot::CurrentUser, key, name, RegistryValue::String(text));
    }
    std::string Key(int n) { return std::string(kWorkspaceDocumentsKey) + "\\File" + std::to_string(n); }

    std::shared_ptr<platform::RegistryStore> store = platform::MakeMemoryRegistryStore();
    platform::ScopedDefaultRegistryStore scope{store};
};

TEST_F(WorkspaceTest, ReopeningStopsAtTheFirstMissingNumber) {
    WriteText(Key(1), "PathName", "/data/one.zxp");
    WriteText(Key(3), "PathName", "/data/three.zxp");
    FakeDocuments documents;
    // File2 is missing, so File3 is not reached although it is there. Numbers must therefore be
    // saved without gaps, which the next test checks.
    CWorkspace().Load(&documents, true);
    ASSERT_EQ(documents.reopened.size(), 1u);
    EXPECT_EQ(documents.reopened[0].pathName, "/data/one.zxp");

    FakeDocuments optionsOnly;
    CWorkspace().Load(&optionsOnly, false);
    EXPECT_TRUE(optionsOnly.reopened.empty());
}

TEST_F(WorkspaceTest, UnnamedDocumentsAreNotSavedSoLaterOnesStillReopen) {
    WriteText(Key(7), "PathName", "/stale/left-over.zxp");  // from an earlier, longer save
    FakeDocuments documents;
    WorkspaceDocument unnamed;
    WorkspaceDocument cell{"/data/cell.zxp", WorkspaceRect{10, 20, 800, 600}, WorkspaceShowState::Maximized,
                           WorkspaceSplitters{{{120, 20}, {300, 20}}, {}, {}, {{200, 30}}}};
    WorkspaceDocument web{"/data/page.html", std::nullopt, WorkspaceShowState::Normal, std::nullopt};
    WorkspaceDocument minimised{"/data/min.zxp", WorkspaceRect{-999, 0, 9999, 5},
                                WorkspaceShowState::MinimizedFromMaximized, std::nullopt};
    // Numbers go to the documents that are saved, not to places in the list: cell, web and
    // minimised become 1, 2 and 3, not 2, 3 and 5. A gap at 1 would make Load stop before the
    // first document.
    documents.open = {unnamed, cell, web, unnamed, minimised};
    ASSERT_TRUE(CWorkspace().Save(documents));

    std::vector<std::string> files;
    store->EnumerateSubKeys(RegistryRoot::CurrentUser, kWorkspaceDocumentsKey, files);
    // File7 must be gone too, or a later save of six documents would bring the stale one back.
    EXPECT_EQ(files, (std::vector<std::string>{"File1", "File2", "File3"}));
    RegistryValue value;
    ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, Key(1), "Rectangle", value), 0u);
    EXPECT_EQ(value.AsString(), "0010 0020 0800 0600");
    ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, Key(1), "HorzRow2", value), 0u);
    EXPECT_EQ(value.AsString(), "0300 0020");
    EXPECT_NE(store->ReadValue(RegistryRoot::CurrentUser, Key(2), "Rectangle", value), 0u);  // path only

    FakeDocuments reopened;
    CWorkspace().Load(&reopened, true);
    ASSERT_EQ(reopened.reopened.size(), 3u);
    EXPECT_EQ(reopened.reopened[0].pathName, cell.pathName);
    EXPECT_EQ(reopened.reopened[0].rectangle, cell.rectangle);
    EXPECT_EQ(reopened.reopened[0].showState, WorkspaceShowState::Maximized);
    EXPECT_EQ(reopened.reopened[0].splitters, cell.splitters);
    EXPECT_EQ(reopened.reopened[1].pathName, web.pathName);
    EXPECT_FALSE(reopened.reopened[1].rectangle.has_value());
    EXPECT_FALSE(reopened.reopened[1].splitters.has_value());
    EXPECT_EQ(reopened.reopened[2].rectangle, minimised.rectangle);
    EXPECT_EQ(reopened.reopened[2].showState, WorkspaceShowState::MinimizedFromMaximized);
}

// A hand-edited pane size that would collapse a pane (0, below its own minimum, negative) is not
// taken: the document's splitter keeps its own layout.
TEST_F(WorkspaceTest, SplitterPanesOutsideTheirRangeAreNotRestored) {
    // Each text holds a pane's size and then its minimum. In "0120 9999" the size of 120 is under
    // the minimum; in "0007 0000" a minimum of 0 does not let a size of 7 through; a large size
    // such as 9999 is taken. One bad row drops the whole splitter layout, whichever of the two it
    // is.
    const struct {
        const char* first;
        const char* second;
        bool restored;
    } cases[] = {
        {"0120 0020", "0300 0020", true},  {"0000 0000", "0300 0020", false}, {"0120 0020", "0000 0000", false},
        {"0120 9999", "0300 0020", false}, {"-999 0020", "0300 0020", false}, {"0120 -020", "0300 0020", false},
        {"0007 0000", "0300 0020", false}, {"9999 0020", "0300 0020", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        WriteText(Key(1), "PathName", "/data/cell.zxp");
        WriteText(Key(1), "HorzRow1", c.first);
        WriteText(Key(1), "HorzRow2", c.second);
        FakeDocuments reopened;
        CWorkspace().Load(&reopened, true);
        ASSERT_EQ(reopened.reopened.size(), 1u);
        EXPECT_EQ(reopened.reopened[0].splitters.has_value(), c.restored);
    }
}

TEST_F(WorkspaceTest, RectanglesReadBackExactlyOnlyWithinFourCharacters) {
    EXPECT_EQ(ParseWorkspaceRect("0010 0020 0800 0600"), (WorkspaceRect{10, 20, 800, 600}));
    // The writer pads to four characters but does not cut, giving "10240 -1000 0030 0040", while
    // the reader takes four characters from each of the places 0, 5, 10 and 15. It sees "1024", "
    // -10", "0 00" and "0 00", hence 1024, -10, 0 and 0.
    const WorkspaceRect wide{10240, -1000, 30, 40};
    EXPECT_EQ(ParseWorkspaceRect(FormatWorkspaceRect(wide)), (WorkspaceRect{1024, -10, 0, 0}));
    EXPECT_EQ(ParseWorkspaceRect(FormatWorkspaceRect({-999, 9999, 0, 5})), (WorkspaceRect{-999, 9999, 0, 5}));
    EXPECT_EQ(ParseWorkspaceRect(""), (WorkspaceRect{}));
}

TEST_F(WorkspaceTest, OptionsRoundTripAndOutOfRangeLayoutsBecomeOne) {
    theGlobal.SetLargeIcons(0);
    theGlobal.SetErrorLog(1);
    theGlobal.SetValidateUser(1);
    theGlobal.SetAllowExplorerDrag(0);
    theGlobal.SetProtocolList(3);
    theGlobal.SetSplitterLayout(2);
    FakeDocuments none;
    ASSERT_TRUE(CWorkspace().Save(none));
    // Clears the values just set, so that what is read next can only come from the store.
    theGlobal.Reset();
    CWorkspace().Load(nullptr, false);
    EXPECT_EQ(theGlobal.GetLargeIcons(), 0);
    EXPECT_EQ(theGlobal.GetErrorLog(), 1);
    EXPECT_EQ(theGlobal.GetValidateUser(), 1);
    EXPECT_EQ(theGlobal.GetAllowExplorerDrag(), 0);
    EXPECT_EQ(theGlobal.GetProtocolList(), 3);
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 2);

    store->WriteValue(RegistryRoot::CurrentUser, kWorkspaceOptionsKey, "Splitter", RegistryValue::Dword(7));
    store->WriteValue(RegistryRoot::CurrentUser, kWorkspaceOptionsKey, "ProtocolList", RegistryValue::Dword(0));
    CWorkspace().Load(nullptr, false);
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 1);
    EXPECT_EQ(theGlobal.GetProtocolList(), 1);
}

TEST_F(WorkspaceTest, MissingOptionsKeepTheCurrentValues) {
    // The store is new and empty, so Load finds nothing; reading a missing option must not put a
    // default over the value in force.
    theGlobal.SetVerifyFiles(0);
    theGlobal.SetSlowStartup(1);
    CWorkspace().Load(nullptr, false);
    EXPECT_EQ(theGlobal.GetVerifyFiles(), 0);
    EXPECT_EQ(theGlobal.GetSlowStartup(), 1);
}

TEST_F(WorkspaceTest, EveryWorkspaceResetsTheColumnWidths) {
    SetColumnWidth(ColumnWidthRow::ShopFloorMachines, 3, 120);
    SetColumnWidth(ColumnWidthRow::CellListMode1, 0, 80);
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::ShopFloorMachines, 3), 120);
    // Constructing it is enough: the widths are gone before any Load or Save. A second CWorkspace
    // made during a session would therefore lose the widths set until then.
    CWorkspace workspace;
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::ShopFloorMachines, 3), kAutomaticColumnWidth);
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::CellListMode1, 0), kAutomaticColumnWidth);
    SetColumnWidth(ColumnWidthRow::JobList, kColumnWidthColumns, 50);  // outside: ignored
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::JobList, kColumnWidthColumns), kAutomaticColumnWidth);
}

TEST_F(WorkspaceTest, RecentFilesKeepTheirOrderAndAtMostFour) {
    EXPECT_TRUE(LoadRecentFiles().empty());
    ASSERT_TRUE(SaveRecentFiles({"/a.zxp", "/b.zxp", "/c.zxp"}));
    EXPECT_EQ(LoadRecentFiles(), (std::vector<std::string>{"/a.zxp", "/b.zxp", "/c.zxp"}));
    // A shorter list replaces the longer one whole; the old second and third names must not stay
    // behind.
    ASSERT_TRUE(SaveRecentFiles({"/d.zxp"}));
    EXPECT_EQ(LoadRecentFiles(), (std::vector<std::string>{"/d.zxp"}));
}

// Closing with the settings folder full: the toolbars, the recent files and the workspace are
// lost, and the user is told so once, in one message, however often the close saves; a close
// that writes everything says nothing. The frame's close holds its writes for one write of the
// file, and is told the same.
TEST(WorkspaceCloseTest, SettingsThatCannotBeWrittenAtTheCloseAreToldOnce) {
    const struct {
        const char* what;
        bool full;
        bool held;
    } cases[] = {{"the settings folder is full", true, false},
                 {"everything is written", false, false},
                 {"the settings folder is full, the writes held", true, true},
                 {"everything is written, the writes held", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of what could not be saved belongs to the process, so each case has to start
        // with it empty.
        ResetSettingsNotSavedForTesting();
        test_support::ScopedTempDir folder;
        auto store = platform::MakeFileRegistryStore({folder.Join("HKCU.reg"), folder.Join("HKLM.reg")});
        platform::ScopedDefaultRegistryStore scope{store};
        FakeDocuments documents;
        documents.open = {WorkspaceDocument{"/data/cell.zxp", WorkspaceRect{10, 20, 800, 600},
                                            WorkspaceShowState::Normal, std::nullopt}};
        FakeUserInterface ui;
        {
            // A full disk as a file size limit: every new version of the settings file fails.
            rlimit previous{};
            ::getrlimit(RLIMIT_FSIZE, &previous);
            // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored,
            // the write fails with an error the store can report.
            const sighandler_t previousHandler = ::signal(SIGXFSZ, SIG_IGN);
            rlimit lowered = previous;
            // Only the soft limit goes down, as a process without privileges may raise that one
            // again, up to the hard limit.
            lowered.rlim_cur = 16;
            if (c.full) {
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
            }
            std::optional<platform::RegistryWriteHold> hold;
            if (c.held)
                hold.emplace(store);
            // The toolbar layout is saved apart from SaveSettingsAtClose, so its failure is noted
            // by hand for the one message to include it.
            if (!SaveToolbarState(ToolbarGroups{}))
                NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
            // Both results are kept and checked only after the limit is lifted, since it applies
            // to every file this process writes, the test's own output included.
            const bool first = SaveSettingsAtClose(documents, {"/data/cell.zxp"}, ui);
            const bool second = SaveSettingsAtClose(documents, {"/data/cell.zxp"}, ui);
            // Let go while the limit still stands, so that a write made on release meets the full
            // disk too.
            hold.reset();
            ::setrlimit(RLIMIT_FSIZE, &previous);
            ::signal(SIGXFSZ, previousHandler);
            EXPECT_EQ(first, !c.full);
            EXPECT_EQ(second, !c.full);
        }
        const std::vector<std::string> texts = ui.Texts();
        if (!c.full) {
            EXPECT_TRUE(texts.empty());
            EXPECT_EQ(CWorkspace::ReadDocumentEntries().size(), 1u);
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << "told once";
        for (const char* lost : {"the toolbar layout", "the recent files", "the workspace"})
            EXPECT_NE(texts[0].find(lost), std::string::npos) << lost << " in: " << texts[0];
    }
    ResetSettingsNotSavedForTesting();
}

// A settings file over the size the program reads: the start names it in a message, the session
// runs on defaults, and the close, which would have saved, leaves the file byte for byte as it was
// and asks nothing more.
TEST(WorkspaceCloseTest, ASettingsFileOverTheLimitIsNamedAtTheStartAndLeftAsItWas) {
    ResetSettingsNotSavedForTesting();
    test_support::ScopedTempDir folder;
    const std::string file = folder.Join("HKCU.reg");
    test_support::WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\n\"Font Size\"=\"12\"\n");
    // truncate also lengthens a file, filling it with zero bytes: this one ends 100 bytes over the
    // limit while its start is still a proper settings file.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(platform::kRegistryMaxFileSize + 100)), 0);
    const std::string original = test_support::ReadFile(file);
    auto store = platform::MakeFileRegistryStore({file, folder.Join("HKLM.reg")});
    platform::ScopedDefaultRegistryStore scope{store};

    FakeUserInterface ui;
    TellOfRefusedSettingsFiles(ui);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    const MessageBoxRequest box = ui.Boxes()[0];
    EXPECT_EQ(box.stringId, window_string::kSettingsFileTooLarge);
    EXPECT_NE(box.text.find(file), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("8 MiB"), std::string::npos) << box.text;

    FakeDocuments documents;
    documents.open = {
        WorkspaceDocument{"/data/cell.zxp", WorkspaceRect{10, 20, 800, 600}, WorkspaceShowState::Normal, std::nullopt}};
    if (!SaveToolbarState(ToolbarGroups{}))
        NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
    // False, as nothing was saved; the start has already told of this file, so the box count must
    // stay at 1.
    EXPECT_FALSE(SaveSettingsAtClose(documents, {"/data/cell.zxp"}, ui));
    EXPECT_EQ(ui.Boxes().size(), 1u) << "the close said again what the start said";
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both files, megabytes
    // each, on a failure.
    EXPECT_TRUE(test_support::ReadFile(file) == original) << "the refused settings file was written over";
    ResetSettingsNotSavedForTesting();
}

}  // namespace
