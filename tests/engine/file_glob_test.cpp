/*
 * Checks how FileGlobList turns a path pattern into a sorted list of files, using a real folder
 * tree in a temp directory. The fixture builds the tree before a test body runs. A test sets
 * masks, callbacks or a depth limit, then calls Match, whose result tells how the walk ended, and
 * reads the paths from Matches. The two are separate answers, since a walk can complete and find
 * nothing. Links, pipes and deep folders are added by the tests that need them, because they would
 * change the counts expected elsewhere.
 */
#include "engine/files/file_glob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "file_services_fake.h"

using test_support::ScopedTempDir;

// A parent folder that does not exist gives no file and no test failure here, so MakeTestDir has
// to come first.
void WriteTestFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
// The assertion returns from this helper alone: after a failed mkdir the test is marked as failed,
// but its caller goes on. mkdir makes one level, so parents must be made before their children.
void MakeTestDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

namespace {

// a/      O1000  O1000.NC  part.nc  Readme.txt  zeta.TAP
// a/sub/  deep.nc  O1000.nc
// a/sub/x/ last.nc
class FileGlobTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTestDir(tmp.Join("a"));
        MakeTestDir(tmp.Join("a/sub"));
        MakeTestDir(tmp.Join("a/sub/x"));
        // The mixed case tells a sort without case from a sort by bytes: by bytes Readme.txt would
        // come before part.nc, and O1000.nc before deep.nc.
        for (const char* f : {"a/O1000", "a/O1000.NC", "a/part.nc", "a/Readme.txt", "a/zeta.TAP", "a/sub/deep.nc",
                              "a/sub/O1000.nc", "a/sub/x/last.nc"})
            WriteTestFile(tmp.Join(f));
    }

    // Cuts off the temp folder and the slash after it and keeps the order, so expected lists also
    // check the sorting. Each path must begin with the temp folder.
    std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
        std::vector<std::string> out;
        for (const auto& p : paths)
            out.push_back(p.substr(tmp.Path().size() + 1));
        return out;
    }

    ScopedTempDir tmp;
};

TEST_F(FileGlobTest, PatternsMatchTheSearchRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;  // below the temp folder
        V includes;
        V excludes;
        V expected;
        const char* why;
    };
    // In the row with include masks, eight files lie below a; O1000 and Readme.txt end in neither
    // nc nor tap, which leaves six.
    const Case cases[] = {
        {"a/*.*",
         {},
         {},
         {"a/O1000", "a/O1000.NC", "a/part.nc", "a/Readme.txt", "a/zeta.TAP"},
         "*.* matches names with and without extension, sorted without case"},
        {"a/O1000.*", {}, {}, {"a/O1000", "a/O1000.NC"}, "a trailing .* also matches the name without extension"},
        {"a/*.nc", {}, {}, {"a/O1000.NC", "a/part.nc"}, "masks ignore case"},
        {"a/O1000.nc", {}, {}, {"a/O1000.NC"}, "a literal name is matched without case"},
        {"a/**/*.nc",
         {},
         {},
         {"a/O1000.NC", "a/part.nc", "a/sub/deep.nc", "a/sub/O1000.nc", "a/sub/x/last.nc"},
         "** is any depth, zero included; files of a folder before its subfolders"},
        {"a/**/",
         {},
         {},
         {"a/O1000", "a/O1000.NC", "a/part.nc", "a/Readme.txt", "a/zeta.TAP", "a/sub/deep.nc", "a/sub/O1000.nc",
          "a/sub/x/last.nc"},
         "a pattern ending in **/ takes every file below"},
        {"a/sub", {}, {}, {"a/sub/deep.nc", "a/sub/O1000.nc"}, "an existing folder means the files directly in it"},
        {"a/*/*.nc", {}, {}, {"a/sub/deep.nc", "a/sub/O1000.nc"}, "a wildcard folder component is one level"},
        {"a/**/*",
         {"*nc", "*tap"},
         {},
         {"a/O1000.NC", "a/part.nc", "a/zeta.TAP", "a/sub/deep.nc", "a/sub/O1000.nc", "a/sub/x/last.nc"},
         "include masks keep the default extensions only"},
        {"a/**/*.nc",
         {},
         {"*deep.nc", "*LAST.NC"},
         {"a/O1000.NC", "a/part.nc", "a/sub/O1000.nc"},
         "exclude masks drop names, without case"},
        {"a/nothing*", {}, {}, {}, "no match"},
        {"missing/**/*", {}, {}, {}, "a missing folder gives nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new list for each case, as masks added for one would otherwise filter the next.
        FileGlobList glob;
        for (const auto& m : c.includes)
            glob.AddIncludePattern(m);
        for (const auto& m : c.excludes)
            glob.AddExcludePattern(m);
        // Completed is expected for the missing folder too: finding nothing there is not reported
        // as an error.
        EXPECT_EQ(glob.Match(tmp.Join(c.pattern)), GlobResult::Completed);
        EXPECT_EQ(Relative(glob.Matches()), c.expected) << c.pattern;
    }
}

