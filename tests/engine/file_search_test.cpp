/*
 * Runs file names through a command's search, from the check of the name to the send list. Queue
 * and AddFileSearchTask enter searches, each with a worker, in one table shared by the commands;
 * FinishSearches waits for the workers and polls the table, after which the tests read the send
 * list. FindFileToSend is the other route: it looks for a file at the moment of sending and opens
 * it. Table entries point to their command, so they must leave the table before that command is
 * destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/files/file_search_table.h"
#include "engine/files/file_search_worker.h"
#include "file_services_fake.h"

using test_support::ScopedEnv;
using test_support::ScopedTempDir;

namespace {

// Waits for every registered search to end, then polls the table once.
void FinishSearches() {
    // Entries are taken by index until the table returns null. Polling comes after the last wait,
    // so that one poll finds the workers done and must leave the table empty. A failed assertion
    // returns from this helper only, not from the test that called it.
    for (size_t i = 0;; ++i) {
        const auto entry = GetFileSearchTask(i);
        if (entry == nullptr)
            break;
        ASSERT_EQ(entry->worker->DoneEvent().Wait(30000), platform::kWaitObject0);
    }
    PollFileSearchTasks();
    ASSERT_EQ(FileSearchTaskCount(), 0u);
}

// work/     O1000.nc  O2000.nc  notes.txt  readme
// work/sub/ O3000.nc  O3000.tap  skip.bak
class FileSearchTest : public ::testing::Test {
protected:
    // Uses tmp, so tmp must stay declared before dataHome: members are initialised in the order of
    // declaration. They are destroyed in reverse, so dataHome goes before the folder it names.
    FileSearchTest() : dataHome("XDG_DATA_HOME", tmp.Join("data")) {
        MakeTestDir(tmp.Join("data"));
        MakeTestDir(tmp.Join("work"));
        MakeTestDir(tmp.Join("work/sub"));
        for (const char* f : {"work/O1000.nc", "work/O2000.nc", "work/notes.txt", "work/readme", "work/sub/O3000.nc",
                              "work/sub/O3000.tap", "work/sub/skip.bak"})
            WriteTestFile(tmp.Join(f));
        command.settings.startupDirectory = tmp.Join("work");
    }
    // The body runs before the members are destroyed, so command and other still exist while their
    // searches are removed, also when a test ended early on a failed assertion.
    ~FileSearchTest() override {
        RemoveFileSearchTasksOf(&command);
        RemoveFileSearchTasksOf(&other);
    }

    // Takes the vector by value, so that a test can pass a braced list while QueueSendNames gets a
    // named vector.
    bool Queue(std::vector<std::string> names, NameOrigin origin = NameOrigin::Operator) {
        return command.QueueSendNames(names, origin);
    }

    ScopedTempDir tmp;
    ScopedEnv dataHome;
    FakeFileCommand command;
    FakeFileCommand other;
};

TEST(FileSearchWorker, SetupBuildsThePattern) {
    ScopedTempDir tmp;
    MakeTestDir(tmp.Join("progs"));
    const std::string f = tmp.Path();
    struct Case {
        std::string mask;
        std::string defaults;
        bool subfolders;
        std::string pattern;
        const char* why;
    };
    // progs is the only mask that names an existing folder. That is why it gets no ".*", although
    // it has no dot and default extensions are given, just like O1000.
    const Case cases[] = {
        {"O1000.nc", "", false, f + "/O1000.nc", "folder and mask"},
        {"O1000.nc", "", true, f + "/**/O1000.nc", "subfolders put ** before the mask"},
        {"O1000", "nc", false, f + "/O1000.*", "no dot and default extensions: .* appended"},
        {"O1000", "nc", true, f + "/**/O1000.*", "the same below ** "},
        {"O1000", "", false, f + "/O1000", "no default extensions: nothing appended"},
        {"progs", "nc", true, f + "/progs/**/", "an existing folder with subfolders"},
        {"progs", "nc", false, f + "/progs", "an existing folder alone"},
        {"", "", false, f, "no mask: the folder"},
        {"", "", true, f + "/**/", "no mask with subfolders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CFileSearchWorker worker;
        EXPECT_EQ(worker.Setup(f, c.mask, c.defaults, "", c.subfolders), 0u);
        EXPECT_EQ(worker.Pattern(), c.pattern);
    }
    CFileSearchWorker worker;
    // The three spellings "nc", ".tap" and "*.iso" all become a star plus the bare extension, and
    // the empty entries after the last semicolons are dropped. The exclude list gets the same
    // form, so "*.bak" turns into "*bak".
    worker.Setup(f, "x", "nc;.tap;*.iso;;", "*.bak", false);
    EXPECT_EQ(worker.Glob().IncludePatterns(), (std::vector<std::string>{"*nc", "*tap", "*iso"}));
    EXPECT_EQ(worker.Glob().ExcludePatterns(), (std::vector<std::string>{"*bak"}));
}

