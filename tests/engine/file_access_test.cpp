/*
 * Checks how a command resolves, tests, opens and backs up its transfer files, using real files,
 * FIFOs, links and locks in a temporary tree. The fixture points both the start-up folder and
 * XDG_DATA_HOME into that tree, so the fallback data folder lies there too. A fake command records
 * log lines and pauses, which the tests compare with the returned codes and paths. The log keeps
 * growing until it is cleared, so loops that check it clear it before each case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/command_file_services.h"
#include "engine/files/transfer_file.h"
#include "file_services_fake.h"
#include "platform/result_codes.h"
#include "support/file_contents.h"

using test_support::ScopedEnv;
using test_support::ScopedTempDir;

namespace {

// stat follows links, so a link whose target is gone counts as absent, as does a path that cannot
// be reached for any other reason.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Another program following the transfer files' lock convention while it writes path: an open
// description holding the exclusive lock over the whole file, or -1 when a lock is in the way.
int HoldWriteLock(const std::string& path) {
    // An exclusive lock needs a descriptor open for writing. Without O_CREAT a missing path gives
    // -1 rather than a new file.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The zeroed fields matter: start 0 with length 0 covers the file to its end however far it
    // grows, and l_pid must be 0 for this kind of lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An F_OFD lock belongs to the open description, not to the process, so it conflicts with
    // other opens made by this same test. A classic F_SETLK lock would not. The call does not
    // wait: a lock in the way fails at once.
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor, and the lock lasts until it is closed.
    return fd;
}

// Gives each test a fresh tree with a small program, an empty file and an empty data home.
// Settings changed by one test do not reach the next.
class FileAccessTest : public ::testing::Test {
protected:
    FileAccessTest() : dataHome("XDG_DATA_HOME", tmp.Join("data")) {
        MakeTestDir(tmp.Join("data"));
        MakeTestDir(tmp.Join("work"));
        WriteTestFile(tmp.Join("work/O1000.nc"), "G0 X0\n");
        WriteTestFile(tmp.Join("work/empty.nc"), "");
        command.settings.startupDirectory = tmp.Join("work");
        // The order counts: the first entry is the one added to a bare name, so O3000 becomes
        // O3000.nc and not O3000.tap.
        command.settings.defaultExtensions = "nc;tap";
    }

    // The expected fallback folder. The fixture makes only its parent, so tests can see the
    // command create the folder itself.
    std::string DataFolder() const { return tmp.Join("data/zorvanta-dnc"); }

    // Must stay the first member: members are built in declaration order, and the dataHome
    // initialiser already calls tmp.Join.
    ScopedTempDir tmp;
    ScopedEnv dataHome;
    FakeFileCommand command;
};

TEST_F(FileAccessTest, CheckFileAccessCodesAndLines) {
    const std::string work = tmp.Join("work");
    // Nothing ever opens the other end of this FIFO, so a check that opened it with a blocking
    // read would hang the test.
    ASSERT_EQ(mkfifo(tmp.Join("work/fifo.nc").c_str(), 0600), 0);
    MakeTestDir(tmp.Join("work/folder.nc"));
    struct Case {
        std::string folder;
        std::string name;
        int mode;
        int code;
        std::string line;  // empty: nothing logged
        const char* why;
    };
    // A missing folder is reported by mode: reading from nofolder gives the same code as a missing
    // file, while writing there gives the folder permission code. Wildcard names are judged by
    // their folder and have a code of their own for each mode.
    const Case cases[] = {
        {"", "O1000.nc", kFileAccessRead, kAccessNoFolder, "ERROR: No folder defined (empty folder)",
         "empty folder fails before the disk"},
        {work, "", kFileAccessRead, kAccessNoFileName, "ERROR: No filename defined (empty filename)", "empty name"},
        {work, "O1000.nc", kFileAccessRead, kAccessOk, "", "a readable file"},
        {"", work + "/O1000.nc", kFileAccessRead, kAccessOk, "", "a full path name ignores the folder"},
        {work, "missing.nc", kFileAccessRead, kAccessFileNotFound,
         "ERROR: Cannot find file to read " + work + "/missing.nc (file not found)", "missing file"},
        {tmp.Join("nofolder"), "O1000.nc", kFileAccessRead, kAccessFileNotFound,
         "ERROR: Cannot find file to read " + tmp.Join("nofolder") + "/O1000.nc (file not found)",
         "missing folder, read"},
        {work, "fifo.nc", kFileAccessRead, kAccessNotRegularFile,
         "ERROR: Cannot read from file " + work + "/fifo.nc (it is not a regular file (a FIFO, a device or a socket))",
         "a FIFO is no file to read, and the check never waits for a writer"},
        {work, "folder.nc", kFileAccessRead, kAccessNotRegularFile,
         "ERROR: Cannot read from file " + work + "/folder.nc (it is a folder)", "a folder is no file to read"},
        {work, "empty.nc", kFileAccessRead, kAccessFileEmpty,
         "ERROR: Cannot read from file " + work + "/empty.nc (file can be opened but can't read: file empty?)",
         "empty file"},
        {work, "*.nc", kFileAccessRead, kAccessWildcardRead, "", "wildcards in a readable folder"},
        {work, "*.nc", kFileAccessWrite, kAccessWildcardWrite, "", "wildcards in a writable folder"},
        {work, "new.nc", kFileAccessWrite, kAccessNewFile, "", "a new file in a writable folder"},
        {work, "O1000.nc", kFileAccessWrite, kAccessOk, "", "an existing writable file"},
        {tmp.Join("nofolder"), "new.nc", kFileAccessWrite, kAccessNoFolderWritePermission,
         "ERROR: Cannot write to file " + tmp.Join("nofolder") +
             "/new.nc (no folder write permission, user=" + GetCurrentLoginName() + ")",
         "missing folder, write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        command.ClearLog();
        // Both entry points run on the same case, so the log may hold lines from two checks. That
        // is why a line is searched for below instead of comparing the whole log.
        EXPECT_EQ(command.CheckFileAccessCode(c.folder, c.name, c.mode), c.code);
        EXPECT_EQ(command.CheckFileAccess(c.folder, c.name, c.mode), AccessCheckPasses(c.code));
        const auto log = command.Log();
        if (c.line.empty()) {
            // The streamed text is evaluated only when the assertion fails, and then the log has a
            // first line, so front() is never called on an empty log.
            EXPECT_TRUE(log.empty()) << log.front();
        } else {
            EXPECT_TRUE(command.Logged(c.line)) << (log.empty() ? "nothing logged" : log.front());
        }
    }
    EXPECT_FALSE(Exists(tmp.Join("work/new.nc"))) << "the write test removes its test file";
    EXPECT_EQ(test_support::ReadFile(tmp.Join("work/O1000.nc")), "G0 X0\n") << "an existing file is never rewritten";
}

TEST_F(FileAccessTest, BusyFileIsReportedAndRetried) {
    const std::string path = tmp.Join("work/O1000.nc");
    // writer takes over the descriptor and with it the lock. If the lock was refused it holds -1,
    // which the next line catches.
    TransferFile writer(HoldWriteLock(path));  // another program writing the file holds the exclusive lock
    ASSERT_NE(writer.Get(), -1);

    EXPECT_EQ(command.CheckFileAccessCode(tmp.Join("work"), "O1000.nc", kFileAccessRead), kAccessReadBusy);
    EXPECT_TRUE(command.Logged("WARNING: Cannot open file for reading " + path + " (locked or busy)"));

    command.ClearLog();
    uint32_t error = 0;
    // The lock is held throughout, so the retries run out: three warnings, three recorded pauses
    // of 1, then one error line. The caller gets -1 with the sharing violation in error.
    EXPECT_EQ(command.OpenWithBusyRetry(path, TransferFileMode::ReadShared, error), -1);
    EXPECT_EQ(error, platform::kErrorSharingViolation);
    EXPECT_EQ(command.Log(), (std::vector<std::string>{
                                 "WARNING: Busy or locked file " + path + " (rtry 1 ...)",
                                 "WARNING: Busy or locked file " + path + " (rtry 2 ...)",
                                 "WARNING: Busy or locked file " + path + " (rtry 3 ...)",
                                 "ERROR: Busy or locked file " + path + " (giving up)",
                             }));
    EXPECT_EQ(command.pauses, (std::vector<uint32_t>{1, 1, 1}));

    // Readers share: a second reader is no busy file; once the writer closes, reading works.
    writer = TransferFile();
    // The old descriptor went with the assignment above, and its lock with it. This reader stays
    // open to the end of the test, so both later attempts meet its shared lock.
    TransferFile reader;
    ASSERT_EQ(reader.Open(path, TransferFileMode::ReadShared), 0u);
    const int fd = command.OpenWithBusyRetry(path, TransferFileMode::ReadShared, error);
    EXPECT_GE(fd, 0);
    // The retry call hands out a bare descriptor, which the caller must close; no object does it
    // here.
    CloseTransferFile(fd);
    // ...but a writer must wait for the readers.
    EXPECT_EQ(HoldWriteLock(path), -1);
}

TEST_F(FileAccessTest, RetryStopsAtOnceForOtherErrors) {
    // An answer of 0 means no further try. Here the open failed, but file not found will not mend
    // itself by waiting.
    EXPECT_EQ(command.RetryBusyFile(-1, "x", 4, platform::kErrorFileNotFound), 0);
    // The 5 stands for an open that worked, so the sharing error beside it is ignored. The number
    // is not used as a real descriptor.
    EXPECT_EQ(command.RetryBusyFile(5, "x", 4, platform::kErrorSharingViolation), 0);
    EXPECT_TRUE(command.Log().empty());
    EXPECT_TRUE(command.pauses.empty());
}

TEST_F(FileAccessTest, MissingFolderFallsBackToTheDataFolder) {
    struct Case {
        std::string startup;
        std::string line;
    };
    // Both rows end in the same folder; only the line tells an unset start-up folder from one that
    // cannot be found.
    const Case cases[] = {
        {"", " No default folder, redirecting to " + DataFolder()},
        {tmp.Join("gone"), " Cannot find the folder specified, redirecting to " + DataFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startup);
        command.settings.startupDirectory = c.startup;
        command.ClearLog();
        EXPECT_EQ(command.GetTransferFolder("O2000.nc", kFileAccessWrite), DataFolder());
        EXPECT_TRUE(command.Logged(c.line));
        // Asking for the folder is enough to have it created; no file has been written at this
        // point.
        struct stat info {};
        ASSERT_EQ(stat(DataFolder().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
    // A receive path follows the same fallback.
    command.settings.startupDirectory = tmp.Join("gone");
    // Folder and extension are settled in one call: the missing start-up folder gives way to the
    // data folder, and the bare O3000 gains .nc.
    EXPECT_EQ(command.ResolveTransferPath("O3000", kFileAccessWrite, true), DataFolder() + "/O3000.nc");
}

TEST_F(FileAccessTest, TransferPathsOfOperatorNames) {
    // An empty name gives an empty path, not the bare folder, so callers can treat empty as no
    // file.
    EXPECT_EQ(command.ResolveTransferPath("", kFileAccessWrite, true), "");
    EXPECT_EQ(command.ResolveTransferPath("O1000", kFileAccessRead, true), tmp.Join("work/O1000.nc"));
    // With the extension flag off the name stays as typed, and the file need not exist.
    EXPECT_EQ(command.ResolveTransferPath("new", kFileAccessWrite, false), tmp.Join("work/new"));
    // A full path is not joined to the start-up folder, and a name that has an extension gets no
    // second one.
    EXPECT_EQ(command.ResolveTransferPath(tmp.Join("work/O1000.nc"), kFileAccessRead, true), tmp.Join("work/O1000.nc"));
}

TEST_F(FileAccessTest, OutsideNamesStayInTheCommandsFolders) {
    struct Case {
        const char* name;
        int mode;
        bool accepted;
        const char* why;
    };
    // These strings are named locals because the table below stores only their c_str() pointers,
    // which would dangle if they came from temporaries.
    const std::string inside = tmp.Join("work/O1000.nc");
    const std::string inData = DataFolder() + "/in.nc";
    // A folder whose name merely starts with the command folder's is another folder.
    MakeTestDir(tmp.Join("work2"));
    // As plain text, work2/O1.nc begins with the path of work. A prefix test without a separator
    // after the folder name would accept it.
    const std::string sibling = tmp.Join("work2/O1.nc");
    // This folder is never created, so the refusal has to come from the name alone.
    const std::string dataSibling = DataFolder() + "2/in.nc";
    const Case cases[] = {
        {"O1000.nc", kFileAccessRead, true, "a plain name"},
        {"sub/new.nc", kFileAccessWrite, true, "a subfolder of the command's folder"},
        {"../secret.nc", kFileAccessRead, false, "a parent component"},
        {"..\\secret.nc", kFileAccessWrite, false, "a parent component with backslashes"},
        {"sub/../../secret.nc", kFileAccessWrite, false, "a parent component further in"},
        {"/etc/passwd", kFileAccessRead, false, "a full path elsewhere"},
        {"\\etc\\passwd", kFileAccessRead, false, "a full path elsewhere, backslashes"},
        {inside.c_str(), kFileAccessRead, true, "a full path inside the command's folder"},
        {inData.c_str(), kFileAccessWrite, true, "received files may go to the data folder"},
        {inData.c_str(), kFileAccessRead, false, "but files to send come from the command's folder only"},
        {sibling.c_str(), kFileAccessWrite, false, "a sibling folder named like the command's folder"},
        {sibling.c_str(), kFileAccessRead, false, "reading from it"},
        {dataSibling.c_str(), kFileAccessWrite, false, "a sibling folder named like the data folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        command.ClearLog();
        EXPECT_EQ(command.AcceptOutsideName(c.name, c.mode), c.accepted) << c.name;
        if (!c.accepted) {
            ASSERT_FALSE(command.Log().empty());
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(command.Log().front().rfind("ERROR: File name ", 0), 0u) << command.Log().front();
            // Resolving applies the same rule by itself: a refused name gives an empty path even
            // if the caller did not ask AcceptOutsideName first.
            EXPECT_EQ(command.ResolveTransferPath(c.name, c.mode, false, NameOrigin::Outside), "");
        }
    }
    // The same names from the operator keep their meaning.
    EXPECT_EQ(command.ResolveTransferPath("/etc/passwd", kFileAccessRead, false), "/etc/passwd");
}

TEST_F(FileAccessTest, OutsideNamesAreConfinedAfterFollowingLinks) {
    MakeTestDir(tmp.Join("outside"));
    WriteTestFile(tmp.Join("outside/x.nc"), "outside");
    // By their text, names below LINKDIR lie inside work. Only following the link shows that they
    // end up in outside.
    ASSERT_EQ(symlink(tmp.Join("outside").c_str(), tmp.Join("work/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("outside/x.nc").c_str(), tmp.Join("work/linked.nc").c_str()), 0);
    MakeTestDir(tmp.Join("work/real"));
    const std::string viaLink = tmp.Join("work/LINKDIR/x.nc");
    struct Case {
        const char* name;
        int mode;
        bool accepted;
        const char* why;
    };
    // LINKDIR/new.nc does not exist yet, so there is no file to follow; the verdict has to come
    // from resolving the folder part. The last row shows that an ordinary subfolder still passes.
    const Case cases[] = {
        {"LINKDIR/x.nc", kFileAccessRead, false, "a linked folder that points outside"},
        {"LINKDIR/new.nc", kFileAccessWrite, false, "writing through it"},
        {"linked.nc", kFileAccessRead, false, "a linked file that points outside"},
        {viaLink.c_str(), kFileAccessRead, false, "a full path through the linked folder"},
        {"real/new.nc", kFileAccessWrite, true, "a real subfolder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        command.ClearLog();
        EXPECT_EQ(command.AcceptOutsideName(c.name, c.mode), c.accepted) << c.name;
        // Both calls must agree in every row; otherwise a name accepted by one could be refused by
        // the other.
        EXPECT_EQ(command.ResolveTransferPath(c.name, c.mode, false, NameOrigin::Outside).empty(), !c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(
                command.Logged(std::string("ERROR: File name ") + c.name + " refused (outside the command's folders)"));
        }
    }
    // An outside name to read that only the shared data folder holds stays a name of the
    // command's folder (and is not found there); received names may still fall back to it.
    WriteTestFile(DataFolder() + "/SECRET.nc", "another command's");
    // The file exists only in the data folder, yet the answer points into work. The fallback would
    // otherwise let an outside request read what another command received.
    EXPECT_EQ(command.ResolveTransferPath("SECRET.nc", kFileAccessRead, false, NameOrigin::Outside),
              tmp.Join("work/SECRET.nc"));
    command.settings.startupDirectory = tmp.Join("gone");
    EXPECT_EQ(command.ResolveTransferPath("NEW.nc", kFileAccessWrite, false, NameOrigin::Outside),
              DataFolder() + "/NEW.nc");
    // Even with the start-up folder gone, a read is not redirected: the path names a missing
    // folder and the later open fails. The write just above does move to the data folder.
    EXPECT_EQ(command.ResolveTransferPath("SECRET.nc", kFileAccessRead, false, NameOrigin::Outside),
              tmp.Join("gone/SECRET.nc"));
}

TEST_F(FileAccessTest, WriteTestNeverCreatesTheFileItself) {
    // Whoever watches the folder must not see the name before the file is there.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is non-blocking, so the read loop below ends with an error once the queue is empty
    // instead of waiting for more events.
    ASSERT_GE(watch, 0);
    // Added after the fixture has written its files, so only names created from here on are
    // reported.
    ASSERT_GE(inotify_add_watch(watch, tmp.Join("work").c_str(), IN_CREATE), 0);
    uint32_t error = 0;
    // The result is 2 for a name that could be created, 1 for an existing writable file and 0 for
    // a failure.
    EXPECT_EQ(TestWriteFile(tmp.Join("work/NEW.nc"), error), 2);
    EXPECT_EQ(TestWriteFile(tmp.Join("work/O1000.nc"), error), 1);
    EXPECT_EQ(TestWriteFile(tmp.Join("work/*.nc"), error), 0);
    EXPECT_EQ(error, platform::kErrorInvalidName);
    // A folder is no file to write, and a name in a missing folder cannot be tested; neither may
    // create anything.
    EXPECT_EQ(TestWriteFile(tmp.Join("work"), error), 0);
    EXPECT_EQ(TestWriteFile(tmp.Join("missing/NEW.nc"), error), 0);
    // The bytes are read through inotify_event pointers, so the buffer needs that type's
    // alignment.
    alignas(inotify_event) char buffer[4096];
    std::vector<std::string> created;
    // One read can return several events, so the inner loop walks the records and the outer one
    // reads until nothing is left.
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the watched folder itself carries no name and has len 0.
            if (event->len > 0)
                created.emplace_back(event->name);
            // len counts the name with its padding zeros, so header plus len reaches the next
            // record: a 16-byte header with len 32 moves from 0 to 48.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    ASSERT_EQ(created.size(), 1u);  // the scratch file of the first test, and nothing else
    EXPECT_EQ(created[0].rfind(".dnc-", 0), 0u) << created[0];
    EXPECT_FALSE(Exists(tmp.Join("work/NEW.nc")));
    EXPECT_EQ(test_support::ReadFile(tmp.Join("work/O1000.nc")), "G0 X0\n");
}

TEST_F(FileAccessTest, PipesAndFoldersAreNoTransferFiles) {
    // A pipe under a transfer name: the open answers at once instead of waiting for a peer. A
    // writer is held open here, so an open that would wait returns all the same.
    const std::string pipe = tmp.Join("work/PIPE.nc");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing succeeds without a partner and serves as
    // both ends, so this line cannot block.
    const int peer = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(peer, 0);
    int fd = -1;
    EXPECT_EQ(OpenTransferFile(pipe, TransferFileMode::ReadShared, fd), platform::kErrorAccessDenied);
    EXPECT_EQ(fd, -1);
    // A folder gets the same error as the pipe, so callers need only one case for things that are
    // not regular files.
    EXPECT_EQ(OpenTransferFile(tmp.Join("work"), TransferFileMode::ReadShared, fd), platform::kErrorAccessDenied);
    close(peer);
    // Without a peer the read open answers at once as well.
    EXPECT_EQ(OpenTransferFile(pipe, TransferFileMode::ReadShared, fd), platform::kErrorAccessDenied);
    std::string name = pipe;
    // The search for a file to send must refuse the pipe too; a negative result means that nothing
    // was found to send.
    EXPECT_LT(command.FindFileToSend(name, 0), 0);
}

TEST_F(FileAccessTest, DefaultExtensionIsAppendedOnce) {
    const std::vector<std::string> nc{".nc"};
    EXPECT_EQ(AppendDefaultExtension("O1000", true, nc), "O1000.nc");
    // Any extension already there counts, whatever its case, so this does not become O1000.NC.nc.
    EXPECT_EQ(AppendDefaultExtension("O1000.NC", true, nc), "O1000.NC");
    EXPECT_EQ(AppendDefaultExtension("O1000", false, nc), "O1000");
    EXPECT_EQ(AppendDefaultExtension("O1000", true, {}), "O1000");
    // The star is dropped from the extension and the rest is appended: ".*" leaves a lone dot,
    // while "*" leaves nothing.
    EXPECT_EQ(AppendDefaultExtension("O1000", true, {".*"}), "O1000.");
    EXPECT_EQ(AppendDefaultExtension("O1000", true, {"*"}), "O1000");
}

TEST_F(FileAccessTest, FileErrorLinesNeedAnError) {
    // Error 0 means that nothing failed, so the call logs nothing and can follow an open without a
    // test of its own.
    command.ReportFileError(20118, "x.nc", 0);
    EXPECT_TRUE(command.Log().empty());
    command.ReportFileError(20118, "x.nc", platform::kErrorFileNotFound);
    ASSERT_EQ(command.Log().size(), 1u);
    // The system text and the login name are looked up at run time, so the expected line holds
    // under any account.
    EXPECT_EQ(command.Log()[0],
              "Unable to open file x.nc (error 2: " + GetSystemErrorText(2) + ", user=" + GetCurrentLoginName() + ")");
}

TEST_F(FileAccessTest, BackupCopiesAndReplaces) {
    std::string path = tmp.Join("work/O1000.nc");
    command.settings.backupDirectory = "";
    // An empty backup folder means no backup is made, and the call answers false.
    EXPECT_FALSE(command.BackupFile(path));

    // Neither backup nor deeper exists yet, so the call has to create both levels.
    command.settings.backupDirectory = tmp.Join("backup/deeper");
    WriteTestFile(tmp.Join("old.nc"), "old");
    ASSERT_TRUE(command.BackupFile(path));
    // The argument is also the result: on success it names the copy, which is why the later calls
    // start from fresh strings.
    EXPECT_EQ(path, tmp.Join("backup/deeper/O1000.nc"));
    EXPECT_EQ(test_support::ReadFile(path), "G0 X0\n");
    EXPECT_EQ(test_support::ReadFile(tmp.Join("work/O1000.nc")), "G0 X0\n") << "the original stays";

    std::string again = tmp.Join("work/O1000.nc");
    WriteTestFile(again, "G1 X1\n");
    // A backup of that name is already there from the first call; it is replaced, not kept or
    // numbered.
    ASSERT_TRUE(command.BackupFile(again));
    EXPECT_EQ(test_support::ReadFile(again), "G1 X1\n");

    // The backup folder is the file's own folder, spelled otherwise or reached through a link:
    // nothing is copied onto the file.
    ASSERT_EQ(symlink(tmp.Join("work").c_str(), tmp.Join("worklink").c_str()), 0);
    // The three spellings differ as text but lead to one folder, so comparing the strings would
    // miss the last two.
    for (const std::string& own : {tmp.Join("work"), tmp.Join("work/./"), tmp.Join("worklink")}) {
        command.settings.backupDirectory = own;
        std::string same = tmp.Join("work/O1000.nc");
        struct stat before {};
        ASSERT_EQ(stat(same.c_str(), &before), 0);
        EXPECT_FALSE(command.BackupFile(same)) << own;
        // A refused backup leaves the caller's path alone, so it still names the original.
        EXPECT_EQ(same, tmp.Join("work/O1000.nc"));
        struct stat after {};
        ASSERT_EQ(stat(same.c_str(), &after), 0);
        // The same inode shows that the file was not replaced by a new one under its name, which a
        // comparison of contents could not tell.
        EXPECT_EQ(after.st_ino, before.st_ino) << own;
    }
    // Back to a usable folder, so the failure below can only come from the missing source file.
    command.settings.backupDirectory = tmp.Join("backup/deeper");

    std::string missing = tmp.Join("work/none.nc");
    EXPECT_FALSE(command.BackupFile(missing));
    EXPECT_TRUE(command.Logged("Unable to move file " + tmp.Join("work/none.nc") + " to backup area."));
}

TEST_F(FileAccessTest, SplitFolderAndFileRules) {
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // A slash at position 0 does not split, so /name stays whole. A path ending in a slash keeps
    // it and gets * as its file, meaning everything in the folder. Otherwise the separator is
    // dropped, and a backslash counts as one.
    const Case cases[] = {
        {"name", "", "name"},      {"/name", "", "/name"},   {"/a/b/", "/a/b/", "*"},
        {"/a/b.nc", "/a", "b.nc"}, {"a\\b.nc", "a", "b.nc"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a result left over from the previous case cannot pass
        // for this one.
        std::string folder, file;
        SplitFolderAndFile(c.path, folder, file);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
    }
}

}  // namespace
