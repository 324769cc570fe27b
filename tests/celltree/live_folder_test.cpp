// Live folders and live files: local listings (order, kinds, filters, failures), the recursive
// walk, and the temporary copies of the viewers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree_test_helpers.h"
#include "folder_test_helpers.h"
#include "foundation/file_utils.h"
#include "foundation/registry_settings.h"
#include "platform/safe_file.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace celltree_test;

namespace {

using test_support::ReadFile;

// The temporary stream is destroyed at the end of the statement, so the bytes are in the file when
// the function returns. An existing file is emptied first, not appended to.
void Touch(const std::string& path, const std::string& data = "x") { std::ofstream(path, std::ios::binary) << data; }

// The order of the members counts: temp is made before tmpdir points TMPDIR at it, and members go
// in reverse order, so the variable is put back before the folder is removed.
class LiveFolderTest : public CellTreeTest {
protected:
    // The body runs after every member is built, so InitializeUnzip already sees the redirected
    // environment. The check is an EXPECT because gtest's ASSERT macros return from the function,
    // which a constructor does not allow.
    LiveFolderTest() {
        InstallZipReaderFactory();
        EXPECT_TRUE(theGlobal.InitializeUnzip());
    }
    // Only gives the path. A test that lists the folder has to make it with mkdir first.
    std::string Dir() const { return temp.Join("programs"); }

