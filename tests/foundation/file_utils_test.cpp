/*
 * Runs the file helpers against real files in a temporary folder: masks, existence, listings,
 * numbered names, lookups without case, shortcuts, MIME types, buffered reading, drop lists and
 * opening a file in its application. The fixture supplies the folder, and each test first builds
 * the files it needs and then checks both the answers and what is left on disk. Tests that depend
 * on the environment, the message boxes or the launcher replace those through scope objects, which
 * put them back at the end. Several helpers share the mask and name-order rules tested first.
 */
#include "foundation/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "foundation/user_interface.h"
#include "support/fake_user_interface.h"
#include "support/fifo_rescue.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;
using test_support::ScopedTempDir;

// The stream is a temporary, so it is closed and the content written out before the next statement
// looks at the file.
void WriteFile(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// Makes one level, so parents have to be made first. The assertion leaves this helper alone, not
// the test that called it.
void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

TEST(MatchFileMask, SearchMaskRules) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
        const char* why;
    };
    constexpr Case kCases[] = {
        {"*.NC", "part.nc", true, "extension compared without case"},
        {"*.*", "README", true, "*.* matches a name without extension"},
        {"*.nc", "a.nc.bak", false, "the mask covers the whole name"},
        {"log*.txt", "log10.txt", true, "star in the middle"},
        {"a?c", "abc", true, "? is one character"},
        {"a?c", "ac", false, "? needs a character"},
        {"abc.*", "abc", true, "a trailing .* matches no extension"},
        {"*", ".", true, "star matches the dot entry"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MatchFileMask(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
    }
}

// A new fixture object is built for each test, so none of them sees the files of another.
class FileUtilsTest : public ::testing::Test {
protected:
    ScopedTempDir tmp;
};

TEST_F(FileUtilsTest, ExistenceFollowsTheFirstMatch) {
    MakeDir(tmp.Join("a_folder"));
    WriteFile(tmp.Join("b_file.nc"));
    // The capital B matters for the "?_*" check below: in plain byte order this file would come
    // before a_folder and the answer would be true. Names are therefore ordered without case.
    WriteFile(tmp.Join("B_second.nc"));
    EXPECT_FALSE(FileExists(tmp.Path()));
    EXPECT_FALSE(FileExists(tmp.Join("a_folder")));
    EXPECT_TRUE(FileExists(tmp.Join("b_file.nc")));
    EXPECT_FALSE(FileExists(tmp.Join("missing.nc")));
    EXPECT_TRUE(FileExists(tmp.Join("*.NC")));
    EXPECT_FALSE(FileExists(tmp.Join("?_*")));  // the first match in name order is the folder
    EXPECT_FALSE(FileExists(tmp.Join("*")));    // "." comes first
    EXPECT_TRUE(IsDirectory(tmp.Join("a_folder")));
    EXPECT_FALSE(IsDirectory(tmp.Join("b_file.nc")));

    // `high` starts at 7 to show that it is written even when the size fits in the low half. The
    // pointer to it may be left out, as the call for the missing file does.
    uint32_t low = 0, high = 7;
    WriteFile(tmp.Join("sized"), std::string(1500, 'z'));
    EXPECT_TRUE(GetFileSizeByName(tmp.Join("sized"), low, &high));
    EXPECT_EQ(low, 1500u);
    EXPECT_EQ(high, 0u);
    EXPECT_FALSE(GetFileSizeByName(tmp.Join("nope"), low));
    // A FIFO a listing shows is measured without waiting for a writer.
    const std::string fifo = tmp.Join("fifo.nc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. What counts here is that
    // the call returns, so its result is not looked at.
    EXPECT_TRUE(test_support::ReturnsWithoutAFifoWriter(fifo, [&] { GetFileSizeByName(fifo, low, &high); }));
    std::chrono::system_clock::time_point when;
    // The time lookup takes a mask too, like FileExists.
    EXPECT_TRUE(GetFileWriteTime(tmp.Join("b_*"), when));
    EXPECT_GT(when.time_since_epoch().count(), 0);
    EXPECT_FALSE(GetFileWriteTime(tmp.Join("zz*"), when));
}

TEST_F(FileUtilsTest, CreateDirectoryPathCreatesEveryLevel) {
    EXPECT_TRUE(CreateDirectoryPath(tmp.Join("a/b/c")));
    EXPECT_TRUE(IsDirectory(tmp.Join("a/b/c")));
    EXPECT_TRUE(CreateDirectoryPath(tmp.Join("a\\b\\d\\")));  // both separators
    EXPECT_TRUE(IsDirectory(tmp.Join("a/b/d")));
    EXPECT_TRUE(CreateDirectoryPath(tmp.Join("a/b/c")));  // existing levels pass
    // With no separator there is no level to create, and the call fails rather than making a
    // folder in the current directory.
    EXPECT_FALSE(CreateDirectoryPath("no_separator_here"));
    WriteFile(tmp.Join("file"));
    EXPECT_FALSE(CreateDirectoryPath(tmp.Join("file/sub/x")));  // a file in the way
}

TEST_F(FileUtilsTest, ListingsAreSortedAndSkipHiddenEntries) {
    MakeDir(tmp.Join("Sub"));
    MakeDir(tmp.Join(".hidden_dir"));
    WriteFile(tmp.Join(".hidden_dir/inside.nc"));
    WriteFile(tmp.Join(".hidden.nc"));
    WriteFile(tmp.Join("b.NC"));
    WriteFile(tmp.Join("A.nc"));
    WriteFile(tmp.Join("c.txt"));
    WriteFile(tmp.Join("Sub/z.nc"));
    // The link leads back to the top folder. A listing that followed it would report the same
    // files again through Sub/loop and keep descending.
    ASSERT_EQ(symlink(tmp.Path().c_str(), tmp.Join("Sub/loop").c_str()), 0);

    std::string folder = tmp.Path();
    std::vector<std::string> all;
    ListFolderFiles(folder, all);
    // The folder argument is changed in place: it gains its closing separator.
    EXPECT_EQ(folder, tmp.Path() + "/");
    // A folder's own files come first and those of its subfolders after them, each group in order
    // without case. Neither the hidden file nor the file inside the hidden folder appears.
    EXPECT_EQ(all,
              (std::vector<std::string>{tmp.Join("A.nc"), tmp.Join("b.NC"), tmp.Join("c.txt"), tmp.Join("Sub/z.nc")}));

    // The old entry must vanish: the list is replaced, not added to, and it is emptied even when
    // nothing matches. Unlike the listing above, this one stays in the named folder, so Sub/z.nc
    // is absent.
    std::vector<std::string> matching{"old"};
    EXPECT_EQ(ListMatchingFiles(tmp.Join("*.nc"), matching), 2);
    EXPECT_EQ(matching, (std::vector<std::string>{tmp.Join("A.nc"), tmp.Join("b.NC")}));
    EXPECT_EQ(ListMatchingFiles(tmp.Join("Sub\\*.nc"), matching), 1);  // a backslash separates too
    EXPECT_EQ(matching, (std::vector<std::string>{tmp.Join("Sub/z.nc")}));
    EXPECT_EQ(ListMatchingFiles(tmp.Join("*.zip"), matching), 0);
    EXPECT_TRUE(matching.empty());
}

TEST_F(FileUtilsTest, NumberedFileNames) {
    struct Case {
        std::vector<const char*> present;
        int maximum;
        const char* answer;
        std::vector<const char*> gone;
        const char* why;
    };
    // A maximum of 0 means no limit. Otherwise the lowest number is deleted once the limit is
    // reached: with 0, 1, 2 and a limit of 3, log0 goes and the answer is log3, leaving room for
    // the new file. Numbers compare as values, so log10 beats log2 and the next is 11.
    const Case kCases[] = {
        {{}, 0, "log0.txt", {}, "the first file is number 0"},
        {{"log2.txt", "logX.txt", "log10.txt"}, 0, "log11.txt", {}, "non-numbers are not counted"},
        {{"log0.txt", "log1.txt", "log2.txt"}, 3, "log3.txt", {"log0.txt"}, "the lowest goes at the limit"},
        {{"log5.txt"}, 1, "log5.txt", {"log5.txt"}, "the only file deleted and reused"},
        {{"log1.txt", "LOG2.TXT"}, 0, "log3.txt", {}, "names compared without case"},
    };
    // Gives each case a folder of its own, so files left by one case cannot shift the numbers of
    // the next.
    int round = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::string folder = tmp.Join("logs" + std::to_string(round++));
        ASSERT_TRUE(CreateDirectoryPath(folder));
        for (const char* name : c.present)
            WriteFile(folder + "/" + name);
        std::string path;
        GetNextNumberedFileName(folder, "log", ".txt", path, c.maximum);
        EXPECT_EQ(path, folder + "/" + c.answer);
        for (const char* name : c.gone)
            EXPECT_FALSE(FileExists(folder + "/" + name)) << name;
    }
    // Asked for the oldest, nothing is deleted: the caller removes it once its new file is there.
    const struct {
        std::vector<const char*> present;
        int maximum;
        const char* answer;
        const char* oldest;
    } kKeeping[] = {
        {{"log0.txt", "log1.txt", "log2.txt"}, 3, "log3.txt", "log0.txt"},
        {{"log5.txt"}, 1, "log5.txt", ""},  // the new file replaces it under its own name
        {{"log1.txt"}, 2, "log2.txt", ""},
    };
    for (const auto& c : kKeeping) {
        SCOPED_TRACE(c.answer);
        const std::string folder = tmp.Join("kept" + std::to_string(round++));
        ASSERT_TRUE(CreateDirectoryPath(folder));
        for (const char* name : c.present)
            WriteFile(folder + "/" + name);
        std::string path;
        // Filled beforehand to show that the call clears it when nothing has to be removed.
        std::string oldest = "stale";
        // With the extra argument the file to delete is reported instead of deleted, so a caller
        // whose new file fails to appear still has the old one.
        GetNextNumberedFileName(folder, "log", ".txt", path, c.maximum, &oldest);
        EXPECT_EQ(path, folder + "/" + c.answer);
        EXPECT_EQ(oldest, *c.oldest == '\0' ? std::string() : folder + "/" + c.oldest);
        for (const char* name : c.present)
            EXPECT_TRUE(FileExists(folder + "/" + name)) << name;
    }
    // A name taken by a folder is passed over: the next number that is free.
    {
        const std::string folder = tmp.Join("taken");
        ASSERT_TRUE(CreateDirectoryPath(folder + "/log1.txt"));
        ASSERT_TRUE(CreateDirectoryPath(folder + "/log2.txt"));
        WriteFile(folder + "/log0.txt");
        std::string next;
        // The highest numbered file is log0, so 1 is tried first. Folders hold 1 and 2, which
        // leaves 3.
        GetNextNumberedFileName(folder, "log", ".txt", next, 0);
        EXPECT_EQ(next, folder + "/log3.txt");
    }
    // Beyond a limit the lowest numbers go first, numbered files only.
    {
        const std::string folder = tmp.Join("trimmed");
        ASSERT_TRUE(CreateDirectoryPath(folder));
        for (const char* name : {"log0.txt", "log7.txt", "log3.txt", "log12.txt", "logX.txt"})
            WriteFile(folder + "/" + name);
        ASSERT_TRUE(CreateDirectoryPath(folder + "/log20.txt"));
        // Four numbered files exist, 0, 3, 7 and 12, and two may stay, so 0 and 3 go. logX has no
        // number and log20.txt is a folder: neither counts towards the limit nor is removed. If
        // the folder counted, 7 would go as well.
        EXPECT_EQ(RemoveOldestNumberedFiles(folder, "log", ".txt", 2), 2);
        for (const char* name : {"log0.txt", "log3.txt"})
            EXPECT_FALSE(FileExists(folder + "/" + name)) << name;
        // FileExists is false for a folder, so log20.txt needs the second test.
        for (const char* name : {"log7.txt", "log12.txt", "logX.txt", "log20.txt"})
            EXPECT_TRUE(FileExists(folder + "/" + name) || IsDirectory(folder + "/" + name)) << name;
        EXPECT_EQ(RemoveOldestNumberedFiles(folder, "log", ".txt", 2), 0);
    }
    std::string path;
    // A missing folder is created on the way, at every level, and numbering starts at 0 there.
    GetNextNumberedFileName(tmp.Join("new/deep"), "f", ".nc", path, 0);
    EXPECT_EQ(path, tmp.Join("new/deep/f0.nc"));
    EXPECT_TRUE(IsDirectory(tmp.Join("new/deep")));
}

TEST_F(FileUtilsTest, ResolverFindsNamesWithoutCase) {
    MakeDir(tmp.Join("Protocols"));
    WriteFile(tmp.Join("Protocols/libTcp.so"));
    MakeDir(tmp.Join("Protocols/sub.so"));
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "PROTOCOLS/LIBTCP.SO"), tmp.Join("Protocols/libTcp.so"));
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "protocols\\libTcp.so"), tmp.Join("Protocols/libTcp.so"));
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "Protocols/missing.so"), "");
    // The path does lead to an existing folder, yet it is refused: a ".." part may not be used to
    // climb out of the base folder.
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "Protocols/../Protocols"), "");
    // Two spellings other than the one asked for: either may be another user's, neither is taken.
    WriteFile(tmp.Join("Protocols/LIBUDP.so"));
    WriteFile(tmp.Join("Protocols/libudp.SO"));
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "Protocols/libUdp.so"), "");
    // An exact spelling settles the matter even when others differ from it just by case.
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "Protocols/libudp.SO"), tmp.Join("Protocols/libudp.SO"));
    // Neither file has this spelling and the choice between them is unclear, so the requested name
    // comes back joined to the folder. The result is thus a path to try, not proof that a file is
    // there.
    EXPECT_EQ(FileInFolderNoCase(tmp.Join("Protocols"), "LibUdp.so"), tmp.Join("Protocols/LibUdp.so"));
    // Just the last part of the given path is used. Its folder is dropped, so the file is looked
    // for in the named subfolder and nowhere else.
    EXPECT_EQ(FindInSubfolderOf(tmp.Path(), "PROTOCOLS", "/elsewhere/LibTcp.so"), tmp.Join("Protocols/libTcp.so"));
    EXPECT_EQ(FindInSubfolderOf(tmp.Path(), "PROTOCOLS", "sub.so"), "");  // a folder is not a file
    EXPECT_EQ(FindInSubfolderOf(tmp.Path(), "PROTOCOLS", "nothing.so"), "");
    EXPECT_FALSE(GetProgramFolder().empty());
}