TEST_F(FileSearchTest, FirstMatchOnlyWithoutSendAll) {
    ASSERT_TRUE(Queue({"*.nc"}));
    EXPECT_TRUE(HasFileSearchTask(&command));
    EXPECT_TRUE(command.FileState().searchActiveEvent.IsSet());
    FinishSearches();
    EXPECT_FALSE(HasFileSearchTask(&command));
    EXPECT_FALSE(command.FileState().searchActiveEvent.IsSet());
    // Both O1000.nc and O2000.nc match; the first in sort order is the one sent.
    EXPECT_EQ(command.SendList(), (std::vector<std::string>{tmp.Join("work/O1000.nc")}));
    EXPECT_TRUE(command.Logged("Multi-Search of \"*.nc\" started in \"" + tmp.Join("work") + "\""));
    EXPECT_TRUE(command.Logged("File Search starts"));
    EXPECT_TRUE(command.Logged("Search stopped after finding first file."));
    EXPECT_EQ(command.removeExcludedCalls, 1);
}

TEST_F(FileSearchTest, SendAllCountsMatchesNotVisitedFiles) {
    command.settings.sendAllFiles = true;
    command.settings.searchSubdirectories = true;
    ASSERT_TRUE(Queue({"*.nc"}));
    FinishSearches();
    EXPECT_EQ(command.SendList(), (std::vector<std::string>{tmp.Join("work/O1000.nc"), tmp.Join("work/O2000.nc"),
                                                            tmp.Join("work/sub/O3000.nc")}));
    // Seven files visited, three matched.
    EXPECT_EQ(command.FileState().filesVisited.load(), 7);
    EXPECT_TRUE(command.Logged("Found 3 files."));
    EXPECT_TRUE(command.Logged("Subfolders Search starts"));
}

TEST_F(FileSearchTest, VisitedFilesWithoutMatchAreNotFound) {
    // The files in work are visited but none fits the mask, so a visit count above zero must not
    // be taken for a find. In that case removeExcludedCalls stays at 0, while a successful search
    // raises it to 1.
    ASSERT_TRUE(Queue({"*.iso"}));
    FinishSearches();
    EXPECT_GT(command.FileState().filesVisited.load(), 0);
    EXPECT_TRUE(command.Logged("File not found"));
    EXPECT_TRUE(command.SendList().empty());
    EXPECT_EQ(command.removeExcludedCalls, 0);

    // The same empty result is logged in other words when subfolders are included.
    command.settings.searchSubdirectories = true;
    ASSERT_TRUE(Queue({"*.iso"}));
    FinishSearches();
    EXPECT_TRUE(command.Logged("No files found in subfolders"));
}

TEST_F(FileSearchTest, NamesFindTheirSearchFolder) {
    // A full path of an existing file is searched in its own folder.
    const std::string other = tmp.Join("elsewhere");
    MakeTestDir(other);
    WriteTestFile(other + "/O9000.nc");
    // The name carries an opening quote without a closing one, and two trailing blanks. Both are
    // stripped before the path is split into folder and file name, as the logged search shows.
    ASSERT_TRUE(Queue({"\"" + other + "/O9000.nc  "}));
    EXPECT_TRUE(command.Logged("Multi-Search of \"O9000.nc\" started in \"" + other + "\""));
    EXPECT_FALSE(command.FileState().requestedFileNotFound.load());
    FinishSearches();
    EXPECT_EQ(command.SendList(), (std::vector<std::string>{other + "/O9000.nc"}));

    // A name found nowhere is still searched in the command's folder, with the switch set.
    command.ClearLog();
    ASSERT_TRUE(Queue({"O7777"}));
    // The switch is already set when Queue returns, before the search has ended.
    EXPECT_TRUE(command.FileState().requestedFileNotFound.load());
    EXPECT_TRUE(command.Logged("Multi-Search of \"O7777\" started in \"" + tmp.Join("work") + "\""));
    FinishSearches();
    EXPECT_TRUE(command.Logged("File not found"));
}