    test_support::ScopedTempDir temp;
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
    test_support::ScopedXdgFolders xdg;  // the unzip folder lives in the runtime folder
    ScopedFakeCommandFactory factory;
};

TEST_F(LiveFolderTest, ListsFoldersAndZipFilesAsFoldersAndOtherFilesSortedWithoutCase) {
    mkdir(Dir().c_str(), 0700);
    for (const char* folder : {"beta", "Alpha"})
        mkdir((Dir() + "/" + folder).c_str(), 0700);
    for (const char* file : {"b.nc", "A.NC", "c.Nc", "Parts.ZIP", ".hidden.nc", "a.txt"})
        Touch(Dir() + "/" + file, "12345");
    // The filter names zip as well as nc, otherwise Parts.ZIP would not be listed. The text file
    // fails the filter, while .hidden.nc has a matching extension and is left out all the same.
    CLiveFolderNode folder(Dir(), "nc;zip", "");
    std::vector<std::string> folders, files, dates, times, sizes;
    int count = -1;
    ASSERT_EQ(folder.ListContents(kListFolders | kListFiles, &folders, &files, &dates, &times, &sizes, &count), 0);
    // In byte order Parts.ZIP would stand before beta, since 'P' is 80 and 'b' is 98; here beta
    // comes first.
    EXPECT_EQ(folders, (std::vector<std::string>{Dir() + "/Alpha", Dir() + "/beta", Dir() + "/Parts.ZIP"}));
    EXPECT_EQ(files, (std::vector<std::string>{Dir() + "/A.NC", Dir() + "/b.nc", Dir() + "/c.Nc"}));
    // Sizes, dates and times have one entry per file and none for the three folders, so they run
    // parallel to files only. Each size is the length of "12345" as text.
    EXPECT_EQ(sizes, (std::vector<std::string>{"5", "5", "5"}));
    ASSERT_EQ(dates.size(), 3u);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_FALSE(dates[0].empty());
    EXPECT_FALSE(times[0].empty());
    // The count covers both kinds: three folders, the zip file among them, and three files.
    EXPECT_EQ(count, 6);

    // A list that is not wanted may be null, and the count then covers only the kind asked for.
    ASSERT_EQ(folder.ListContents(kListFiles, nullptr, &files, nullptr, nullptr, nullptr, &count), 0);
    EXPECT_EQ(files.size(), 3u) << "the zip file is never a file";
    EXPECT_EQ(count, 3);
    ASSERT_EQ(folder.ListContents(kListFolders, &folders, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(folders.size(), 3u);
}

// A zip file is listed as a folder only when the folder's filter takes its extension.
TEST_F(LiveFolderTest, AZipFileObeysTheFoldersFilter) {
    mkdir(Dir().c_str(), 0700);
    Touch(Dir() + "/Parts.zip", "12345");
    Touch(Dir() + "/A.NC", "12345");
    // An empty include list takes every extension, so the last case lists the zip file with no
    // filter at all, and the third loses it only through the exclude list.
    struct Case {
        const char* include;
        const char* exclude;
        bool listed;
    } cases[] = {
        {"nc;zip", "", true},
        {"nc", "", false},
        {"", "zip", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.include) + " / " + c.exclude);
        CLiveFolderNode folder(Dir(), c.include, c.exclude);
        std::vector<std::string> folders;
        ASSERT_EQ(folder.ListContents(kListFolders, &folders, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(folders, c.listed ? std::vector<std::string>{Dir() + "/Parts.zip"} : std::vector<std::string>{});
    }
}

TEST_F(LiveFolderTest, ListingFailures) {
    CLiveFolderNode missing(temp.Join("nowhere"), "", "");
    // Both lists start with an entry so that the checks below can tell a list emptied on failure
    // from one that was left alone.
    std::vector<std::string> folders{"stale"}, files{"stale"};
    EXPECT_EQ(missing.ListContents(3, &folders, &files, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
    // Files are asked for without a list to put them in. The folder is missing here as well, so 87
    // instead of 3 shows that this mistake is reported ahead of the missing folder.
    EXPECT_EQ(missing.ListContents(kListFiles, &folders, nullptr, nullptr, nullptr, nullptr, nullptr), 87);

    mkdir(Dir().c_str(), 0700);
    const std::string locked = Dir() + "/locked";
    mkdir(locked.c_str(), 0000);
    CLiveFolderNode denied(locked, "", "");
    const int result = denied.ListContents(3, &folders, &files, nullptr, nullptr, nullptr, nullptr);
    // Root reads a folder whatever its mode bits say, so the result means something only for an
    // ordinary user.
    if (geteuid() != 0) {
        EXPECT_EQ(result, 5) << "a folder that cannot be read is a clear error";
    }
    // The owner gets access back, since a recursive removal of the temporary folder has to open
    // this one. An ASSERT between the mkdir and this line could return early and leave it locked.
    chmod(locked.c_str(), 0700);
}

TEST_F(LiveFolderTest, FileNamesWalkEveryLevelDepthFirstAndNeverFollowLinkedFolders) {
    mkdir(Dir().c_str(), 0700);
    mkdir((Dir() + "/b").c_str(), 0700);
    mkdir((Dir() + "/b/deep").c_str(), 0700);
    mkdir((Dir() + "/A").c_str(), 0700);
    Touch(Dir() + "/top.nc");
    Touch(Dir() + "/skip.txt");
    Touch(Dir() + "/A/one.nc");
    Touch(Dir() + "/b/two.nc");
    Touch(Dir() + "/b/deep/three.NC");
    Touch(Dir() + "/b/deep/.hidden.nc");
    // The link points back to the top folder. A walk that followed it would list top.nc again as
    // b/loop/top.nc, and go round until something stopped it.
    ASSERT_EQ(symlink(Dir().c_str(), (Dir() + "/b/loop").c_str()), 0);  // a link loop
    CLiveFolderNode folder(Dir(), "nc", "");
    std::vector<std::string> names{"stale"};
    folder.GetFileNames(&names);
    // A folder's own files come before those of its subfolders, and subfolders go in order without
    // case: top.nc, then A, then b with two.nc ahead of deep. The stale entry is gone, and the
    // hidden file is skipped at depth too.
    EXPECT_EQ(names, (std::vector<std::string>{Dir() + "/top.nc", Dir() + "/A/one.nc", Dir() + "/b/two.nc",
                                               Dir() + "/b/deep/three.NC"}));
}

TEST_F(LiveFolderTest, TemporaryCopyExtensionsNeverLeaveTheCopyFolder) {
    // What counts is the text from the last dot on, and it is dropped whole if it holds a
    // separator, a space, a control character or a star, or is too long. In "a./../../x" the last
    // dot gives "./x", whose slash makes the result empty; "a.tar.gz" gives ".gz".
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {
        {"O1000.NC", ".NC"}, {"a.tar.gz", ".gz"},
        {"noext", ""},       {"a./../../x", ""},
        {"dir.d/file", ""},  {"x.n/c", ""},
        {"x.n\\c", ""},      {"x.a b", ""},
        {"x.\x01", ""},      {"x.averyveryverylongextension", ""},
        {"x.*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeCopyExtension(c.name), c.extension);
    }
}

TEST_F(LiveFolderTest, LoadToTempFileFetchesThroughTheOwnersPrivateCommand) {
    CLiveFolderNode folder("/cnc/progs", "", "");
    auto command = std::make_shared<FakeFolderCommand>();
    command->AddProtocol("FTP");
    folder.SetMode(kDynamicFolderRemote);
    folder.SetPrivateCommand(command);
    folder.SetConnected(true);
    CLiveFileNode file(&folder);
    const std::string copyFolder = theGlobal.GetUnzipCopyFolder();
    // The copy folder's path ends in a separator, so a name is simply appended. This leftover file
    // is there to show the folder being emptied by the load below.
    Touch(copyFolder + "old.txt");

    std::string local = "unchanged";
    platform::Event stop;
    // The event is set before the call, so the load meets the stop without any need for timing or
    // a second thread.
    stop.Set();
    EXPECT_EQ(file.LoadToTempFile("O1.NC", &local, &stop), 1223) << "a stop is never reported as success";
    EXPECT_EQ(local, "unchanged");

    EXPECT_EQ(file.LoadToTempFile("O1.NC", &local, nullptr), 0);
    EXPECT_EQ(command->lastRemoteName, "/cnc/progs/O1.NC");
    // The viewer's limit is kept in units of 1024 bytes, while the command takes bytes.
    EXPECT_EQ(command->lastMaxBytes, GetFileViewMaxSizeK() * 1024);
    EXPECT_EQ(local.substr(0, copyFolder.size()), copyFolder);
    // The copy keeps the extension of the remote name, by the rule that SafeCopyExtension is
    // tested for above.
    EXPECT_EQ(local.substr(local.size() - 3), ".NC");
    EXPECT_EQ(ReadFile(local), "G0 X0\n");
    EXPECT_FALSE(FileExists(copyFolder + "old.txt")) << "the copy folder is emptied first";

    // The fake command goes on failing with 110 from here. The 2 for a name with a wildcard and
    // the 13 for a null name are different codes, so those two are turned down for the name itself
    // and not for the fetch.
    command->fetchResult = 110;
    local.clear();
    EXPECT_EQ(file.LoadToTempFile("O2.NC", &local, nullptr), 110) << "a failed fetch gives its own code";
    EXPECT_TRUE(local.empty());
    EXPECT_EQ(file.LoadToTempFile("O*.NC", &local, nullptr), 2);
    EXPECT_EQ(file.LoadToTempFile(nullptr, &local, nullptr), 13);

    const std::string evil = file.LoadToTempFile("a./../../escape", &local, nullptr) == 0 ? local : "";
    EXPECT_FALSE(FileExists(temp.Join("escape")));
    (void)evil;
}

TEST_F(LiveFolderTest, MoveToTempFileMovesUnzipCopiesAndOnlyCopiesOtherFiles) {
    // This file lies in the unzip folder, so it counts as a temporary one and its original goes
    // away with the move. The file in the test's own folder further down takes the copying path.
    const std::string extracted = theGlobal.GetUnzipFolder() + "O5.NC";
    Touch(extracted, "data");
    std::string moved;
    CLiveFileNode file;
    ASSERT_EQ(file.MoveToTempFile(extracted.c_str(), &moved), 0);
    EXPECT_EQ(ReadFile(moved), "data");
    EXPECT_FALSE(FileExists(extracted));

    const std::string outside = temp.Join("keep.nc");
    Touch(outside, "mine");
    ASSERT_EQ(file.MoveToTempFile(outside.c_str(), &moved), 0);
    EXPECT_EQ(ReadFile(moved), "mine");
    EXPECT_TRUE(FileExists(outside)) << "a file outside the temporary folders is never deleted";
    EXPECT_EQ(file.MoveToTempFile(temp.Join("missing").c_str(), &moved), 2);
}

// A viewer's copy of a file another user made set-ID, or of a private file, is never set-ID and
// never wider than its source; a FIFO under a listed name fails at once.
TEST_F(LiveFolderTest, TemporaryCopiesAreNeverSetIdNorWiderThanTheirSource) {
    struct Case {
        mode_t source;
        const char* why;
    } cases[] = {
        {04755, "a set-user-ID program"},
        {02755, "a set-group-ID program"},
        {0600, "a private file stays private"},
    };
    CLiveFileNode file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string source = temp.Join("O7.NC");
        Touch(source, "G1 X1\n");
        // The mode is set after the writing, because writing to a file can clear its set-ID bits.
        // Each round reuses the same path, and Touch can write it again since all three modes let
        // the owner write.
        ASSERT_EQ(chmod(source.c_str(), c.source), 0);
        std::string copy;
        ASSERT_EQ(file.MoveToTempFile(source.c_str(), &copy), 0);
        struct stat info {};
        // lstat does not follow links, so a copy made as a symbolic link would fail the
        // regular-file check instead of passing as its target.
        ASSERT_EQ(lstat(copy.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // The left mask keeps the set-ID bits and the right one drops them, so a surviving set-ID
        // bit fails the comparison. With a new-file mode of 0644, a source of 04755 gives 0644 and
        // one of 0600 stays 0600.
        EXPECT_EQ(info.st_mode & 07777, platform::NewFileMode() & c.source & 0777);
        EXPECT_EQ(ReadFile(copy), "G1 X1\n");
    }
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    const std::string fifo = temp.Join("PIPE.NC");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string copy;
    EXPECT_NE(file.MoveToTempFile(fifo.c_str(), &copy), 0);
    EXPECT_TRUE(copy.empty());
}

TEST_F(LiveFolderTest, LiveFileRecordIsThePlainFileRecordUnderItsOwnName) {
    CLiveFileNode file;
    Pin(file, "O1.NC", 4);
    file.SetPath("/nc/O1.NC");
    auto ar = platform::Archive::ForStoring();
    ar.WriteObject(&file);
    Bytes empty;
    empty.U16(0);
    Bytes b;
    // The expected record is put together field by field: the class name, two numbers and the
    // path, then the base record. A change to the name, the order or the width of a field
    // therefore shows up as a difference in bytes.
    b.NewClass("CLiveFileNode").U32(1).U32(1).Str("/nc/O1.NC");
    BaseRecord(b, file, empty.data);
    EXPECT_EQ(ar.TakeBuffer(), b.data);
    EXPECT_EQ(file.GetNodeType(), CELLNODE_LIVEFILE);
    EXPECT_FALSE(file.CanDelete());
}

}  // namespace
