// The shop floor's received file: private while the data arrive and when kept as partial data, the
// replaced program's mode after a commit, and the folder opened once.
#include "shopfloor/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "support/file_contents.h"
#include "support/folder_swap.h"
#include "support/temp_dir.h"

namespace {

mode_t SerialModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

long SerialEntryCount(const std::string& folder) {
    return static_cast<long>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// A private program (0600) received again under the usual umask 022: committed, kept as partial
// data (the transfer ended early) or abandoned before any data came.
TEST(SerialReceivedFile, AReceivedProgramIsNeverReadableByOthers) {
    enum class End { kCommit, kKeep, kAbandon };
    const struct {
        const char* what;
        End end;
        bool data;
    } cases[] = {{"commit", End::kCommit, true}, {"keep", End::kKeep, true}, {"abandon", End::kAbandon, false}};
    const mode_t previous = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScopedTempDir shop;
        const std::string program = shop.Join("O1000.NC");
        test_support::WriteFile(program, "G0 X0\n");
        ASSERT_EQ(::chmod(program.c_str(), 0600), 0);
        CSerialReceivedFile file;
        ASSERT_TRUE(file.Create(program));
        EXPECT_EQ(SerialModeOf(file.TemporaryPath()), 0600u) << "while the data arrive";
        if (c.data) {
            ASSERT_TRUE(file.Write("M30\n", 4));
        }
        if (c.end == End::kCommit) {
            ASSERT_TRUE(file.Commit());
        } else {
            file.Abandon();
        }
        EXPECT_EQ(test_support::ReadFile(program), c.end == End::kCommit ? "M30\n" : "G0 X0\n");
        EXPECT_EQ(SerialModeOf(program), 0600u);
        const std::string partial = CSerialReceivedFile::PartialPath(program);
        if (c.end == End::kKeep) {
            EXPECT_EQ(test_support::ReadFile(partial), "M30\n");
            EXPECT_EQ(SerialModeOf(partial), 0600u);
        }
        EXPECT_EQ(SerialEntryCount(shop.Path()), c.end == End::kKeep ? 2 : 1) << "no temporary file left";
    }
    // A program that did not exist yet gets a new file's mode.
    test_support::ScopedTempDir shop;
    CSerialReceivedFile file;
    ASSERT_TRUE(file.Create(shop.Join("O2000.NC")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(SerialModeOf(shop.Join("O2000.NC")), 0644u);
    // A commit that cannot take the program's place (a folder took the name meanwhile) keeps the
    // data as partial, still private.
    CSerialReceivedFile blocked;
    ASSERT_TRUE(blocked.Create(shop.Join("O3000.NC")));
    ASSERT_TRUE(blocked.Write("M30\n", 4));
    std::filesystem::create_directories(shop.Join("O3000.NC/inside"));
    EXPECT_FALSE(blocked.Commit());
    const std::string partial = CSerialReceivedFile::PartialPath(shop.Join("O3000.NC"));
    EXPECT_EQ(test_support::ReadFile(partial), "M30\n");
    EXPECT_EQ(SerialModeOf(partial), 0600u);
    ::umask(previous);
}

// The receive folder is swapped for a link to the user's private folder while the data arrive
// (another user sharing the parent can do that): the commit lands in the folder first opened.
TEST(SerialReceivedFile, AFolderTurnedIntoALinkDuringAReceiveRedirectsNothing) {
    test_support::ScopedTempDir root;
    const std::string shared = root.Join("shared");
    const std::string moved = root.Join("shared-moved");
    const std::string home = root.Join("home");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    test_support::WriteFile(home + "/O1000.NC", "PRIVATE\n");
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "keep");
        CSerialReceivedFile file;
        ASSERT_TRUE(file.Create(shared + "/O1000.NC"));
        ASSERT_NO_FATAL_FAILURE(test_support::SwapFolderForLink(shared, moved, home));
        ASSERT_TRUE(file.Write("M30\n", 4));
        if (commit)
            EXPECT_TRUE(file.Commit());
        else
            file.Abandon();
        EXPECT_EQ(test_support::ReadFile(moved + (commit ? "/O1000.NC" : "/O1000.NC.partial")), "M30\n");
        EXPECT_EQ(test_support::ReadFile(home + "/O1000.NC"), "PRIVATE\n");
        EXPECT_EQ(SerialEntryCount(home), 1) << "nothing new in the private folder";
        // Back as it was, for the next case.
        ASSERT_EQ(::unlink(shared.c_str()), 0);
        ASSERT_EQ(::rename(moved.c_str(), shared.c_str()), 0);
    }
}

}  // namespace