TEST_F(FileSearchTest, FolderNamesNeedSendAll) {
    // The refusal happens while queuing: Queue returns false and no search enters the table.
    ASSERT_FALSE(Queue({tmp.Join("work/sub")}));
    EXPECT_TRUE(
        command.Logged("Error, Can't send folder \"" + tmp.Join("work/sub") + "\" without Send-All files set."));
    EXPECT_FALSE(HasFileSearchTask(&command));

    command.settings.sendAllFiles = true;
    // The trailing slash makes no difference to the folder. With no mask given, skip.bak is taken
    // along with the program files.
    ASSERT_TRUE(Queue({tmp.Join("work/sub/")}));
    FinishSearches();
    EXPECT_EQ(command.SendList(),
              (std::vector<std::string>{tmp.Join("work/sub/O3000.nc"), tmp.Join("work/sub/O3000.tap"),
                                        tmp.Join("work/sub/skip.bak")}));
}

TEST_F(FileSearchTest, OutsideNamesThatEscapeAreRefused) {
    // The last name begins inside: sub/.. leads back to work, and the second .. leaves it. A check
    // of the first component alone would let it pass.
    for (const std::string name : {"../secret.nc", "/etc/passwd", "sub/../../x.nc"}) {
        SCOPED_TRACE(name);
        command.ClearLog();
        EXPECT_FALSE(Queue({name}, NameOrigin::Outside));
        EXPECT_FALSE(HasFileSearchTask(&command));
        ASSERT_FALSE(command.Log().empty());
        // rfind with position 0 tests for a prefix, so the first log line must begin with this
        // text.
        EXPECT_EQ(command.Log().front().rfind("ERROR: File name ", 0), 0u);
    }
    // A relative outside name means the command's folder, not the program's current folder.
    command.settings.sendAllFiles = true;
    // A folder named sub exists below work, so the three files show which folder the name was
    // resolved against.
    ASSERT_TRUE(Queue({"sub"}, NameOrigin::Outside));
    FinishSearches();
    EXPECT_EQ(command.SendList().size(), 3u);

    // A refused name drops out alone; the other names of the same list are still queued.
    std::vector<std::string> receive{"../../etc/cron.d/x", "O5000"};
    command.QueueReceiveNames(receive, NameOrigin::Outside);
    EXPECT_EQ(command.receiveQueue, (std::vector<std::string>{"O5000"}));
}

TEST_F(FileSearchTest, OutsideNamesNeverLeadOutThroughLinks) {
    // outside/secret.nc and outside/dir/secret.nc, reached from work/ by links and a shortcut.
    MakeTestDir(tmp.Join("outside"));
    MakeTestDir(tmp.Join("outside/dir"));
    WriteTestFile(tmp.Join("outside/secret.nc"));
    WriteTestFile(tmp.Join("outside/dir/secret.nc"));
    ASSERT_EQ(symlink(tmp.Join("outside/secret.nc").c_str(), tmp.Join("work/linked.nc").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("outside/dir").c_str(), tmp.Join("work/linkdir").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("outside/secret.nc").c_str(), tmp.Join("work/P5.lnk").c_str()), 0);
    // The target is relative, and the system resolves it from the folder that holds the link, so
    // it means work/O1000.nc.
    ASSERT_EQ(symlink("O1000.nc", tmp.Join("work/P6.lnk").c_str()), 0);  // a shortcut that stays inside
    command.settings.sendAllFiles = true;

    // The patterns themselves contain no "..", so the refusal has to come from where a match
    // really leads. The first match is itself a link; the second is a regular file reached through
    // a linked folder.
    const struct {
        const char* name;
        std::string leak;
    } wildcards[] = {{"linked*", tmp.Join("work/linked.nc")}, {"*/secret.nc", tmp.Join("work/linkdir/secret.nc")}};
    for (const auto& c : wildcards) {
        SCOPED_TRACE(c.name);
        command.ClearLog();
        Queue({c.name}, NameOrigin::Outside);
        FinishSearches();
        const auto sent = command.SendList();
        EXPECT_EQ(std::find(sent.begin(), sent.end(), c.leak), sent.end());
        EXPECT_TRUE(command.Logged("ERROR: File name " + c.leak + " refused (outside the command's folders)"));
    }
    // The operator's own names may follow the links of the folder.
    Queue({"linked*"}, NameOrigin::Operator);
    // The same link refused above is accepted here: the origin of the name decides, not the file.
    FinishSearches();
    EXPECT_EQ(command.SendList(), (std::vector<std::string>{tmp.Join("work/linked.nc")}));

    // A name the machine asks for meets a shortcut: only one that stays inside is followed.
    for (const auto& [name, opens] : {std::pair{"P5", false}, std::pair{"P6", true}}) {
        SCOPED_TRACE(name);
        std::string path = command.ResolveTransferPath(name, kFileAccessRead, false, NameOrigin::Outside);
        // The resolved path does not yet carry ".lnk"; the shortcut is looked up later, by
        // FindFileToSend.
        ASSERT_EQ(path, tmp.Join("work/") + name);
        // FindFileToSend takes no origin argument, so the path is first put on the send list as an
        // outside name.
        command.AppendOutsideToSendList(path);
        const int fd = command.FindFileToSend(path, 0);
        EXPECT_EQ(fd >= 0, opens);
        if (fd >= 0) {
            // FindFileToSend rewrites its argument to the file it opened: for P6 that is the
            // shortcut's target, not the shortcut.
            EXPECT_EQ(path, tmp.Join("work/O1000.nc"));
            CloseTransferFile(fd);
        }
    }

    // A matched file swapped for a link after the search: the send opens nothing outside.
    Queue({"O2000.nc"}, NameOrigin::Outside);
    FinishSearches();
    // The list is checked before the swap, to show that the search accepted the name while it was
    // still a regular file. The refusal below therefore comes from the send step, which must judge
    // the path again.
    ASSERT_EQ(command.SendList(), (std::vector<std::string>{tmp.Join("work/O2000.nc")}));
    ASSERT_EQ(unlink(tmp.Join("work/O2000.nc").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("outside/secret.nc").c_str(), tmp.Join("work/O2000.nc").c_str()), 0);
    std::string name = tmp.Join("work/O2000.nc");
    EXPECT_LT(command.FindFileToSend(name, 0), 0);
}

