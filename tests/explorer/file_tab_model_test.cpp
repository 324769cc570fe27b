// The file content tab without its window: what it shows for local files, shortcuts and zip
// entries, and the fetch of a remote live file on its folder's queue with the hand-over of the
// result to a tab that may be gone by then.
#include "explorer/file_tab_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "celltree/folder_test_helpers.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/zip_test_archive.h"
#include "explorer/cell_list_model.h"
#include "explorer/web_address.h"
#include "foundation/file_utils.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

using celltree_test::FakeFolderCommand;

// Stands in for the viewer window and keeps what the model hands over, in call order. Two routes
// stay apart: a file to show lands in opened, a message to show lands in texts. Tests that use
// several models with this one viewer clear texts between them, or the counts would add up.
class RecordingViewer : public IFileTabViewer {
public:
    void OpenFile(const std::string& path) override {
        opened.push_back(path);
        // The content is read during the call because a temporary copy may be replaced or deleted
        // before the test looks. A later open overwrites it, and a path that does not exist gives
        // an empty string.
        openedContent = FileExists(path) ? test_support::ReadFile(path) : std::string();
    }
    void SetText(const std::string& value) override { texts.push_back(value); }
    std::vector<std::string> opened;
    std::string openedContent;
    std::vector<std::string> texts;
};

// A fetch that waits until the test lets it go.
class HeldFolderCommand : public FakeFolderCommand {
public:
    // Signals entered, then blocks until the test sets release. The wait has no time limit and
    // does not look at stop, so a test using this command has to set release for the fetch to end.
    int ReadRemoteFile(const std::string& localPath, const std::string& remoteName, const platform::Event* stop,
                       uint32_t maxBytes) override {
        entered.Set();
        release.Wait();
        const int result = FakeFolderCommand::ReadRemoteFile(localPath, remoteName, stop, maxBytes);
        // This plain string has no lock. It is written before returned is set, so a test that
        // first waits for returned can read it without a race.
        fetchedFile = localPath;
        returned.Set();
        return result;
    }
    platform::Event entered;
    platform::Event release;
    platform::Event returned;
    std::string fetchedFile;
};

// Binary mode keeps the bytes as given, so sizes can be counted from the literal. The temporary
// stream is closed at the end of the statement, so the file is complete when this returns.
void Write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Looks at the folder itself, not its subfolders, and throws if the folder does not exist. The
// order of the names is unspecified, so callers compare counts rather than positions.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    return names;
}

class FileTabModelTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so TMPDIR has been pointed at the test's
    // folder before unzipping is set up. A constructor cannot hold a fatal gtest assertion, hence
    // EXPECT: a failure here is recorded and the test body still runs.
    FileTabModelTest() {
        InstallZipReaderFactory();
        EXPECT_TRUE(theGlobal.InitializeUnzip());
    }

    // A remote live folder on command, connected, and one of its files with its listing texts.
    template <typename Command>
    void MakeRemoteFile(std::shared_ptr<Command> command, const std::string& name) {
        // The caller keeps its own pointer to the command, which lets a test change the fetch
        // result or read the requested name after the folder has been given it.
        command->AddProtocol("FTP");
        folder.SetMode(kDynamicFolderRemote);
        folder.SetPrivateCommand(command);
        folder.SetConnected(true);
        remote = std::make_unique<CLiveFileNode>(&folder);
        remote->SetPath(name);
        // Listing date, time and size. A remote tab takes its date and time labels from these, and
        // the size text ends up in brackets after the fetched byte count.
        remote->SetExtraTexts("01/02/26", "10:11:12", "1K");
    }

    // Runs the tab's timer step until a result arrives.
    bool Deliver(FileTabModel& model) {
        // The result is picked up on the test's own thread, so nothing reaches the viewer between
        // polls. Returns false if no result has come after 30 seconds.
        return test_support::PollUntil([&] { return model.DeliverRemoteResult(); }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(5));
    }

    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir temp;
    // Reads temp in its initializer, so temp has to be declared above it. Destruction runs in
    // reverse order, so this guard ends before the folder it names goes.
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
    test_support::ScopedXdgFolders xdg;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    RecordingViewer viewer;
    // Declared before remote, which holds a pointer to it, so the file node is destroyed first.
    CLiveFolderNode folder{"/cnc/progs", "", ""};
    std::unique_ptr<CLiveFileNode> remote;
};

