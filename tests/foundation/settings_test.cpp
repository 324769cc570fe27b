/*
 * Checks the global settings object: its defaults and setters, the names it builds from the
 * program's path, the boxes it shows, and the temporary folders for zip files. The object is
 * shared by the whole process, so the fixture holds a guard for process state and puts a fake user
 * interface in place that records the boxes. The zip tests add scratch folders through the
 * environment. There InitializeUnzip must run first: it makes the reader and the folders, sweeps
 * old temporaries and sets the paths that deletion and the folder test work on.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/file_replacement.h"
#include "platform/leftover_files.h"
#include "platform/runtime_dir.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

// lstat looks at the link itself, so a link whose target is missing exists, and a removed link is
// gone even when its target remains.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The stream is a temporary and closes at the end of the statement, so the content is written
// before the caller goes on. An existing file is replaced.
void PlaceFile(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

class SettingsTest : public ::testing::Test {
protected:
    // The order of these members matters: the scope refers to ui_ and must end before it, and the
    // process state is put back last.
    test_support::ScopedProcessState processState_;
    FakeUserInterface ui_;
    ScopedUserInterface scope_{ui_};
};

TEST_F(SettingsTest, OptionsStartAtTheirDefaults) {
    struct Option {
        const char* name;
        std::function<int()> get;
        int expected;
    };
    // Reading through a const reference also shows that the getters can be called on a const
    // object.
    const CDNCGlobal& g = theGlobal;
    const Option options[] = {
        {"ShowStatusBar", [&] { return g.GetShowStatusBar(); }, 1},
        {"LargeIcons", [&] { return g.GetLargeIcons(); }, 1},
        {"ErrorLog", [&] { return g.GetErrorLog(); }, 0},
        {"VerifyFiles", [&] { return g.GetVerifyFiles(); }, 1},
        {"SlowStartup", [&] { return g.GetSlowStartup(); }, 0},
        {"LargeToolbarIcons", [&] { return g.GetLargeToolbarIcons(); }, 0},
        {"FullSize", [&] { return g.GetFullSize(); }, 0},
        {"IgnoreStartup", [&] { return g.GetIgnoreStartup(); }, 0},
        {"IgnoreWorkspace", [&] { return g.GetIgnoreWorkspace(); }, 0},
        {"RemoveSecurity", [&] { return g.GetRemoveSecurity(); }, 0},
        {"DisableBrowser", [&] { return g.IsBrowserDisabled(); }, 0},
        {"DisableViewer", [&] { return g.IsViewerDisabled(); }, 0},
        {"FullPath", [&] { return g.GetFullPath(); }, 1},
        {"RightMouseOpen", [&] { return g.GetRightMouseOpen(); }, 1},
        {"AllowExplorerDrag", [&] { return g.GetAllowExplorerDrag(); }, 1},
        {"ValidateUser", [&] { return g.GetValidateUser(); }, 0},
        {"Splitter", [&] { return g.GetSplitterLayout(); }, 1},
        {"ProtocolList", [&] { return g.GetProtocolList(); }, 1},
        {"file converted", [&] { return g.IsFileConverted(); }, 0},
        {"security flags", [&] { return g.GetSecurityFlags(); }, 0},
    };
    for (const auto& o : options)
        EXPECT_EQ(o.get(), o.expected) << o.name;
    EXPECT_EQ(g.GetSlowStartupDelay(), 5000u);
    EXPECT_EQ(g.GetConvertedFilePath(), "");
    EXPECT_EQ(g.GetInstanceHandle(), nullptr);
    EXPECT_EQ(g.GetSecurityQuery(), nullptr);
}

TEST_F(SettingsTest, ResetUndoesEveryChange) {
    // Each value set here differs from its default, so an option that Reset forgot would show.
    theGlobal.SetShowStatusBar(0);
    theGlobal.SetLargeIcons(0);
    theGlobal.SetVerifyFiles(0);
    theGlobal.SetFullPath(0);
    theGlobal.SetSplitterLayout(3);
    theGlobal.SetBrowserDisabled(1);
    theGlobal.SetFileConverted(1);
    theGlobal.SetConvertedFilePath("/data/part.zxp");
    theGlobal.SetSecurityFlags(kSecurityActive);
    theGlobal.InitPaths("/opt/dnc/Vexa");
    theGlobal.Reset();
    EXPECT_EQ(theGlobal.GetShowStatusBar(), 1);
    EXPECT_EQ(theGlobal.GetLargeIcons(), 1);
    EXPECT_EQ(theGlobal.GetVerifyFiles(), 1);
    EXPECT_EQ(theGlobal.GetFullPath(), 1);
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 1);
    EXPECT_EQ(theGlobal.IsBrowserDisabled(), 0);
    EXPECT_EQ(theGlobal.IsFileConverted(), 0);
    EXPECT_EQ(theGlobal.GetConvertedFilePath(), "");
    EXPECT_EQ(theGlobal.GetSecurityFlags(), 0);
    EXPECT_EQ(theGlobal.GetInstanceHandle(), nullptr);
    // InitPaths ignores a second call, so this path is taken only because Reset also cleared the
    // mark of the first one.
    theGlobal.InitPaths("/srv/other/Vexa");
    std::string folder;
    EXPECT_TRUE(theGlobal.GetAppFolder(folder));
    EXPECT_EQ(folder, "/srv/other") << "paths are resolved again after a reset";
}

TEST_F(SettingsTest, LayoutSettersKeepOneToThree) {
    // A value outside 1 to 3 becomes 1 and not the nearest bound: 4 is stored as 1, not as 3.
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {-1, 1}};
    for (const auto& c : cases) {
        theGlobal.SetSplitterLayout(c.given);
        EXPECT_EQ(theGlobal.GetSplitterLayout(), c.stored) << c.given;
        theGlobal.SetProtocolList(c.given);
        EXPECT_EQ(theGlobal.GetProtocolList(), c.stored) << c.given;
    }
    theGlobal.SetErrorLog(7);
    EXPECT_EQ(theGlobal.GetErrorLog(), 7) << "other setters store the value unchanged";
}

TEST_F(SettingsTest, ProgramFolderIsTheFolderOfTheExecutable) {
    const struct {
        const char* module;
        const char* folder;
        bool ok;
    } cases[] = {
        {"/opt/dnc/Vexa", "/opt/dnc", true},
        {"\"/opt/my dnc/Vexa\"", "/opt/my dnc", true},
        {"C:\\Apps\\Dnc\\Vexa.EXE", "C:\\Apps\\Dnc", true},
        {"Vexa", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // Without the reset only the first row's path would be taken.
        theGlobal.Reset();
        theGlobal.InitPaths(c.module);
        // The old text shows that the output is overwritten on failure too: "Vexa" has no folder,
        // so the answer is false and the text empty.
        std::string folder = "stale";
        EXPECT_EQ(theGlobal.GetAppFolder(folder), c.ok);
        EXPECT_EQ(folder, c.folder);
        // The handle is set in the last row as well, where no folder could be found.
        EXPECT_NE(theGlobal.GetInstanceHandle(), nullptr);
    }
    theGlobal.Reset();
    theGlobal.InitPaths("/opt/dnc/Vexa");
    theGlobal.InitPaths("/elsewhere/Vexa");
    std::string out;
    EXPECT_TRUE(theGlobal.GetProtocolsFolder(out));
    EXPECT_EQ(out, "/opt/dnc/Protocols") << "a second InitPaths does nothing";
    EXPECT_TRUE(theGlobal.GetMenuPermissionFile(out));
    EXPECT_EQ(out, "/opt/dnc/Zorvanta.zml");
}

TEST_F(SettingsTest, EmptyProgramFolderLeavesBareNames) {
    // The folder is empty here, and the names are joined to it with a slash, which gives
    // "/Protocols". These calls still answer true, although GetAppFolder answers false for the
    // same path.
    theGlobal.InitPaths("Vexa");
    std::string out;
    EXPECT_TRUE(theGlobal.GetProtocolsFolder(out));
    EXPECT_EQ(out, "/Protocols");
    EXPECT_TRUE(theGlobal.GetMenuPermissionFile(out));
    EXPECT_EQ(out, "/Zorvanta.zml");
}

TEST_F(SettingsTest, FirstUseFindsTheRunningProgram) {
    std::string folder;
    // InitPaths was not called, so the first getter has to find the path by itself.
    ASSERT_TRUE(theGlobal.GetAppFolder(folder));
    EXPECT_EQ(folder, platform::ExecutableFolder());
}

TEST_F(SettingsTest, FileNameTable) {
    std::string out;
    EXPECT_TRUE(theGlobal.GetLanguageLibraryName(out));
    EXPECT_EQ(out, "ZLangRes.dll");
    EXPECT_TRUE(theGlobal.GetMachineLibraryName(out));
    EXPECT_EQ(out, "ZMachine.dll");
    // Types 1 and 16 are the ends of the range; 0 and 17 lie just outside it and give false and an
    // empty name.
    const struct {
        int type;
        const char* name;
    } cases[] = {{1, "ZCRoot.dll"}, {5, "ZCSchedule.dll"}, {7, "ZCProtocolHeader.dll"}, {16, "ZCZipFile.dll"}, {0, ""},
                 {17, ""}};
    for (const auto& c : cases) {
        out = "stale";
        EXPECT_EQ(theGlobal.GetNodeLibraryName(out, c.type), c.name[0] != '\0') << c.type;
        EXPECT_EQ(out, c.name) << c.type;
    }
    EXPECT_FALSE(CDNCGlobal::CopyNonEmpty("", out));
    EXPECT_EQ(out, "");
}

TEST_F(SettingsTest, FeatureGateNeedsSecurityOnlyForBitEight) {
    // Only bit 8 of the mask asks for security. Mask 10 is 8 + 2 and fails with flags 0, while 3
    // is 2 + 1 and passes. kSecurityAllowAll does not help by itself, because kSecurityActive must
    // be set.
    const struct {
        int flags;
        int mask;
        bool available;
    } cases[] = {
        {0, 10, false},
        {0, 2, true},
        {0, 3, true},
        {0, 8, false},
        {kSecurityAllowAll, 10, false},
        {kSecurityActive, 10, true},
        {kSecurityActive | kSecurityAllowAll, 8, true},
    };
    for (const auto& c : cases) {
        theGlobal.SetSecurityFlags(c.flags);
        EXPECT_EQ(theGlobal.IsFeatureAvailable(c.mask), c.available) << "flags " << c.flags << " mask " << c.mask;
    }
}

TEST_F(SettingsTest, PermissionMenus) {
    for (uint32_t id : {125u, 126u, 128u, 158u, 175u}) {
        uint32_t out = 0;
        EXPECT_TRUE(CDNCGlobal::IsPermissionMenu(id, out));
        EXPECT_EQ(out, id);
    }
    for (uint32_t id : {0u, 127u, 129u, 174u}) {
        // A value that cannot be an answer here shows that the output is left alone for other ids,
        // unlike the folder getters, which empty theirs.
        uint32_t out = 42;
        EXPECT_FALSE(CDNCGlobal::IsPermissionMenu(id, out));
        EXPECT_EQ(out, 42u);
    }
}

TEST_F(SettingsTest, MessageBoxesGoThroughTheUserInterface) {
    // Only the first box has a scripted answer; the second gets IDOK from the fake without one.
    ui_.ScriptAnswers({IDNO});
    EXPECT_EQ(theGlobal.MessageBoxByText("Overwrite?", MB_YESNO | MB_ICONQUESTION, 7), IDNO);
    EXPECT_EQ(theGlobal.MessageBoxById(20074, MB_OK), IDOK);
    const auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Overwrite?");
    // A box given by text carries string id 0, and a box given by id carries its number, so the
    // user interface can tell them apart.
    EXPECT_EQ(boxes[0].stringId, 0u);
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].helpId, 7u);
    EXPECT_EQ(boxes[1].stringId, 20074u);
    EXPECT_EQ(ui_.SplashCloses(), 2) << "the splash is asked to close before every box";
}

TEST_F(SettingsTest, SplashIsShownByTheUserInterface) {
    EXPECT_TRUE(theGlobal.ShowSplash(5000));
    EXPECT_EQ(ui_.SplashShows(), std::vector<uint32_t>{5000});
}

TEST_F(SettingsTest, BrowserDetection) {
    // The browser ends up disabled when the switch says so or when no web view is found. The last
    // row shows that finding one does not undo the switch.
    const struct {
        int disabledBySwitch;
        bool webView;
        int disabled;
    } cases[] = {{0, true, 0}, {0, false, 1}, {1, true, 1}};
    for (const auto& c : cases) {
        // Set anew in each row because detection writes its result to the same option: the second
        // row leaves it at 1.
        theGlobal.SetBrowserDisabled(c.disabledBySwitch);
        ui_.SetWebBrowserAvailable(c.webView);
        theGlobal.DetectBrowser();
        EXPECT_EQ(theGlobal.IsBrowserDisabled(), c.disabled);
    }
    theGlobal.ForceViewerDisabled();
    EXPECT_EQ(theGlobal.IsViewerDisabled(), 1);
}

TEST_F(SettingsTest, ConvertedState) {
    theGlobal.SetFileConverted(1);
    theGlobal.SetConvertedFilePath("/data/new.zxp");
    EXPECT_EQ(theGlobal.IsFileConverted(), 1);
    EXPECT_EQ(theGlobal.GetConvertedFilePath(), "/data/new.zxp");
}

TEST(NullUserInterface, AnswersWithTheHarmlessButton) {
    // Cancel is chosen where the box has it, then No or Abort, and OK only where nothing else is
    // offered. A default-button bit does not change that, and an icon bit alone leaves the plain
    // OK box.
    const struct {
        uint32_t type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},        {MB_OKCANCEL, IDCANCEL},    {MB_YESNOCANCEL | MB_DEFBUTTON1, IDCANCEL},
        {MB_YESNO, IDNO},     {MB_RETRYCANCEL, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ICONERROR, IDOK},
    };
    NullUserInterface null;
    for (const auto& c : cases) {
        MessageBoxRequest request;
        request.type = c.type;
        EXPECT_EQ(null.ShowMessageBox(request), c.answer) << c.type;
    }
}

TEST(ScopedUserInterface, NestedScopesRestoreThePreviousOne) {
    // Taken before any scope starts, since this test has no fixture and must find again whatever
    // was in place.
    IUserInterface* outside = &CurrentUserInterface();
    FakeUserInterface a, b;
    {
        ScopedUserInterface first(a);
        EXPECT_EQ(&CurrentUserInterface(), &a);
        {
            ScopedUserInterface second(b);
            EXPECT_EQ(&CurrentUserInterface(), &b);
        }
        EXPECT_EQ(&CurrentUserInterface(), &a);
    }
    EXPECT_EQ(&CurrentUserInterface(), outside);
}

// --- Zip reader and temporary folders ---------------------------------------------------------

class CountingUnzipControl : public IUnzipControl {
public:
    explicit CountingUnzipControl(int* defaults) : defaults_(defaults) {}
    void SetDefaults() override { ++*defaults_; }

private:
    int* defaults_;
};

class UnzipFoldersTest : public SettingsTest {
protected:
    // The private folder lies below the runtime folder and not below TMPDIR. Both are redirected
    // by the members below, so no real folder of the user is touched.
    std::string Base() const { return xdg_.RuntimeRoot() + "/zorvanta-dnc"; }
    std::string UnzipFolder() const { return Base() + "/Temporary Directory for Zorvanta UnZip Files/"; }

    // Must come before tmpdir_, whose initialiser uses its path.
    test_support::ScopedTempDir temp_;
    test_support::ScopedEnv tmpdir_{"TMPDIR", temp_.Path()};
    test_support::ScopedXdgFolders xdg_;
};

TEST_F(UnzipFoldersTest, CreatesBothFoldersInAPrivateFolder) {
    // If this fails, the first box's text is printed, which usually names the folder at fault.
    ASSERT_TRUE(theGlobal.InitializeUnzip()) << (ui_.Texts().empty() ? "" : ui_.Texts()[0]);
    EXPECT_EQ(theGlobal.GetUnzipFolder(), UnzipFolder());
    EXPECT_EQ(theGlobal.GetUnzipCopyFolder(), UnzipFolder() + "Copy/");
    struct stat st {};
    ASSERT_EQ(::lstat(Base().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ui_.Boxes().empty());
    EXPECT_TRUE(theGlobal.InitializeUnzip()) << "folders left by an earlier run are used again";
    EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(UnzipFoldersTest, UnusableFolderIsReportedAndRefused) {
    ASSERT_EQ(::mkdir(Base().c_str(), 0700), 0);
    // Placed under the folder's name without its final slash, so the base folder can be used but
    // the folder below it cannot be made.
    PlaceFile(Base() + "/Temporary Directory for Zorvanta UnZip Files");  // a file where the folder belongs
    EXPECT_FALSE(theGlobal.InitializeUnzip());
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    // The box names a file in the folder whose name begins with NEW; only the start is compared,
    // as the rest is not fixed.
    EXPECT_EQ(ui_.Texts()[0].rfind("VEXA: Unable to create file \"" + UnzipFolder() + "NEW", 0), 0u) << ui_.Texts()[0];
    EXPECT_EQ(theGlobal.GetUnzipFolder(), "");
}

TEST_F(UnzipFoldersTest, ANameTakenInTheTemporaryFolderDoesNotStopTheStart) {
    // Another user made the folder this user's temporary files once lived in.
    const std::string taken = temp_.Path() + "/zorvanta-dnc-" + std::to_string(::getuid());
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    // A separate chmod, because the mode given to mkdir is reduced by the umask.
    ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);
    // Only root can give a folder away; for other users the test runs with a folder that is their
    // own but open to all.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(taken.c_str(), 12345, 12345), 0);
    }
    ASSERT_TRUE(theGlobal.InitializeUnzip()) << (ui_.Texts().empty() ? "" : ui_.Texts()[0]);
    EXPECT_EQ(theGlobal.GetUnzipFolder(), UnzipFolder()) << "in the private runtime folder";
    EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(UnzipFoldersTest, CopyFolderBlockedByAFileIsReported) {
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    // The copy folder is still empty, so rmdir succeeds, and a file can take its name.
    ASSERT_EQ(::rmdir((UnzipFolder() + "Copy").c_str()), 0);
    PlaceFile(UnzipFolder() + "Copy");
    EXPECT_FALSE(theGlobal.InitializeUnzip());
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Texts()[0].rfind("VEXA: Unable to create copy directory \"" + UnzipFolder() + "Copy/\"", 0), 0u)
        << ui_.Texts()[0];
    // The two folders are set one after the other: a failure at the second keeps the first path
    // and leaves the copy path empty.
    EXPECT_EQ(theGlobal.GetUnzipFolder(), UnzipFolder());
    EXPECT_EQ(theGlobal.GetUnzipCopyFolder(), "");
}

// A runtime folder whose name holds a line break and a right-to-left mark is shown, never obeyed,
// in each box the unzip folders can give.
TEST_F(UnzipFoldersTest, FolderNamesInItsBoxesAreShownNeverObeyed) {
    // Written as bytes: a line break, and the UTF-8 form of U+200F, the right-to-left mark.
    const std::string hostile = "z\nOK\xE2\x80\x8F";
    enum class Block { UnzipFolderALink, UnzipFolderAFile, CopyFolderAFile, Nothing };
    struct Case {
        const char* why;
        Block block;
        const char* shown;  // below the unzip folder, the name the box shows
        const char* message;
        size_t length;  // of the runtime folder's path when not 0
    };
    // 4025: the copy folder can be made, a file's name in it passes the system's path limit.
    const Case cases[] = {
        {"the unzip folder a link", Block::UnzipFolderALink, "", "VEXA: Unable to create directory \"", 0},
        {"the unzip folder a file", Block::UnzipFolderAFile, "", "VEXA: Unable to create file \"", 0},
        {"its copy folder a file", Block::CopyFolderAFile, "Copy", "VEXA: Unable to create copy directory \"", 0},
        {"a file in its copy folder", Block::Nothing, "Copy/", "VEXA: Unable to create copy file ", 4025},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string root = temp_.Path() + "/" + std::to_string(++n) + hostile;
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        // Grows the path to exactly the wanted length in names of at most 200 characters, since
        // one name may not exceed 255. With 202 left, a part of 200 would leave room for a slash
        // alone; 199 leaves 2, and the next round adds "/p".
        while (root.size() < c.length) {
            size_t part = std::min<size_t>(200, c.length - root.size() - 1);
            if (c.length - root.size() - 1 - part == 1)
                --part;  // leaves room for one more "/" and a character
            root += "/" + std::string(part, 'p');
            ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        }
        // Replaces the fixture's runtime folder for this row only and puts it back when the round
        // ends.
        test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", root);
        const std::string unzip = root + "/zorvanta-dnc/Temporary Directory for Zorvanta UnZip Files/";
        const std::string unzipName = unzip.substr(0, unzip.size() - 1);
        switch (c.block) {
        case Block::UnzipFolderALink:
        case Block::UnzipFolderAFile:
            ASSERT_EQ(::mkdir((root + "/zorvanta-dnc").c_str(), 0700), 0);
            if (c.block == Block::UnzipFolderALink) {
                // The link leads to a real folder that can be written, so a refusal can only come
                // from its being a link.
                ASSERT_EQ(::symlink(temp_.Path().c_str(), unzipName.c_str()), 0);
            } else {
                PlaceFile(unzipName);
            }
            break;
        case Block::CopyFolderAFile:
            // The first run has to succeed so that both folders exist before the copy folder is
            // exchanged for a file.
            ASSERT_TRUE(theGlobal.InitializeUnzip());
            ASSERT_EQ(::rmdir((unzip + c.shown).c_str()), 0);
            PlaceFile(unzip + c.shown);
            break;
        case Block::Nothing: break;
        }
        // The fake keeps the boxes of all rows, so the new one is found by comparing the count.
        const size_t boxes = ui_.Texts().size();
        EXPECT_FALSE(theGlobal.InitializeUnzip());
        ASSERT_EQ(ui_.Texts().size(), boxes + 1);
        const std::string text = ui_.Texts().back();
        // The head of the name (a box cuts a text as long as the last row's).
        const std::string shown = (c.message + DisplayName(unzip + c.shown)).substr(0, 1000);
        EXPECT_EQ(text.substr(0, shown.size()), shown) << text;
        // The raw name must not appear anywhere in the box, not only at the place where the name
        // is expected.
        EXPECT_EQ(text.find(hostile), std::string::npos) << text;
    }
}

TEST_F(UnzipFoldersTest, ReaderIsCreatedResetAndHandedOutUnderTheLock) {
    int defaults = 0;
    // The factory refers to a local of this test, so it may only run while the test does; it is
    // replaced further down before the body ends.
    theGlobal.SetUnzipControlFactory([&] { return std::make_unique<CountingUnzipControl>(&defaults); });
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    // One start resets the reader exactly once.
    EXPECT_EQ(defaults, 1);
    {
        CUnzipControlLock lock(theGlobal);
        EXPECT_NE(lock.Control(), nullptr);
        // The folder texts stay readable by other threads while the reader is in use.
        std::string seen;
        // If reading the folder needed the lock held here, the join would wait for ever and the
        // test would hang.
        std::thread other([&] { seen = theGlobal.GetUnzipFolder(); });
        other.join();
        EXPECT_EQ(seen, UnzipFolder());
    }
    theGlobal.SetUnzipControlFactory([] { return std::unique_ptr<IUnzipControl>(); });
    // The folders from the first start are still usable, so only the missing reader can make this
    // fail.
    EXPECT_FALSE(theGlobal.InitializeUnzip()) << "no reader, no zip folders";
    EXPECT_TRUE(ui_.Boxes().empty()) << "without a message";
}

TEST_F(UnzipFoldersTest, DeletingFilesNeverFollowsLinks) {
    // Zero is the answer for success, so a missing folder can be told from one that had nothing to
    // delete.
    EXPECT_EQ(theGlobal.DeleteUnzipFiles(true), 3u) << "no folder yet";
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    const std::string unzip = UnzipFolder();
    const std::string outside = temp_.Join("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    PlaceFile(outside + "/precious.nc");
    ASSERT_EQ(::mkdir((unzip + "sub").c_str(), 0700), 0);
    PlaceFile(unzip + "a.nc");
    PlaceFile(unzip + ".hidden");
    PlaceFile(unzip + "sub/b.nc");
    PlaceFile(unzip + "Copy/c.nc");
    // The link leads to a folder with a file in it, so following it during deletion would cost
    // that file.
    ASSERT_EQ(::symlink(outside.c_str(), (unzip + "Copy/link").c_str()), 0);

    // With true only the copy folder is emptied; the call with false further down works on the
    // unzip folder and its subfolders.
    EXPECT_EQ(theGlobal.DeleteUnzipFiles(true), 0u);
    EXPECT_FALSE(Exists(unzip + "Copy/c.nc"));
    EXPECT_FALSE(Exists(unzip + "Copy/link")) << "the link itself is removed";
    EXPECT_TRUE(Exists(outside + "/precious.nc")) << "its target is untouched";
    EXPECT_TRUE(Exists(unzip + "a.nc")) << "the copy folder only";

    EXPECT_EQ(theGlobal.DeleteUnzipFiles(false), 0u);
    EXPECT_FALSE(Exists(unzip + "a.nc"));
    EXPECT_FALSE(Exists(unzip + "sub/b.nc"));
    EXPECT_TRUE(Exists(unzip + "sub")) << "folders stay";
    EXPECT_TRUE(Exists(unzip + "Copy"));
    EXPECT_TRUE(Exists(unzip + ".hidden")) << "hidden files are skipped";

    // A link put in place of the copy folder itself is not followed either.
    PlaceFile(unzip + "Copy/c.nc");
    // Renamed and not deleted, because the folder holds a file again; its name is then free for
    // the link.
    ASSERT_EQ(::rename((unzip + "Copy").c_str(), (unzip + "Copy.old").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (unzip + "Copy").c_str()), 0);
    // The refusal has to be reported by a result other than zero, not passed over as an empty
    // folder.
    EXPECT_NE(theGlobal.DeleteUnzipFiles(true), 0u);
    EXPECT_TRUE(Exists(outside + "/precious.nc"));
}

// A start sweeps what a killed extraction or copy left in the unzip folders, down their entries'
// folders: only our own temporaries whose writer is gone, never a look-alike, a link, or what a
// link leads to.
TEST_F(UnzipFoldersTest, AStartSweepsWhatAKilledExtractionLeft) {
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    // A child that ends at once supplies the id of a process that has run and is gone, as a killed
    // extraction would leave it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an ended child still counts as a process, and its files would seem
    // to belong to a live writer.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string unzip = UnzipFolder();
    const std::string outside = temp_.Join("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((unzip + "mill").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((unzip + "mill/deep").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (unzip + "linked").c_str()), 0);
    // Builds a name as the program does, from prefix and writer id, and adds a fixed ending, so
    // the writer's id alone decides between the first row and the one still at work.
    const auto temporary = [](const std::string& folder, const std::string& prefix, pid_t writer) {
        return platform::TemporaryFileStem(folder + prefix, writer) + "0-Ab12Cd";
    };
    enum class Kind { File, Link };
    const struct {
        const char* what;
        std::string path;
        Kind kind;
        bool removed;
    } cases[] = {
        {"an extraction's temporary", temporary(unzip, kUnzipTemporaryPrefix, child), Kind::File, true},
        {"one in an entry's folder", temporary(unzip + "mill/deep/", kUnzipTemporaryPrefix, child), Kind::File, true},
        {"a copy's temporary", temporary(unzip + "Copy/", platform::kShortReplacementPrefix, child), Kind::File, true},
        {"an extraction still at work", temporary(unzip, kUnzipTemporaryPrefix, ::getpid()), Kind::File, false},
        {"a look-alike not named by our rule", unzip + ".unzip-notours", Kind::File, false},
        {"an extracted program", unzip + "mill/O1.NC", Kind::File, false},
        {"a link named as our temporary", temporary(unzip, kUnzipTemporaryPrefix, child) + "9", Kind::Link, false},
        {"our temporary behind a linked folder", temporary(outside + "/", kUnzipTemporaryPrefix, child), Kind::File,
         false},
    };
    PlaceFile(outside + "/precious.nc");
    for (const auto& c : cases) {
        // The link row ends in "9" so that it does not collide with the first row's name. It leads
        // to a real file, so following the link would show as a loss below.
        if (c.kind == Kind::Link)
            ASSERT_EQ(::symlink((outside + "/precious.nc").c_str(), c.path.c_str()), 0) << c.what;
        else
            PlaceFile(c.path);
    }

    // The second start does the sweeping; the first only made the folders.
    ASSERT_TRUE(theGlobal.InitializeUnzip());

    for (const auto& c : cases) {
        struct stat st {};
        // lstat is used so that the link row is judged by the link and not by the file it leads
        // to.
        EXPECT_EQ(::lstat(c.path.c_str(), &st) != 0, c.removed) << c.what;
    }
    EXPECT_TRUE(Exists(outside + "/precious.nc")) << "a link's target";
}

TEST_F(UnzipFoldersTest, InUnzipFolderNeedsALongerPathBelowIt) {
    EXPECT_FALSE(theGlobal.IsInUnzipFolder("/tmp/x")) << "no folder yet";
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    const std::string unzip = UnzipFolder();
    std::string upper = unzip;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(theGlobal.IsInUnzipFolder(nullptr));
    // A path has to go on behind the folder's final slash; the folder is not inside itself.
    EXPECT_FALSE(theGlobal.IsInUnzipFolder(unzip.c_str())) << "the folder itself";
    EXPECT_TRUE(theGlobal.IsInUnzipFolder((unzip + "part.nc").c_str()));
    EXPECT_TRUE(theGlobal.IsInUnzipFolder((unzip + "Copy/part.nc").c_str()));
    EXPECT_FALSE(theGlobal.IsInUnzipFolder((upper + "PART.NC").c_str())) << "names differing in case are other files";
    EXPECT_FALSE(theGlobal.IsInUnzipFolder(temp_.Join("part.nc").c_str()));

    // Names that climb out, and links inside that lead out, are not in the folder.
    const std::string outside = temp_.Join("precious.nc");
    PlaceFile(outside);
    // These names begin with the folder's path, so a comparison of the beginnings would accept
    // them; the ".." parts have to be resolved first.
    EXPECT_FALSE(theGlobal.IsInUnzipFolder((unzip + "../../precious.nc").c_str()));
    EXPECT_FALSE(theGlobal.IsInUnzipFolder((unzip + "Copy/../../../precious.nc").c_str()));
    EXPECT_FALSE(theGlobal.IsInUnzipFolder((unzip + "..").c_str()));
    // The name lies in the folder but the file does not, and the answer goes by where the link
    // leads.
    ASSERT_EQ(::symlink(outside.c_str(), (unzip + "link.nc").c_str()), 0);
    EXPECT_FALSE(theGlobal.IsInUnzipFolder((unzip + "link.nc").c_str()));
    PlaceFile(unzip + "..name.nc");
    // Only a part that is exactly ".." climbs, so a search for two dots anywhere would wrongly
    // refuse this name.
    EXPECT_TRUE(theGlobal.IsInUnzipFolder((unzip + "..name.nc").c_str())) << "a name that only starts with dots";
}

}  // namespace