TEST_F(FileSearchTest, CancelMidSearchIsSummarised) {
    command.settings.sendAllFiles = true;
    command.settings.searchSubdirectories = true;
    // The operator cancels as soon as the search reports its start (after its first item).
    command.onLog = [this](const std::string& line) {
        if (line == "Subfolders Search starts")
            command.FileState().searchCancelEvent.Set();
    };
    ASSERT_TRUE(Queue({"*.nc"}));
    FinishSearches();
    const auto log = command.Log();
    // Guards the index below: size() is unsigned, so with fewer than two lines size() - 2 would
    // wrap around.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("Processed ", 0), 0u) << log[log.size() - 2];
    EXPECT_EQ(log.back(), "Search Cancelled");
    // The first item (the start folder) reported the start; nothing after the cancel is visited.
    EXPECT_EQ(command.FileState().filesVisited.load() + command.FileState().foldersVisited.load(), 1);
    EXPECT_LT(command.SendList().size(), 3u);
}

TEST_F(FileSearchTest, RemovingOneSearchKeepsTheOthers) {
    // A local command unknown to the fixture's destructor, which clears only command and other.
    // Its search has to be removed in this test, while third still exists.
    FakeFileCommand third;
    third.settings = command.settings;
    other.settings = command.settings;
    ASSERT_NE(AddFileSearchTask(&command, "*.nc", tmp.Join("work"), false), nullptr);
    ASSERT_NE(AddFileSearchTask(&other, "*.txt", tmp.Join("work"), false), nullptr);
    ASSERT_NE(AddFileSearchTask(&third, "*.tap", tmp.Join("work"), true), nullptr);
    ASSERT_EQ(FileSearchTaskCount(), 3u);
    // Removing index 0 moves the later entries down by one and keeps their order: other goes from
    // 1 to 0, third from 2 to 1.
    RemoveFileSearchTask(0);
    ASSERT_EQ(FileSearchTaskCount(), 2u);
    EXPECT_EQ(GetFileSearchTask(0)->command, &other);
    EXPECT_EQ(GetFileSearchTask(1)->command, &third);
    // The event belongs to a command, not to the table: it is cleared for command, whose only
    // search is gone, and stays set for other.
    EXPECT_FALSE(command.FileState().searchActiveEvent.IsSet());
    EXPECT_TRUE(other.FileState().searchActiveEvent.IsSet());
    EXPECT_TRUE(IsSubfolderSearch(&third));
    EXPECT_FALSE(IsSubfolderSearch(&other));
    RemoveFileSearchTasksOf(&third);
    RemoveFileSearchTasksOf(&other);
    EXPECT_EQ(FileSearchTaskCount(), 0u);

    // Two searches of one command: the command searches until both are gone.
    ASSERT_TRUE(Queue({"O1000.nc", "O2000.nc"}));
    ASSERT_EQ(FileSearchTaskCount(), 2u);
    RemoveFileSearchTask(0);
    EXPECT_TRUE(command.FileState().searchActiveEvent.IsSet());
    // Index 0 again, because the second search has moved into the freed place. The active event is
    // cleared only with this last one.
    RemoveFileSearchTask(0);
    EXPECT_FALSE(command.FileState().searchActiveEvent.IsSet());
}