TEST_F(FileUtilsTest, ShortcutsAreLinks) {
    WriteFile(tmp.Join("editor"));
    // The link holds a relative target, which is read from the link's own folder and not from the
    // current directory. The expected target is therefore the full path.
    ASSERT_EQ(symlink("editor", tmp.Join("Editor.lnk").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("editor").c_str(), tmp.Join("plainlink").c_str()), 0);
    std::string target;
    EXPECT_TRUE(GetShortcutTarget(tmp.Join("Editor.lnk"), target));
    EXPECT_EQ(target, tmp.Join("editor"));
    EXPECT_FALSE(GetShortcutTarget(tmp.Join("plainlink"), target));  // no ".lnk" in the name

    // No file has this spelling, but adding ".lnk" finds the shortcut. The path is then replaced
    // by its target.
    std::string path = tmp.Join("Editor");
    EXPECT_TRUE(ResolveShortcutPath(path));
    EXPECT_EQ(path, tmp.Join("editor"));
    std::string existing = tmp.Join("editor");
    EXPECT_TRUE(ResolveShortcutPath(existing));
    EXPECT_EQ(existing, tmp.Join("editor"));
    // On failure the caller's path keeps its value.
    std::string missing = tmp.Join("nothing");
    EXPECT_FALSE(ResolveShortcutPath(missing));
    EXPECT_EQ(missing, tmp.Join("nothing"));
}

