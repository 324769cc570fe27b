/*
 * Exercises the choice and checking of per-user folders on the real file system, with environment
 * variables pointed at temporary folders. RuntimeFolder prefers a fixed name under
 * XDG_RUNTIME_DIR. If that cannot be used, it makes a folder with an unpredictable suffix under
 * TMPDIR and returns the same one later, as long as it stays private: a real directory, not a
 * link, owned by the effective user with mode 0700. Further tests cover the privacy check alone,
 * the state and configuration paths, the executable's path and the making of nested folders.
 */
#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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

// Compares the whole permission set, so 0750 fails as well as 0777. lstat looks at the entry
// itself, so a link to a private folder fails too, and a missing path gives false.
bool IsPrivate(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

// A folder as another user would leave it at a name we might want: owned by someone else where
// this test may give it away, and open to everyone in any case.
void Squat(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    // A separate chmod because mkdir applies the umask: with 022 a request for 0777 would end as
    // 0755.
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
    }
}

// Gives each test its own TMPDIR and state home, apart from the user's real ones. The temporary
// folders are declared first because the ScopedEnv members read their paths while being
// constructed.
class RuntimeFallback : public ::testing::Test {
protected:
    std::string Prefix() const { return tmp_.Join("zorvanta-dnc-" + std::to_string(geteuid()) + "-"); }

    ScopedTempDir tmp_;
    ScopedTempDir state_;
    ScopedEnv tmpdir_{"TMPDIR", tmp_.Path()};
    ScopedEnv stateHome_{"XDG_STATE_HOME", state_.Path()};
};

TEST_F(RuntimeFallback, MakesAnUnpredictableFolderAndRemembersIt) {
    // An empty value, a relative path and a folder that does not exist all count as no runtime
    // directory.
    for (const char* value : {"", "relative/dir", "/no/such/folder/anywhere"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", std::string(value));
        std::string path;
        ASSERT_EQ(platform::RuntimeFolder(path), platform::kErrorSuccess) << value;
        EXPECT_EQ(path.rfind(Prefix(), 0), 0u) << path;
        // Six characters follow the prefix; for user 1000 the name is zorvanta-dnc-1000- plus
        // those six.
        EXPECT_EQ(path.size(), Prefix().size() + 6) << path;
        EXPECT_TRUE(IsPrivate(path)) << path;
        std::string again;
        ASSERT_EQ(platform::RuntimeFolder(again), platform::kErrorSuccess);
        EXPECT_EQ(again, path) << "every program of the user finds the same folder";
    }
}

TEST_F(RuntimeFallback, NamesTakenByAnotherUserNeverStopTheStart) {
    // The names a start used to rely on are taken first: the fixed name in the temporary folder
    // and the folder in a runtime directory that others can write to.
    Squat(tmp_.Join("zorvanta-dnc-" + std::to_string(geteuid())));
    ScopedTempDir shared;
    Squat(shared.Join("zorvanta-dnc"));
    for (const char* runtime : {"", "shared"}) {
        // The label shared selects the folder whose zorvanta-dnc entry is taken, the empty one no
        // runtime directory. Either way the result must be a suffixed folder and not an error.
        ScopedEnv env("XDG_RUNTIME_DIR", std::string(runtime).empty() ? std::string() : shared.Path());
        std::string path;
        ASSERT_EQ(platform::RuntimeFolder(path), platform::kErrorSuccess) << runtime;
        EXPECT_EQ(path.rfind(Prefix(), 0), 0u) << path;
        EXPECT_TRUE(IsPrivate(path)) << path;
    }
}

TEST_F(RuntimeFallback, ARememberedFolderThatIsNoLongerPrivateIsReplaced) {
    ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    std::string first;
    ASSERT_EQ(platform::RuntimeFolder(first), platform::kErrorSuccess);
    ScopedTempDir elsewhere;
    const std::string outside = elsewhere.Join("target");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    // The steps capture first by reference and the loop moves it on to the newest folder, so each
    // step spoils the one returned last.
    const std::function<void()> spoil[] = {
        [&] { ASSERT_EQ(rmdir(first.c_str()), 0); },  // removed by a clean-up
        [&] {
            ASSERT_EQ(rmdir(first.c_str()), 0);
            Squat(first);
        },  // then taken by someone else
        [&] {
            ASSERT_EQ(rmdir(first.c_str()), 0);
            // The target is itself private, so a check that followed the link would accept it.
            ASSERT_EQ(symlink(outside.c_str(), first.c_str()), 0);
        },
    };
    for (const auto& change : spoil) {
        change();
        std::string next;
        ASSERT_EQ(platform::RuntimeFolder(next), platform::kErrorSuccess);
        // Holds for the folder that was merely removed too: its old name is not used again.
        EXPECT_NE(next, first);
        EXPECT_TRUE(IsPrivate(next)) << next;
        first = next;
    }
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
    // The linked folder is accepted under its own name at the end of this test, so the link alone
    // is the reason to refuse.
    EXPECT_EQ(platform::EnsurePrivateFolder(link), platform::kErrorAccessDenied);

    const std::string file = base.Join("file");
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(file), platform::kErrorAccessDenied);

    // Missing parents are an error here; CreateFolders is the call that makes them.
    EXPECT_EQ(platform::EnsurePrivateFolder(base.Join("missing/parent")), platform::kErrorPathNotFound);
    EXPECT_EQ(platform::EnsurePrivateFolder(target), platform::kErrorSuccess);
}

TEST(PrivateFolder, RefusesAFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away";
    ScopedTempDir base;
    const std::string foreign = base.Join("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    // The mode is already 0700, so the owner is the one thing left to refuse.
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    EXPECT_EQ(platform::EnsurePrivateFolder(foreign), platform::kErrorAccessDenied);
}

TEST(UserFolders, FollowTheXdgVariablesOrHome) {
    // HOME is this test's own temporary folder, so the fallbacks without XDG variables are paths
    // inside it; the folders are only computed, never made, and the user's own are never named.
    ScopedTempDir fakeHome;
    ScopedEnv home("HOME", fakeHome.Path());
    {
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(platform::StateFolder(), fakeHome.Join(".local/state/zorvanta-dnc"));
        EXPECT_EQ(platform::ConfigFolder(), fakeHome.Join(".config/zorvanta-dnc"));
    }
    ScopedTempDir state;
    // The trailing slash must not be doubled in the result. The relative value below counts as
    // unset, so that path falls back to HOME.
    ScopedEnv stateEnv("XDG_STATE_HOME", state.Path() + "/");
    ScopedEnv config("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ(platform::StateFolder(), state.Join("zorvanta-dnc"));
    EXPECT_EQ(platform::ConfigFolder(), fakeHome.Join(".config/zorvanta-dnc"));
}

TEST(Executable, KnowsItsOwnPath) {
    const std::string path = platform::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Ties the test to the name of the test program; renaming that target breaks it.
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
    // A file in the middle of the path must make the call fail, but the exact code is left open.
    EXPECT_NE(platform::CreateFolders(base.Join("a/file/below")), platform::kErrorSuccess);
}

}  // namespace
