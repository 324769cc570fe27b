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
#include "tools/test_process/private_program.h"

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

// Starts the test process's private copy of the host on a pipe of its own and waits for its socket.
pid_t StartPrivateHost(const std::string& pipe, const std::string& socketPath, const std::string& dll,
                       const std::vector<std::string>& before = {}) {
    const std::string host = test_support::PrivateKestrunPath();
    EXPECT_FALSE(host.empty());
    std::vector<std::string> arguments = {host};
    arguments.insert(arguments.end(), before.begin(), before.end());
    arguments.insert(arguments.end(), {"--pipe", pipe, "--DLL", dll});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (host.empty() || posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << host;
        return 0;
    }
    EXPECT_TRUE(
        test_support::PollUntil([&] { return std::filesystem::is_socket(socketPath); }, std::chrono::seconds(60)));
    return pid;
}

TEST(StrayHosts, AnEndedHostLeavesNoSocketFile) {
    test_support::ScopedTempDir folder;
    namespace fs = std::filesystem;
    const std::string pipe = "stray-host-" + std::to_string(getpid());
    std::string socketPath;
    ASSERT_EQ(platform::PipeNameToSocketPath(pipe, socketPath), 0u);
    // Without and with an earlier --pipe: the host listens on the last one named, as the sweep reads it.
    for (const std::vector<std::string>& before : {std::vector<std::string>{}, {"--pipe", pipe + "-first"}}) {
        SCOPED_TRACE(before.size());
        const pid_t pid = StartPrivateHost(pipe, socketPath, folder.Join("none.so"), before);
        ASSERT_NE(pid, 0);

        EXPECT_EQ(TerminateStrayHosts(test_support::PrivateKestrunPath()), 1);
        EXPECT_TRUE(EndedByKill(pid));
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
    }
}

// A Vexa of this build ends the hosts that run the build's Kestrun: the tests' hosts run another
// program file, so that Vexa's sweep passes them by.
TEST(StrayHosts, ATestsHostIsNotTheBuildsHost) {
    test_support::ScopedTempDir folder;
    namespace fs = std::filesystem;
    const std::string pipe = "private-host-" + std::to_string(getpid());
    std::string socketPath;
    ASSERT_EQ(platform::PipeNameToSocketPath(pipe, socketPath), 0u);
    const pid_t pid = StartPrivateHost(pipe, socketPath, folder.Join("none.so"));
    ASSERT_NE(pid, 0);
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(running, fs::canonical(test_support::PrivateKestrunPath()));
    EXPECT_NE(running, fs::canonical(VEXA_KESTRUN_PATH));
    EXPECT_EQ(TerminateStrayHosts(test_support::PrivateKestrunPath()), 1);
    EXPECT_TRUE(EndedByKill(pid));
}

TEST(StrayHosts, SingleModeIsFoundInAnyLetterCase) {
    EXPECT_TRUE(IsSingleHostMode("single"));
    EXPECT_TRUE(IsSingleHostMode("KEEP SiNgLe"));
    EXPECT_FALSE(IsSingleHostMode("DISCARD"));
    EXPECT_FALSE(IsSingleHostMode(""));
}

}  // namespace