TEST_F(FileUtilsTest, MimeLookUpUsesTheDataFolders) {
    MakeDir(tmp.Join("share"));
    MakeDir(tmp.Join("share/mime"));
    // Each line holds a weight, a type, a pattern and optional flags. The cases below show that a
    // plain "*.ext" pattern makes a type known, while the bracket pattern and the bare name
    // Makefile do not.
    WriteFile(
        tmp.Join("share/mime/globs2"),
        "# "
        "comment\n50:text/plain:*.txt\n50:application/pdf:*.pdf:cs\n40:text/x-c:*.[ch]\n50:text/x-makefile:Makefile\n");
    WriteFile(tmp.Join("mime.types"), "# comment\napplication/zip\t\tzip\ntext/html html htm\n");
    // Both variables are replaced so that the MIME data of the user running the test cannot change
    // the answers; the home folder named here does not exist.
    ScopedEnv home("XDG_DATA_HOME", tmp.Join("nohome"));
    ScopedEnv dirs("XDG_DATA_DIRS", tmp.Join("share"));
    struct Case {
        const char* name;
        bool known;
    };
    constexpr Case kCases[] = {
        {"a.TXT", true}, {"b.pdf", true}, {"c.nc", false}, {"Makefile", false}, {"x.c", false}, {"noext", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsMimeFileType(c.name), c.known);
        EXPECT_EQ(IsInsertableFileType(c.name), c.known);
    }
    EXPECT_TRUE(IsKnownMimeExtension(".Txt"));
    // The extension may stand anywhere after the type on its line, here in third place, and case
    // is ignored. The type itself, in the first column, is not an extension, as the next check
    // shows.
    EXPECT_TRUE(MimeFileListsExtension(tmp.Join("mime.types"), ".HTM"));
    EXPECT_FALSE(MimeFileListsExtension(tmp.Join("mime.types"), ".application/zip"));
}

