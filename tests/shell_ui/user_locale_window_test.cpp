// The window program takes the user's locale at its start, before any window.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/runtime_dir.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/user_locales.h"

extern char** environ;

namespace {

// The program started under a British locale names it in its trace as the one its shown dates
// take, with numbers and character classes kept in C's form.
TEST(UserLocaleStart, TheProgramTakesTheUsersLocaleBeforeItsWindows) {
    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    test_support::UserLocale locale("en_GB.UTF-8");  // LOCPATH and LC_ALL for the program too
    ASSERT_TRUE(locale.Ok()) << locale.Error();
    // A private copy: the build may replace the built program meanwhile.
    const std::string program = folder.Join("Vexa");
    std::filesystem::copy_file(VEXA_PROGRAM_PATH, program);
    const std::string errors = folder.Join("stderr.txt");
    const std::string trace = platform::StateFolder() + "/DNC_TRACE.TXT";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-trace"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid};

    const auto localeLine = [&] {
        const std::string text = test_support::ReadFile(trace);
        const size_t at = text.find("Locale: ");
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        return end == std::string::npos ? std::string() : text.substr(at, end - at);
    };
    ASSERT_TRUE(test_support::PollUntil([&] { return !localeLine().empty(); }, std::chrono::seconds(60)))
        << test_support::ReadFile(errors);
    const std::string line = localeLine();
    EXPECT_NE(line.find("LC_TIME=en_GB.UTF-8"), std::string::npos) << line;
    EXPECT_NE(line.find("LC_NUMERIC=C;"), std::string::npos) << line;
    EXPECT_NE(line.find("LC_CTYPE=C.UTF-8"), std::string::npos) << line;
}

}  // namespace