TEST_F(FileGlobTest, BackslashesAreSeparatorsAndLongPatternsAreCut) {
    FileGlobList glob;
    // On POSIX a backslash is an ordinary character in a name, so this finds files only if Match
    // treats it as a separator.
    std::string pattern = tmp.Path() + "\\a\\sub\\*.nc";
    glob.Match(pattern);
    EXPECT_EQ(Relative(glob.Matches()), (std::vector<std::string>{"a/sub/deep.nc", "a/sub/O1000.nc"}));

    // A folder path far longer than 260 characters is searched like any other.
    std::string longFolder = tmp.Path();
    // Each round adds 61 characters and makes the folder at once, since mkdir needs an existing
    // parent.
    while (longFolder.size() < 600) {
        longFolder += "/" + std::string(60, 'f');
        MakeTestDir(longFolder);
    }
    WriteTestFile(longFolder + "/FAR.NC");
    FileGlobList far;
    far.Match(longFolder + "/*.NC");
    EXPECT_EQ(far.Matches(), std::vector<std::string>{longFolder + "/FAR.NC"});

    // Cut at the longest path the system opens: the part beyond that is never looked at.
    FileGlobList cut;
    std::string longPattern = tmp.Join("a/*");
    // After the cut, x characters still follow the star, so no name in a fits the mask.
    longPattern += std::string(kMaxGlobPattern, 'x');
    cut.Match(longPattern);
    EXPECT_TRUE(cut.Matches().empty());
    FileGlobList exact;
    std::string padded = tmp.Join("a/");
    // Repeated slashes count as one, so the padding changes the length but not the folder. For a
    // start of n characters, kMaxGlobPattern - n - 1 slashes plus the star give kMaxGlobPattern,
    // which makes the star the last character kept.
    padded += std::string(kMaxGlobPattern - padded.size() - 1, '/') + "*";  // "a////...*" of 260
    ASSERT_EQ(padded.size(), kMaxGlobPattern);
    // Uncut, the mask would be "*ignored" and match nothing; cut after the star, it takes the five
    // files of a.
    exact.Match(padded + "ignored");
    EXPECT_EQ(exact.Matches().size(), 5u);
}

TEST_F(FileGlobTest, LinkLoopIsWalkedOnce) {
    // a/sub/x/back -> a : following it would walk a for ever.
    ASSERT_EQ(symlink(tmp.Join("a").c_str(), tmp.Join("a/sub/x/back").c_str()), 0);
    // This link lies beside a, so the walk below a does not meet it.
    ASSERT_EQ(symlink(tmp.Join("a/sub").c_str(), tmp.Join("linked").c_str()), 0);
    FileGlobList glob;
    EXPECT_EQ(glob.Match(tmp.Join("a/**/*.nc")), GlobResult::Completed);
    EXPECT_EQ(Relative(glob.Matches()), (std::vector<std::string>{"a/O1000.NC", "a/part.nc", "a/sub/deep.nc",
                                                                  "a/sub/O1000.nc", "a/sub/x/last.nc"}));

    // A link to a folder outside the loop is followed.
    FileGlobList viaLink;
    viaLink.Match(tmp.Join("linked/*.nc"));
    EXPECT_EQ(Relative(viaLink.Matches()), (std::vector<std::string>{"linked/deep.nc", "linked/O1000.nc"}));
}