TEST_F(FileTabModelTest, LocalFileShowsItsContentAndLabels) {
    const std::string path = temp.Join("O1000.NC");
    Write(path, "G0 X1\n");
    CFileNode node;
    node.SetPath(path);
    theGlobal.SetFullPath(0);
    FileTabModel model(viewer);
    model.SetName("Program");
    model.LoadNodeFile(&node);
    EXPECT_EQ(viewer.opened, std::vector<std::string>{path});
    const FileTabTexts& texts = model.GetTexts();
    // Loading a file replaces the name given through SetName.
    EXPECT_EQ(texts.name, "Data Viewer");
    EXPECT_EQ(texts.path, "O1000.NC") << "the file name only unless full paths are on";
    // Six bytes: five characters and the newline.
    EXPECT_EQ(texts.size, "Size: 6 ");
    // rfind with position 0 tests for a prefix. The rest depends on the clock and locale, so the
    // test asks just that something follows the six characters of the label.
    EXPECT_EQ(texts.date.rfind("Date: ", 0), 0u);
    EXPECT_GT(texts.date.size(), 6u);
    EXPECT_EQ(texts.time.rfind("Time: ", 0), 0u);
    EXPECT_EQ(model.GetFileSize(), 6u);

    // The setting takes effect with the next load, so the same node is loaded again.
    theGlobal.SetFullPath(1);
    model.LoadNodeFile(&node);
    EXPECT_EQ(model.GetTexts().path, path);
}

// Three loads that must change nothing: a path with no file, a node of another kind, and null. The
// name from SetName staying in place shows that the labels were not touched either.
TEST_F(FileTabModelTest, MissingFileOrOtherNodeLeavesEverythingAsItWas) {
    CFileNode missing;
    missing.SetPath(temp.Join("gone.nc"));
    CFolderNode folderNode;
    FileTabModel model(viewer);
    model.SetName("Name");
    model.LoadNodeFile(&missing);
    model.LoadNodeFile(&folderNode);
    model.LoadNodeFile(nullptr);
    EXPECT_TRUE(viewer.opened.empty());
    EXPECT_TRUE(viewer.texts.empty());
    EXPECT_EQ(model.GetTexts(), (FileTabTexts{"Name", "", "", "", ""}));
}