TEST_F(FileSearchTest, TableHoldsAtMost32Searches) {
    // The same search is accepted repeatedly, so equal entries are not merged. No poll runs in
    // between, so a search that has already ended still holds its place.
    for (size_t i = 0; i < kMaxFileSearchTasks; ++i)
        ASSERT_NE(AddFileSearchTask(&command, "*.nc", tmp.Join("work"), false), nullptr) << i;
    command.ClearLog();
    // With the table full the result is null. The command does not count as searching, yet its
    // request event is set.
    EXPECT_EQ(AddFileSearchTask(&other, "*.nc", tmp.Join("work"), false), nullptr);
    EXPECT_FALSE(other.FileState().searchActiveEvent.IsSet());
    EXPECT_TRUE(other.FileState().searchRequestedEvent.IsSet());
    std::vector<std::string> names{"*.nc"};
    // A full table does not make QueueSendNames return false; the failure shows in the log.
    EXPECT_TRUE(other.QueueSendNames(names, NameOrigin::Operator));
    EXPECT_TRUE(other.Logged("Multi-Search FAILED with \"*.nc\" in \"\""));
    RemoveFileSearchTasksOf(&command);
    EXPECT_EQ(FileSearchTaskCount(), 0u);
}

TEST_F(FileSearchTest, FindFileToSendTriesExtensionsThenSearches) {
    // The extensions are tried in turn: there is no O1000.tap, so O1000.nc is opened, and name is
    // changed to that path.
    command.settings.defaultExtensions = "tap;nc";
    std::string name = tmp.Join("work/O1000");
    int fd = command.FindFileToSend(name, 0);
    ASSERT_GE(fd, 0);
    CloseTransferFile(fd);
    EXPECT_EQ(name, tmp.Join("work/O1000.nc"));

    // A pattern: the first match is opened, the others queued with Send-All.
    command.settings.sendAllFiles = true;
    command.settings.searchSubdirectories = true;
    // Four files match, two in work and two in work/sub. The first is opened and returned through
    // name, so only the other three reach the send list.
    name = tmp.Join("work/O*");
    fd = command.FindFileToSend(name, 0);
    ASSERT_GE(fd, 0);
    CloseTransferFile(fd);
    EXPECT_EQ(name, tmp.Join("work/O1000.nc"));
    EXPECT_EQ(command.SendList(), (std::vector<std::string>{tmp.Join("work/O2000.nc"), tmp.Join("work/sub/O3000.nc"),
                                                            tmp.Join("work/sub/O3000.tap")}));

    // A folder path far beyond 260 characters is searched like any other.
    std::string deep = tmp.Join("work");
    while (deep.size() < 400) {
        deep += "/" + std::string(50, 'd');
        MakeTestDir(deep);
    }
    WriteTestFile(deep + "/FAR.nc");
    // The pattern below has no folder part, so the startup directory decides where it is searched.
    // It is set back to work afterwards.
    command.settings.startupDirectory = deep;
    name = "*.nc";
    fd = command.FindFileToSend(name, 0);
    ASSERT_GE(fd, 0);
    CloseTransferFile(fd);
    EXPECT_EQ(name, deep + "/FAR.nc");
    command.settings.startupDirectory = tmp.Join("work");

    // Names the machine asks for in another case than the file's: found in their own folder, also
    // without "Search Subdirectories", as the machine means the same program.
    WriteTestFile(tmp.Join("work/P5000.NC"));
    command.settings.sendAllFiles = false;
    command.settings.searchSubdirectories = false;
    command.settings.defaultExtensions = "nc";
    struct CaseName {
        const char* asked;
        const char* found;  // empty: not found
    };
    // The third row differs in case and also lacks its extension, so both rules apply at once:
    // o1000 leads to O1000.nc. The last row names a folder, which must not be opened as a file.
    const CaseName caseNames[] = {
        {"work/P5000", "work/P5000.NC"},
        {"work/p5000.nc", "work/P5000.NC"},
        {"work/o1000", "work/O1000.nc"},
        {"work/P5001", ""},
        {"work/sub", ""},
    };
    for (const CaseName& c : caseNames) {
        SCOPED_TRACE(c.asked);
        name = tmp.Join(c.asked);
        fd = command.FindFileToSend(name, 0);
        EXPECT_EQ(fd >= 0, *c.found != '\0');
        if (fd >= 0) {
            CloseTransferFile(fd);
            EXPECT_EQ(name, tmp.Join(c.found));
        }
    }
    // With no default extensions left, the full name itself has to match without case.
    command.settings.defaultExtensions.clear();
    name = tmp.Join("work/NOTES.TXT");
    fd = command.FindFileToSend(name, 0);
    ASSERT_GE(fd, 0);
    CloseTransferFile(fd);
    EXPECT_EQ(name, tmp.Join("work/notes.txt"));

    std::string missing = tmp.Join("work/none*");
    // Starts at 0, which is a valid descriptor, so the -1 below proves that the call wrote the
    // value.
    int file = 0;
    EXPECT_EQ(command.OpenSearchFile(&missing, &file, 0), 2u);
    EXPECT_EQ(file, -1);
    // A null name gives the same result code as a pattern without a match.
    EXPECT_EQ(command.OpenSearchFile(nullptr, &file, 0), 2u);
}

