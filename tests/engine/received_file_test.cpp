// The temporary file of a receive: pieces a killed receiver left behind go at the next receive into
// the same folder; pieces of a receiver still running, and files of other names, stay.
#include "engine/run/received_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/leftover_files.h"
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

}  // namespace