TEST_F(FileUtilsTest, BufferedReaderReadsInBlocks) {
    WriteFile(tmp.Join("empty"), "");
    CBufferedFileReader reader;
    EXPECT_EQ(reader.ReadByte(), -1);  // not open
    EXPECT_EQ(reader.GetSize(), 0u);
    ASSERT_TRUE(reader.Open(tmp.Join("empty")));
    EXPECT_EQ(reader.ReadByte(), -1);
    // Even an empty file costs one block read: the read that returns nothing is how the end is
    // found.
    EXPECT_EQ(reader.BlockReads(), 1u);

    // 7 is odd, so i * 7 runs through all 256 byte values. That includes 0 and 255, and 255 must
    // come back as 255 rather than be taken for the -1 that marks the end.
    std::string content;
    for (int i = 0; i < 1025; ++i)
        content += static_cast<char>(i * 7);
    WriteFile(tmp.Join("data"), content);
    // Opening again without closing starts over with the new file, and the block counter starts
    // again too, since the count below is 3 and not 4.
    ASSERT_TRUE(reader.Open(tmp.Join("data")));
    EXPECT_EQ(reader.GetSize(), 1025u);
    std::string back;
    for (int b; (b = reader.ReadByte()) >= 0;)
        back += static_cast<char>(b);
    EXPECT_EQ(back, content);
    EXPECT_EQ(reader.BlockReads(), 3u);  // 1024, 1, then the end

    ASSERT_TRUE(reader.Open(tmp.Join("data")));
    unsigned char buffer[2000];
    size_t count = 0;
    EXPECT_TRUE(reader.Read(buffer, 10, count));
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(reader.Read(buffer, sizeof buffer, count));
    // 10 of the 1025 bytes are gone, so 1015 remain. A request larger than the rest still succeeds
    // and reports the smaller count, so callers must use the count and not the size they asked
    // for.
    EXPECT_EQ(count, 1015u);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(tmp.Join("missing")));
}