TEST_F(FileGlobTest, CallbacksCountAndStopTheWalk) {
    struct Counts {
        int files = 0;
        int folders = 0;
        // The count is at least 1 when compared, so -1 means no stop.
        int stopAfterFiles = -1;
    } counts;
    SearchCallbacks callbacks;
    callbacks.userData = &counts;
    // Returning true asks the walk to stop. The lambda captures nothing and reaches its state
    // through userData.
    callbacks.onFile = [](void* p) {
        auto* c = static_cast<Counts*>(p);
        return ++c->files == c->stopAfterFiles;
    };
    callbacks.onFolder = [](void* p) {
        ++static_cast<Counts*>(p)->folders;
        return false;
    };

    FileGlobList all;
    all.SetCallbacks(&callbacks);
    EXPECT_EQ(all.Match(tmp.Join("a/**/*.nc")), GlobResult::Completed);
    EXPECT_EQ(counts.files, 8);  // every file visited, matched or not
    // The start folder counts as well: a, a/sub and a/sub/x.
    EXPECT_EQ(counts.folders, 3);

    counts = Counts{};
    // Must follow the reset, which puts -1 back. The five files of a come first, so the sixth is
    // the first file of a/sub, with two folders visited.
    counts.stopAfterFiles = 6;  // stops inside a/sub
    FileGlobList stopped;
    stopped.SetCallbacks(&callbacks);
    EXPECT_EQ(stopped.Match(tmp.Join("a/**/*.nc")), GlobResult::Stopped);
    EXPECT_EQ(counts.files, 6);
    EXPECT_EQ(counts.folders, 2);
    EXPECT_LT(stopped.Matches().size(), 5u);

    // A set cancel event stops the walk before anything is visited.
    counts = Counts{};
    // The event is created already set, before Match is called.
    callbacks.cancelEvent = platform::Event(platform::EventReset::Manual, true);
    FileGlobList cancelled;
    cancelled.SetCallbacks(&callbacks);
    EXPECT_EQ(cancelled.Match(tmp.Join("a/**/*")), GlobResult::Stopped);
    EXPECT_EQ(counts.files + counts.folders, 0);
    EXPECT_TRUE(cancelled.Matches().empty());
}

TEST_F(FileGlobTest, OnlyRegularFilesAreMatched) {
    // A pipe and a link to a pipe among the matches: opening either would block whoever takes
    // the match. A link to a regular file is matched.
    ASSERT_EQ(mkfifo(tmp.Join("a/PIPE.NC").c_str(), 0600), 0);
    ASSERT_EQ(symlink(tmp.Join("a/PIPE.NC").c_str(), tmp.Join("a/TOPIPE.NC").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Join("a/O1000.NC").c_str(), tmp.Join("a/TOFILE.NC").c_str()), 0);
    int visited = 0;
    SearchCallbacks callbacks;
    callbacks.userData = &visited;
    callbacks.onFile = [](void* p) {
        ++*static_cast<int*>(p);
        return false;
    };
    FileGlobList glob;
    glob.SetCallbacks(&callbacks);
    EXPECT_EQ(glob.Match(tmp.Join("a/*.NC")), GlobResult::Completed);
    EXPECT_EQ(Relative(glob.Matches()), (std::vector<std::string>{"a/O1000.NC", "a/part.nc", "a/TOFILE.NC"}));
    // Five files of the fixture, the pipe and the two links make eight.
    EXPECT_EQ(visited, 8);  // the pipes are still counted among the files looked at
}

TEST_F(FileGlobTest, TooDeepTreeEndsTheWalk) {
    std::string path = tmp.Join("deep");
    std::string level = path;
    // Makes six folders, deep down to deep/d/d/d/d/d; the level appended in the last round is not
    // created.
    for (size_t i = 0; i < 6; ++i) {
        MakeTestDir(level);
        level += "/d";
    }
    FileGlobList glob;
    // Six nested folders exceed a limit of 4 and fit a limit of 6; a limit of 5 is left untested.
    // The tree holds no files, so the result depends on depth alone.
    glob.SetMaxDepth(4);
    EXPECT_EQ(glob.Match(path + "/**/*.nc"), GlobResult::TooDeep);
    FileGlobList enough;
    enough.SetMaxDepth(6);
    EXPECT_EQ(enough.Match(path + "/**/*.nc"), GlobResult::Completed);
}

}  // namespace