// A URL node whose address names a text file gets this tab: a local one shows its text, one on the
// web is not fetched, and the tab says so, or that there is no web engine or the browser is off.
TEST_F(FileTabModelTest, AUrlNodeHereShowsALocalTextFileOrSaysWhyNothingIsShown) {
    CUrlNode site;
    site.SetPath("http://cnc.example/notes.txt");
    // With no engine the tab says so; with an engine but the browser turned off it says that; with
    // both in order it says that a text file on the web is not shown.
    const struct {
        bool engine;
        int disabled;
        uint32_t said;
    } cases[] = {{false, 0, window_string::kNoWebEngineText},
                 {true, 1, window_string::kBrowserDisabledText},
                 {true, 0, window_string::kWebTextFileNotShown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ui.SetWebBrowserAvailable(c.engine);
        theGlobal.SetBrowserDisabled(c.disabled);
        viewer.texts.clear();
        FileTabModel model(viewer);
        model.LoadNodeFile(&site);
        ASSERT_EQ(viewer.texts.size(), 1u);
        EXPECT_EQ(viewer.texts[0], LoadResourceString(c.said));
        EXPECT_TRUE(viewer.opened.empty());
    }
    theGlobal.SetBrowserDisabled(0);

    const std::string notes = temp.Join("notes.txt");
    Write(notes, "clamp at 40 Nm\n");
    CUrlNode local;
    local.SetPath(notes);
    viewer.texts.clear();
    FileTabModel model(viewer);
    model.LoadNodeFile(&local);
    // An existing local path in a URL node goes the same way as a file node: the viewer opens it
    // and gets no message.
    EXPECT_TRUE(viewer.texts.empty());
    EXPECT_EQ(viewer.opened, std::vector<std::string>{notes});
}

TEST_F(FileTabModelTest, ShortcutShowsItsTarget) {
    const std::string target = temp.Join("target.nc");
    Write(target, "G1 Y2\nM30\n");
    const std::string shortcut = temp.Join("Program.lnk");
    ASSERT_EQ(symlink(target.c_str(), shortcut.c_str()), 0);
    CFileNode node;
    node.SetPath(shortcut);
    theGlobal.SetFullPath(0);
    FileTabModel model(viewer);
    model.LoadNodeFile(&node);
    // The viewer gets the resolved target, while the model goes on reporting the shortcut as its
    // node path.
    EXPECT_EQ(viewer.opened, std::vector<std::string>{target});
    EXPECT_EQ(model.GetNodePath(), shortcut);
    // Six bytes for the first line and four for the second make 10, which the length of the link
    // itself would not give.
    EXPECT_EQ(model.GetTexts().size, "Size: 10 ") << "the target's size";
    EXPECT_EQ(model.GetTexts().path, "Program") << "a shortcut is named without its .lnk";
}

// The date and time labels give the shortcut's own write time, not its target's.
TEST_F(FileTabModelTest, ShortcutIsDatedByItself) {
    const std::string target = temp.Join("target.nc");
    Write(target, "G1 Y2\n");
    const std::string shortcut = temp.Join("Program.lnk");
    ASSERT_EQ(symlink(target.c_str(), shortcut.c_str()), 0);
    const auto local = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm parts{};
        // std::tm counts years from 1900 and months from 0, so November 2019 is stored as 119 and
        // 10.
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applied on that date.
        parts.tm_isdst = -1;
        return std::mktime(&parts);
    };
    const std::time_t targetTime = local(2001, 2, 3, 4, 5, 6);
    const std::time_t linkTime = local(2019, 11, 22, 17, 48, 39);
    const timespec targetTimes[2] = {{targetTime, 0}, {targetTime, 0}};
    const timespec linkTimes[2] = {{linkTime, 0}, {linkTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), targetTimes, 0), 0);
    // Without AT_SYMLINK_NOFOLLOW this call would follow the link and redate the target, leaving
    // nothing to tell the two apart.
    ASSERT_EQ(utimensat(AT_FDCWD, shortcut.c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
    // Formats with the locale's own date and time forms, so the expected labels hold whatever
    // locale the test runs in.
    const auto shown = [](std::time_t when, const char* format) {
        char text[64] = {};
        std::strftime(text, sizeof text, format, std::localtime(&when));
        return std::string(text);
    };
    CFileNode node;
    node.SetPath(shortcut);
    FileTabModel model(viewer);
    model.LoadNodeFile(&node);
    EXPECT_EQ(viewer.opened, std::vector<std::string>{target});
    EXPECT_EQ(model.GetTexts().date, "Date: " + shown(linkTime, "%x"));
    EXPECT_EQ(model.GetTexts().time, "Time: " + shown(linkTime, "%X"));
    // The two clock times differ, 17:48:39 against 04:05:06, so a label taken from the target
    // could not pass.
    EXPECT_NE(model.GetTexts().time, "Time: " + shown(targetTime, "%X"));
}

TEST_F(FileTabModelTest, ZipEntryIsShownFromATemporaryCopyThatGoesWithTheTab) {
    const std::string zip = temp.Join("parts.zip");
    celltree_test::WriteZip(zip, {{"mill/O7.NC", "G0 Z7\n"}});
    CZipFolderNode zipFolder;
    zipFolder.SetZipPath(zip);
    CZipFileNode entry(&zipFolder);
    entry.SetPath("mill/O7.NC");
    entry.SetExtraTexts("02/03/01", "04:05:06", "6");  // as the archive's listing gave them
    // Both the place of the copy and its removal are checked against this folder.
    const std::string copyFolder = theGlobal.GetUnzipCopyFolder();
    std::string firstCopy;
    theGlobal.SetFullPath(0);
    {
        FileTabModel model(viewer);
        model.LoadNodeFile(&entry);
        firstCopy = model.GetTemporaryPath();
        ASSERT_FALSE(firstCopy.empty());
        EXPECT_EQ(firstCopy.rfind(copyFolder, 0), 0u) << firstCopy;
        EXPECT_EQ(viewer.opened, std::vector<std::string>{firstCopy});
        EXPECT_EQ(viewer.openedContent, "G0 Z7\n");
        EXPECT_FALSE(FileExists(theGlobal.GetUnzipFolder() + "mill/O7.NC")) << "the extracted file was moved";
        // Named and dated as the archive holds the entry, never by the extracted file or its copy.
        EXPECT_EQ(model.GetTexts().size, "Size: 6 ");
        // With full paths off, the label is the archive's file name followed by the entry's path
        // inside it; with them on, the archive's whole path comes first.
        EXPECT_EQ(model.GetTexts().path, "parts.zip/mill/O7.NC");
        EXPECT_EQ(model.GetTexts().date, "Date: 02/03/01");
        EXPECT_EQ(model.GetTexts().time, "Time: 04:05:06");
        EXPECT_EQ(model.GetTexts().name, "Data Viewer");

        model.LoadNodeFile(&entry);  // a modified hint reloads
        ASSERT_EQ(viewer.opened.size(), 2u);
        EXPECT_EQ(viewer.opened[1], model.GetTemporaryPath());
        EXPECT_EQ(viewer.openedContent, "G0 Z7\n");
        // Two loads have each made a copy, so a count of one shows that the reload deleted the
        // first.
        EXPECT_EQ(FilesIn(copyFolder).size(), 1u) << "the earlier copy went";

        theGlobal.SetFullPath(1);
        model.LoadNodeFile(&entry);
        EXPECT_EQ(model.GetTexts().path, zip + "/mill/O7.NC");
        EXPECT_EQ(model.GetTexts().date, "Date: 02/03/01");
        theGlobal.SetFullPath(0);
    }
    // The model was destroyed at the end of the block above, and its last copy went with it.
    EXPECT_TRUE(FilesIn(copyFolder).empty()) << "the copy goes when the tab goes";
}

// The remote file's texts and the list's unreadable-folder row are the catalogue's where it has them.
TEST_F(FileTabModelTest, RemoteTextsComeFromTheLanguageCatalogue) {
    const auto catalogue = CLanguageCatalogue::Parse(
        "23061\tChargement du fichier distant %1 ...\n"
        "23062\tDistant : %1\n"
        "23070\tERREUR : dossier illisible\n");
    ASSERT_NE(catalogue, nullptr);
    SetThreadResourceModule(catalogue.get());
    auto command = std::make_shared<FakeFolderCommand>();
    command->fetchData = "O1\n";
    MakeRemoteFile(command, "O1.NC");
    FileTabModel model(viewer);
    model.LoadNodeFile(remote.get());
    const std::string name = model.GetTexts().name;
    // The text is looked up during this call, so it has to run while the catalogue is still set.
    // The expectations come after the catalogue is taken off again.
    const std::string unreadable = ParseListingEntry("ERROR: Cannot Load Directory!").text;
    SetThreadResourceModule(nullptr);
    ASSERT_EQ(viewer.texts.size(), 1u);
    EXPECT_EQ(viewer.texts[0], "Chargement du fichier distant O1.NC ...");
    EXPECT_EQ(name, "Distant : O1.NC");
    EXPECT_EQ(unreadable, "ERREUR : dossier illisible");
    EXPECT_TRUE(Deliver(model));
}

TEST_F(FileTabModelTest, RemoteFileIsFetchedOnTheFoldersQueue) {
    auto command = std::make_shared<FakeFolderCommand>();
    command->fetchData = "O1 (REMOTE)\n";
    MakeRemoteFile(command, "O1.NC");
    FileTabModel model(viewer);
    model.LoadNodeFile(remote.get());
    ASSERT_EQ(viewer.texts.size(), 1u);
    // The model shows a result when DeliverRemoteResult is called, so this is the sole text here
    // even if the worker has already finished.
    EXPECT_EQ(viewer.texts[0], "Loading Remote File O1.NC ...");
    EXPECT_EQ(model.GetTexts().name, "Remote: O1.NC");
    EXPECT_EQ(model.GetTexts().size, "Size: ");

    ASSERT_TRUE(Deliver(model));
    EXPECT_EQ(command->lastRemoteName, "/cnc/progs/O1.NC");
    ASSERT_EQ(viewer.opened.size(), 1u);
    EXPECT_EQ(viewer.openedContent, "O1 (REMOTE)\n");
    EXPECT_EQ(viewer.opened[0], model.GetTemporaryPath());
    const FileTabTexts& texts = model.GetTexts();
    EXPECT_EQ(texts.name, "Remote: O1.NC");
    EXPECT_EQ(texts.path, folder.GetRemoteBaseFolder() + "O1.NC");
    EXPECT_EQ(texts.date, "Date: 01/02/26");
    EXPECT_EQ(texts.time, "Time: 10:11:12");
    // 12 is the number of bytes fetched, and 1K is the rounded size from the listing.
    EXPECT_EQ(texts.size, "Size: 12(1K)");
    EXPECT_EQ(model.GetFileSize(), 12u);
}

TEST_F(FileTabModelTest, FailedFetchesSayWhy) {
    struct Case {
        int code;
        const char* shown;
    };
    // Code 2 has a message of its own. 110 and 5 share the general one, which names the file.
    const Case cases[] = {{2, "ERROR: Remote Folder unavailable."},
                          {110, "ERROR: Cannot read Remote File O2.NC ..."},
                          {5, "ERROR: Cannot read Remote File O2.NC ..."}};
    auto command = std::make_shared<FakeFolderCommand>();
    MakeRemoteFile(command, "O2.NC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        command->fetchResult = c.code;
        viewer.texts.clear();
        FileTabModel model(viewer);
        model.LoadNodeFile(remote.get());
        ASSERT_TRUE(Deliver(model));
        // The first text is the loading message from LoadNodeFile, the second the error.
        ASSERT_EQ(viewer.texts.size(), 2u);
        EXPECT_EQ(viewer.texts[1], c.shown);
        EXPECT_TRUE(viewer.opened.empty());
        EXPECT_EQ(model.GetTexts().size, "Size: ");
    }
}

// Runs the task's functions directly, with no queue or worker, so each way of ending can be
// checked by itself. Take empties the mailbox, which lets one request serve for the three steps.
TEST_F(FileTabModelTest, CancelPathsOfTheQueue) {
    auto mailbox = std::make_shared<RemoteFileMailbox>();
    RemoteFetchRequest request;
    request.mailbox = mailbox;
    request.request = mailbox->StartRequest();
    request.remoteName = "O3.NC";
    CCommandTask task = MakeRemoteFetchTask(request);

    CCommandTaskCall watchdog;
    watchdog.fromWatchdog = true;
    task.task(watchdog);
    auto result = mailbox->Take();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "ERROR: User Cancelled.");

    task.cancel();
    result = mailbox->Take();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "Cancelled by user.");

    CCommandTaskCall stopped;
    // Stop is set before the task starts, as when a queue shuts down with work still waiting.
    stopped.stop.Set();
    task.task(stopped);
    EXPECT_FALSE(mailbox->Take()) << "a stopped queue shows nothing";
}