TEST_F(FileUtilsTest, BufferedReaderGivesTheSameBytesForAnyMixOfReadSizes) {
    // The pattern repeats every 251 bytes, which does not divide the 1024-byte block, so a block
    // that is skipped or delivered twice changes the text.
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>((i * 31) % 251);
    WriteFile(tmp.Join("mixed"), content);
    // Sizes below, at and above a block, after single bytes and after partial blocks.
    const std::vector<std::vector<size_t>> plans = {{4096, 4096},
                                                    {1, 1023, 1024, 1025, 4096},
                                                    {3000, 1, 3000},
                                                    {7, 2048, 2048, 2048},
                                                    {1024, 1024, 1024, 1024, 1024}};
    for (const auto& plan : plans) {
        CBufferedFileReader reader;
        ASSERT_TRUE(reader.Open(tmp.Join("mixed")));
        std::string back;
        std::vector<unsigned char> buffer(4096);
        for (size_t i = 0; back.size() < content.size(); ++i) {
            // Rounds 1, 3 and 5 read a single byte, which leaves the next larger read starting
            // inside a block. Those rounds skip their plan entry. For the first plan the sizes are
            // 4096, 1 and then the remaining 903.
            if (i % 2 == 1 && i < 6) {  // byte reads in between
                const int byte = reader.ReadByte();
                ASSERT_GE(byte, 0);
                back += static_cast<char>(byte);
                continue;
            }
            size_t count = 0;
            EXPECT_TRUE(reader.Read(buffer.data(), plan[i % plan.size()], count));
            // A read that delivers nothing before the end would repeat this loop without end, so
            // it stops the test.
            ASSERT_GT(count, 0u);
            back.append(reinterpret_cast<const char*>(buffer.data()), count);
        }
        EXPECT_EQ(back, content);
        size_t count = 1;
        // Reading at the end is a success with a count of 0, which keeps the end of the file apart
        // from a read error. `count` starts at 1 so that the 0 must come from the call.
        EXPECT_TRUE(reader.Read(buffer.data(), buffer.size(), count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(reader.ReadByte(), -1);
    }
}

TEST_F(FileUtilsTest, DropListsExpandFoldersAndRoundTripAsUris) {
    MakeDir(tmp.Join("dir"));
    WriteFile(tmp.Join("dir/b.nc"));
    WriteFile(tmp.Join("dir/a.nc"));
    auto block = CreateDropFiles(3, 4, true);
    AppendToDropFiles(block, tmp.Join("dir"));
    AppendToDropFiles(block, tmp.Join("single 100%.nc"));
    std::vector<std::string> list;
    // The return value counts the dropped names, 2, while the list has 3 entries because the
    // folder was replaced by its two files in name order. With false the folder stays a single
    // entry.
    EXPECT_EQ(GetDroppedFiles(block, true, list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{tmp.Join("dir/a.nc"), tmp.Join("dir/b.nc"), tmp.Join("single 100%.nc")}));
    list.clear();
    EXPECT_EQ(GetDroppedFiles(block, false, list), 2);
    EXPECT_EQ(list, block.names);

    const std::string uris = DropFilesToUriList(block);
    // A space becomes %20 and the percent sign itself %25. Without the second, the name would be
    // decoded wrongly on the way back.
    EXPECT_NE(uris.find("single%20100%25.nc\r\n"), std::string::npos);
    EXPECT_EQ(DropFilesFromUriList(uris).names, block.names);
    // One entry of five survives. The comment, the http address, the file on another host and the
    // name with a broken escape are dropped one by one without losing the rest. "localhost" counts
    // as this machine, and a bare line feed ends a line as well as the CRLF pair.
    const auto other =
        DropFilesFromUriList("# c\r\nhttp://x/y\r\nfile://remote/z\r\nfile://localhost/tmp/a\nfile:///bad%zz\n");
    EXPECT_EQ(other.names, (std::vector<std::string>{"/tmp/a"}));
}

class ShellOpenTest : public FileUtilsTest {
protected:
    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // service is uninstalled before the fake goes away.
    FakeUserInterface ui;
    ScopedUserInterface scope{ui};
};

TEST_F(ShellOpenTest, MissingFileShowsMessage20074) {
    int launches = 0;
    // Stands in for starting a real application. The counter proves that a missing file is
    // reported before the launcher is reached.
    ScopedShellOpenLauncher launcher([&](const std::string&) {
        ++launches;
        return 42u;
    });
    EXPECT_FALSE(ShellOpenFile(tmp.Join("gone.nc")));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Unable to locate file " + tmp.Join("gone.nc") + "."}));
    EXPECT_EQ(launches, 0);
    // A name's line break and right-to-left mark are shown, never obeyed.
    EXPECT_FALSE(ShellOpenFile(tmp.Join("gone.nc\nOK\xE2\x80\x8F")));
    EXPECT_EQ(ui.Texts().back(), "Unable to locate file " + tmp.Join("gone.nc\\x0AOK\\u200F") + ".");
}

TEST_F(ShellOpenTest, LauncherGetsTheAbsolutePathAndFailuresAreShown) {
    WriteFile(tmp.Join("-rf.nc"));
    std::vector<std::string> seen;
    // Captured by reference, so one launcher gives a different result for each call below.
    uint32_t answer = 42;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        seen.push_back(path);
        return answer;
    });
    // A relative name has to be completed from the current directory, so the test moves there
    // first.
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    EXPECT_TRUE(ShellOpenFile("-rf.nc"));
    EXPECT_EQ(seen, (std::vector<std::string>{tmp.Join("-rf.nc")}));  // never read as an option
    EXPECT_TRUE(ui.Texts().empty());
    answer = 31;
    // The call still returns true when the launch fails: false is for a file that cannot be found,
    // and launch failures are told to the user through a message. The 42 above counts as success
    // and shows none.
    EXPECT_TRUE(ShellOpenFile(tmp.Join("-rf.nc")));
    answer = 11;
    EXPECT_TRUE(ShellOpenFile(tmp.Join("-rf.nc")));
    answer = 1;
    EXPECT_TRUE(ShellOpenFile(tmp.Join("-rf.nc")));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"There is no application associated with this file type",
                                                    "Invalid EXE file", "An unknown windows error occurred"}));
    // The current directory belongs to the whole process and the temporary folder goes away with
    // the fixture, so the test leaves it before ending.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(ShellOpenErrorStringId, MapsShellResults) {
    struct Case {
        uint32_t result;
        uint32_t id;
    };
    // Results 0 and 8 share one message, and 7 and 32, which have none of their own, get the
    // general one. 11 maps to 0, meaning no string id, although the test above shows a text for
    // it: that text does not come from an id given here.
    constexpr Case kCases[] = {{0, 20075}, {8, 20075},  {2, 20076},  {3, 20077},  {5, 20078}, {6, 20079}, {10, 20080},
                               {11, 0},    {12, 20082}, {21, 20089}, {31, 20090}, {7, 20091}, {32, 20091}};
    for (const auto& c : kCases)
        EXPECT_EQ(ShellOpenErrorStringId(c.result), c.id) << c.result;
}

}  // namespace
