#include "shell/stray_hosts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

extern char** environ;

namespace {

pid_t Spawn(const std::string& program) {
    pid_t pid = 0;
    std::string arg0 = program, arg1 = "600";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Whether the child ended by SIGKILL (reaps it); false while it still runs.
bool EndedByKill(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(StrayHosts, OnlyOurOwnHostExecutableIsEnded) {
    test_support::ScopedTempDir folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.Join("ours"));
    fs::create_directories(folder.Join("other"));
    // Two copies of a waiting program: ours, and another program that only shares the name.
    const std::string ours = folder.Join("ours/Kestrun"), other = folder.Join("other/Kestrun");
    fs::copy_file("/bin/sleep", ours);
    fs::copy_file("/bin/sleep", other);
    fs::permissions(ours, fs::perms::owner_all);
    fs::permissions(other, fs::perms::owner_all);
    const pid_t host = Spawn(ours);
    const pid_t stranger = Spawn(other);

    EXPECT_EQ(TerminateStrayHosts(ours), 1);
    EXPECT_TRUE(EndedByKill(host));
    EXPECT_FALSE(EndedByKill(stranger));
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);

    EXPECT_EQ(TerminateStrayHosts(folder.Join("ours/missing")), 0);
}

TEST(StrayHosts, SingleModeIsFoundInAnyLetterCase) {
    EXPECT_TRUE(IsSingleHostMode("single"));
    EXPECT_TRUE(IsSingleHostMode("KEEP SiNgLe"));
    EXPECT_FALSE(IsSingleHostMode("DISCARD"));
    EXPECT_FALSE(IsSingleHostMode(""));
}

}  // namespace
