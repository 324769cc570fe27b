// The temporary file of a receive: pieces a killed receiver left behind go at the next receive into
// the same folder; pieces of a receiver still running, and files of other names, stay.
#include "engine/run/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "platform/leftover_files.h"
#include "platform/safe_file.h"
#include "support/file_contents.h"
#include "support/folder_swap.h"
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

// A receive killed midway (kill -9 gives no chance to write anything more) leaves every piece it
// was handed in its file, in order.
TEST(ReceivedFile, EveryPieceIsInTheFileAsSoonAsItIsWritten) {
    test_support::ScopedTempDir folder;
    CReceivedFile file;
    ASSERT_EQ(file.Open(folder.Join("O3000.NC"), 0), 0u);
    std::string written;
    for (int piece = 1; piece <= 5; ++piece) {
        const std::string text = "N" + std::to_string(piece) + std::string(2040, 'X') + "\n";
        uint32_t error = 0;
        ASSERT_TRUE(file.Write(text.data(), static_cast<uint32_t>(text.size()), error));
        written += text;
        EXPECT_EQ(test_support::ReadFile(file.TemporaryPath()), written) << "piece " << piece;
    }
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
            ASSERT_NE(file.Commit([&] { return ::mkdir(shop.Join("P3.NC").c_str(), 0700); }), 0u);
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

mode_t ReceivedModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A private program (0600) received again in a shared folder, under the usual umask 022: the
// temporary file, which for an append or resume first holds a copy of the program, is the user's
// alone from its creation; the program keeps its mode when replaced; kept data stay private; a
// dropped receive leaves the program as it was.
TEST(ReceivedFile, AReceivedProgramIsNeverReadableByOthers) {
    enum class End { kCommit, kKeep, kAbandon };
    const struct {
        const char* what;
        int64_t position;
        End end;
        const char* result;  // what the program or the kept file holds
    } cases[] = {
        {"new, commit", 0, End::kCommit, "M30\n"},
        {"append, commit", -1, End::kCommit, "G0 X0\nG1 Y1\nM30\n"},
        {"resume, commit", 6, End::kCommit, "G0 X0\nM30\n1\n"},
        {"new, keep", 0, End::kKeep, "M30\n"},
        {"append, keep", -1, End::kKeep, "G0 X0\nG1 Y1\nM30\n"},
        {"resume, keep", 6, End::kKeep, "G0 X0\nM30\n1\n"},
        {"new, abandon", 0, End::kAbandon, ""},
        {"append, abandon", -1, End::kAbandon, ""},
        {"resume, abandon", 6, End::kAbandon, ""},
    };
    const std::string old = "G0 X0\nG1 Y1\n";
    const mode_t previous = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScopedTempDir shop;
        const std::string program = shop.Join("O1000.NC");
        test_support::WriteFile(program, old);
        ASSERT_EQ(::chmod(program.c_str(), 0600), 0);
        CReceivedFile file;
        ASSERT_EQ(file.Open(program, c.position), 0u);
        EXPECT_EQ(ReceivedModeOf(file.TemporaryPath()), 0600u) << "while the data arrive";
        uint32_t error = 0;
        ASSERT_TRUE(file.Write("M30\n", 4, error));
        switch (c.end) {
        case End::kCommit:
            ASSERT_EQ(file.Commit(), 0u);
            EXPECT_EQ(test_support::ReadFile(program), c.result);
            EXPECT_EQ(ReceivedModeOf(program), 0600u);
            break;
        case End::kKeep: {
            std::string kept;
            ASSERT_EQ(file.KeepAsIncomplete(kept), 0u);
            EXPECT_EQ(test_support::ReadFile(kept), c.result);
            EXPECT_EQ(ReceivedModeOf(kept), 0600u);
            break;
        }
        case End::kAbandon: file.Discard(); break;
        }
        if (c.end != End::kCommit) {
            EXPECT_EQ(test_support::ReadFile(program), old);
            EXPECT_EQ(ReceivedModeOf(program), 0600u);
        }
        const auto entries =
            std::distance(std::filesystem::directory_iterator(shop.Path()), std::filesystem::directory_iterator());
        EXPECT_EQ(entries, c.end == End::kKeep ? 2 : 1) << "no temporary file left";
    }
    // A program that did not exist yet gets a new file's mode.
    test_support::ScopedTempDir shop;
    CReceivedFile file;
    ASSERT_EQ(file.Open(shop.Join("O2000.NC"), 0), 0u);
    ASSERT_EQ(file.Commit(), 0u);
    EXPECT_EQ(ReceivedModeOf(shop.Join("O2000.NC")), 0644u);
    ::umask(previous);
}

std::function<void()> g_ReceiveFolderSwap;

void SwapOnce() {
    if (auto step = std::exchange(g_ReceiveFolderSwap, nullptr))
        step();
}

// The receive folder is swapped for a link to the user's private folder right after the receive
// opened it (another user sharing the parent can do that): the append copies the shared program,
// never the private one, and the commit replaces the shared program, never the private one.
TEST(ReceivedFile, AFolderTurnedIntoALinkDuringAReceiveRedirectsNothing) {
    test_support::ScopedTempDir root;
    const std::string shared = root.Join("shared");
    const std::string moved = root.Join("shared-moved");
    const std::string home = root.Join("home");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    test_support::WriteFile(shared + "/O1000.NC", "G0 X0\n");
    test_support::WriteFile(home + "/O1000.NC", "PRIVATE\n");
    g_ReceiveFolderSwap = [&] { test_support::SwapFolderForLink(shared, moved, home); };
    platform::SetFolderOpenedHookForTesting(SwapOnce);
    CReceivedFile file;
    const uint32_t opened = file.Open(shared + "/O1000.NC", -1);
    platform::SetFolderOpenedHookForTesting(nullptr);
    ASSERT_EQ(opened, 0u);
    EXPECT_FALSE(g_ReceiveFolderSwap) << "the folder was swapped";
    uint32_t error = 0;
    ASSERT_TRUE(file.Write("M30\n", 4, error));
    EXPECT_EQ(file.Commit(), 0u);
    EXPECT_EQ(test_support::ReadFile(moved + "/O1000.NC"), "G0 X0\nM30\n");
    EXPECT_EQ(test_support::ReadFile(home + "/O1000.NC"), "PRIVATE\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), std::filesystem::directory_iterator()), 1)
        << "nothing new in the private folder";
}

}  // namespace
