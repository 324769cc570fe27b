// The temporary file of a receive: pieces a killed receiver left behind go at the next receive into
// the same folder; pieces of a receiver still running, and files of other names, stay.
#include "engine/run/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/leftover_files.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

TEST(ReceivedFile, PiecesOfKilledReceiversAreRemoved) {
    test_support::ScopedTempDir folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = platform::TemporaryFileStem(folder.Join(".dnc-recv-"), child) + "3";
    const std::string live = platform::TemporaryFileStem(folder.Join(".dnc-recv-")) + "999999";
    const std::string otherName = platform::TemporaryFileStem(folder.Join(".P1.NC.tmp-"), child) + "3";
    for (const auto& path : {dead, live, otherName})
        std::ofstream(path) << "partial";

    CReceivedFile file;
    ASSERT_EQ(file.Open(folder.Join("P0.NC"), 0), 0u);
    uint32_t error = 0;
    ASSERT_TRUE(file.Write("G0 X0\n", 6, error));
    ASSERT_EQ(file.Commit(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(otherName));
    EXPECT_TRUE(std::filesystem::exists(folder.Join("P0.NC")));
}

// Appending in a shared folder: a link another user put in place of the program would copy the
// file it points to (a key of the user's) into the folder. It is refused, naming the link, and
// nothing of that file reaches the folder; a link of the user's own is still read through.
TEST(ReceivedFile, AppendReadsNoFileThroughAnotherUsersLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    test_support::ScopedTempDir home;
    test_support::ScopedTempDir shop;
    const std::string key = home.Join("id_ed25519");
    test_support::WriteFile(key, "PRIVATE KEY\n");
    const std::string planted = shop.Join("P1.NC");
    ASSERT_EQ(::symlink(key.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    for (const int64_t position : {int64_t{-1}, int64_t{4}}) {
        CReceivedFile file;
        EXPECT_NE(file.Open(planted, position), 0u);
        EXPECT_EQ(file.Refusal(), "the symbolic link \"" + planted + "\" belongs to another user and is not followed");
        EXPECT_FALSE(file.HasData());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shop.Path()), std::filesystem::directory_iterator()), 1)
        << "nothing but the link in the folder";

    const std::string own = shop.Join("P2.NC");
    const std::string program = home.Join("P2.NC");
    test_support::WriteFile(program, "G0 X0\n");
    ASSERT_EQ(::symlink(program.c_str(), own.c_str()), 0);
    CReceivedFile file;
    ASSERT_EQ(file.Open(own, -1), 0u);
    EXPECT_TRUE(file.Refusal().empty());
    uint32_t error = 0;
    ASSERT_TRUE(file.Write("M30\n", 4, error));
    ASSERT_EQ(file.Commit(), 0u);
    EXPECT_EQ(test_support::ReadFile(own), "G0 X0\nM30\n");
}

// Data kept after a receive that never ended lie in the shared folder: only the user may read them.
TEST(ReceivedFile, AKeptIncompleteFileIsTheUsersAlone) {
    // Kept at once, and kept after a commit that closed the file and then could not replace the
    // destination (a folder took its place).
    for (const bool afterFailedCommit : {false, true}) {
        SCOPED_TRACE(afterFailedCommit ? "after a failed commit" : "kept at once");
        test_support::ScopedTempDir shop;
        const mode_t previous = ::umask(022);
        CReceivedFile file;
        const uint32_t opened = file.Open(shop.Join("P3.NC"), 0);
        ::umask(previous);
        ASSERT_EQ(opened, 0u);
        uint32_t error = 0;
        ASSERT_TRUE(file.Write("G0 X0\n", 6, error));
        if (afterFailedCommit) {
            ASSERT_NE(file.Commit([&] { ::mkdir(shop.Join("P3.NC").c_str(), 0700); }), 0u);
        }
        std::string kept;
        ASSERT_EQ(file.KeepAsIncomplete(kept), 0u);
        EXPECT_EQ(kept, shop.Join("P3.NC.incomplete"));
        struct stat info {};
        ASSERT_EQ(::stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(test_support::ReadFile(kept), "G0 X0\n");
    }
}

}  // namespace