TEST_F(FileTabModelTest, ResultOfAReplacedRequestOrAClosedTabIsDropped) {
    auto mailbox = std::make_shared<RemoteFileMailbox>();
    const uint64_t first = mailbox->StartRequest();
    // Starting a second request makes the first one out of date, though both use the same mailbox.
    const uint64_t second = mailbox->StartRequest();
    const std::string stale = theGlobal.GetUnzipCopyFolder() + "1.NC";
    Write(stale, "old");
    // The request number no longer matches, so Post returns false and deletes the file the result
    // names; nobody else would remove it.
    EXPECT_FALSE(mailbox->Post({first, "", stale, "", "", "", 3}));
    EXPECT_FALSE(FileExists(stale)) << "a dropped fetch leaves no file";
    EXPECT_TRUE(mailbox->Post({second, "late", "", "", "", "", 0}));
    // Closing discards the result already waiting and refuses later ones, even under the current
    // request number.
    mailbox->Close();
    EXPECT_FALSE(mailbox->Take());
    EXPECT_FALSE(mailbox->Post({second, "after", "", "", "", "", 0}));
}

TEST_F(FileTabModelTest, TabClosedBeforeTheFetchEnds) {
    auto command = std::make_shared<HeldFolderCommand>();
    MakeRemoteFile(command, "O4.NC");
    {
        FileTabModel model(viewer);
        model.LoadNodeFile(remote.get());
        // Makes sure the fetch is running when the model is destroyed. Otherwise the tab might
        // close before the fetch had begun, which is a different case.
        ASSERT_EQ(command->entered.Wait(30000), platform::kWaitObject0);
    }
    command->release.Set();
    ASSERT_EQ(command->returned.Wait(30000), platform::kWaitObject0);
    // The worker posts into the closed box, which drops the result and its file.
    ASSERT_FALSE(command->fetchedFile.empty());
    // The returned event is set inside the fetch, before the worker gets to post its result, so
    // the deletion may come a little later and has to be polled for.
    EXPECT_TRUE(test_support::PollUntil([&] { return !FileExists(command->fetchedFile); }, std::chrono::seconds(30),
                                        std::chrono::milliseconds(5)));
    EXPECT_TRUE(viewer.opened.empty());
}

}  // namespace