// In a folder others may write to, a name matched only in another case may be another user's
// file: an exact spelling is taken, a single other spelling too, two or more other spellings are
// ambiguous and nothing is sent, by the request's search and by the send loop's alike.
TEST_F(FileSearchTest, SeveralSpellingsOfANameInAnotherCaseSendNothing) {
    MakeTestDir(tmp.Join("shared"));
    // Two pairs differ only in case, so the temp folder must be on a file system that tells case
    // apart; elsewhere the second file of a pair would replace the first.
    for (const char* f :
         {"shared/o1000.nc", "shared/O1000.NC", "shared/p2000.nc", "shared/Q3000.nc", "shared/q3000.nc"})
        WriteTestFile(tmp.Join(f));
    command.settings.startupDirectory = tmp.Join("shared");
    command.settings.defaultExtensions = "nc";
    struct Case {
        const char* asked;
        const char* sent;  // empty: nothing is sent and the log names the two files
    };
    // O1000.nc is spelled like neither O1000.NC nor o1000.nc, so it is ambiguous, and O1000
    // becomes the same name through the default extension. Q3000.nc also has two candidates, but
    // one is exact and wins; q3000 plus "nc" is exact for the other.
    const Case cases[] = {
        {"O1000.nc", ""},
        {"O1000", ""},
        {"P2000.NC", "shared/p2000.nc"},
        {"Q3000.nc", "shared/Q3000.nc"},
        {"q3000", "shared/q3000.nc"},
    };
    // The two paths appear in a fixed order, O1000.NC before o1000.nc, although they are equal
    // without case.
    const std::string ambiguity = "files that differ from it only in case: \"" + tmp.Join("shared/O1000.NC") +
                                  "\", \"" + tmp.Join("shared/o1000.nc") + "\". Nothing is sent.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::vector<std::string> expected =
            *c.sent == '\0' ? std::vector<std::string>{} : std::vector<std::string>{tmp.Join(c.sent)};
        command.ClearLog();
        ASSERT_TRUE(Queue({c.asked}));
        FinishSearches();
        EXPECT_EQ(command.SendList(), expected);
        // Reads the log anew on each call, so the same check serves both routes. The message must
        // appear exactly when nothing is expected to be sent.
        const auto said = [&] {
            for (const std::string& line : command.Log())
                if (line.find(ambiguity) != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_EQ(said(), expected.empty());

        // Clears the message of the first route, which would otherwise satisfy the check of the
        // second.
        command.ClearLog();
        std::string name = tmp.Join(std::string("shared/") + c.asked);
        const int fd = command.FindFileToSend(name, 0);
        EXPECT_EQ(fd >= 0, !expected.empty());
        if (fd >= 0) {
            CloseTransferFile(fd);
            EXPECT_EQ(name, expected.front());
        }
        EXPECT_EQ(said(), expected.empty());
    }
}

}  // namespace
