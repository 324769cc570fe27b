#include "shell/stray_hosts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/unix_socket.h"
#include "support/poll_until.h"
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

TEST(StrayHosts, AnEndedHostLeavesNoSocketFile) {
    test_support::ScopedTempDir folder;
    namespace fs = std::filesystem;
    // A copy of the host, so hosts of tests running beside this one are not ended.
    const std::string host = folder.Join("Kestrun");
    fs::copy_file(VEXA_KESTRUN_PATH, host);
    const std::string pipe = "stray-host-" + std::to_string(getpid());
    std::string socketPath;
    ASSERT_EQ(platform::PipeNameToSocketPath(pipe, socketPath), 0u);
    std::vector<std::string> arguments = {host, "--pipe", pipe, "--DLL", folder.Join("none.so")};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(test_support::PollUntil([&] { return fs::is_socket(socketPath); }, std::chrono::seconds(60)));

    EXPECT_EQ(TerminateStrayHosts(host), 1);
    EXPECT_TRUE(EndedByKill(pid));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
}

TEST(StrayHosts, SingleModeIsFoundInAnyLetterCase) {
    EXPECT_TRUE(IsSingleHostMode("single"));
    EXPECT_TRUE(IsSingleHostMode("KEEP SiNgLe"));
    EXPECT_FALSE(IsSingleHostMode("DISCARD"));
    EXPECT_FALSE(IsSingleHostMode(""));
}

}  // namespace
