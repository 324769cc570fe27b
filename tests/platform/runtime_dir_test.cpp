#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/result_codes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;
using test_support::ScopedTempDir;

TEST(RuntimeFolder, IsCreatedPrivateUnderTheRuntimeDirectory) {
    ScopedTempDir base;
    ScopedEnv env("XDG_RUNTIME_DIR", base.Path());
    std::string path;
    ASSERT_EQ(platform::RuntimeFolder(path), platform::kErrorSuccess);
    EXPECT_EQ(path, base.Join("zorvanta-dnc"));
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(platform::RuntimeFolder(path), platform::kErrorSuccess);  // again: already there
}

TEST(RuntimeFolder, FallsBackToTmpWithoutAUsableRuntimeDirectory) {
    const std::string fallback = "/tmp/zorvanta-dnc-" + std::to_string(geteuid());
    struct stat info {};
    const bool existed = lstat(fallback.c_str(), &info) == 0;
    for (const char* value : {"", "relative/dir", "/no/such/folder/anywhere"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", std::string(value));
        std::string path;
        platform::RuntimeFolder(path);
        EXPECT_EQ(path, fallback) << value;
    }
    // The user's own folder stays as the test found it.
    if (!existed)
        rmdir(fallback.c_str());
}

TEST(PrivateFolder, RefusesUnsafeFolders) {
    ScopedTempDir base;
    const std::string open = base.Join("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(open), platform::kErrorAccessDenied);

    const std::string groupWritable = base.Join("group");
    ASSERT_EQ(mkdir(groupWritable.c_str(), 0700), 0);
    ASSERT_EQ(chmod(groupWritable.c_str(), 0770), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(groupWritable), platform::kErrorAccessDenied);

    const std::string target = base.Join("target");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string link = base.Join("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(link), platform::kErrorAccessDenied);

    const std::string file = base.Join("file");
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(file), platform::kErrorAccessDenied);

    EXPECT_EQ(platform::EnsurePrivateFolder(base.Join("missing/parent")), platform::kErrorPathNotFound);
    EXPECT_EQ(platform::EnsurePrivateFolder(target), platform::kErrorSuccess);
}

TEST(PrivateFolder, RefusesAFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away";
    ScopedTempDir base;
    const std::string foreign = base.Join("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(foreign), platform::kErrorAccessDenied);
}

TEST(UserFolders, FollowTheXdgVariablesOrHome) {
    ScopedEnv home("HOME", "/home/operator");
    {
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(platform::StateFolder(), "/home/operator/.local/state/zorvanta-dnc");
        EXPECT_EQ(platform::ConfigFolder(), "/home/operator/.config/zorvanta-dnc");
    }
    ScopedEnv state("XDG_STATE_HOME", "/srv/state/");
    ScopedEnv config("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ(platform::StateFolder(), "/srv/state/zorvanta-dnc");
    EXPECT_EQ(platform::ConfigFolder(), "/home/operator/.config/zorvanta-dnc");
}

TEST(Executable, KnowsItsOwnPath) {
    const std::string path = platform::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(platform::ExecutableFolder(), path.substr(0, path.rfind('/')));
}

TEST(CreateFolders, MakesMissingParents) {
    ScopedTempDir base;
    EXPECT_EQ(platform::CreateFolders(base.Join("a/b/c")), platform::kErrorSuccess);
    struct stat info {};
    EXPECT_EQ(stat(base.Join("a/b/c").c_str(), &info), 0);
    EXPECT_EQ(platform::CreateFolders(base.Join("a/b/c")), platform::kErrorSuccess);
    ASSERT_EQ(close(creat(base.Join("a/file").c_str(), 0600)), 0);
    EXPECT_EQ(platform::CreateFolders(base.Join("a/file")), platform::kErrorAlreadyExists);
    EXPECT_NE(platform::CreateFolders(base.Join("a/file/below")), platform::kErrorSuccess);
}

}  // namespace
