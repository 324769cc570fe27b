// Log files and write targets where other users may reach, and the text of log lines.
#include "platform/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "platform/log_text.h"
#include "support/fifo_rescue.h"
#include "support/file_contents.h"
#include "support/folder_swap.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

class SafeFileTest : public ::testing::Test {
protected:
    test_support::ScopedTempDir temp;
};

TEST(LogTextTest, ControlBytesAndBackslashesAreEscapedEverythingElseStays) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"Mill 1", "Mill 1"},
        {"Mill\nssh-ed25519 AAAA key", "Mill\\010ssh-ed25519 AAAA key"},
        {"a\r\nb", "a\\013\\010b"},
        {std::string("nul\0tab\t", 8), "nul\\000tab\\009"},
        {"del\x7f esc\x1b[2J", "del\\127 esc\\027[2J"},
        {"C:\\nc\\010", "C:\\\\nc\\\\010"},
        {"Dreh\xc3\xa4nk \xe2\x82\xac", "Dreh\xc3\xa4nk \xe2\x82\xac"},
        // Bidirectional controls, separators and C1 controls would reorder or break the line when read.
        {"cn\xe2\x80\xae"
         "cn.exe",
         "cn\\226\\128\\174cn.exe"},
        {"a\xe2\x80\xa8"
         "b\xc2\x85"
         "c\xe2\x81\xa6",
         "a\\226\\128\\168b\\194\\133c\\226\\129\\166"},
        {"us\x1f"
         "end",
         "us\\031end"},
        {"bad\xff\xc2", "bad\xff\xc2"},  // not UTF-8: bytes as they are
        {"", ""},
    };
    char out[64];
    for (const auto& c : cases) {
        EXPECT_EQ(platform::EscapedLogText(c.text), c.escaped) << c.text;
        // The buffer form (a fatal signal's report writes with it) gives the same text.
        EXPECT_EQ(std::string(out, platform::EscapeLogTextInto(c.text, out, sizeof out)), c.escaped) << c.text;
    }
    // A text that does not fit is cut before the first character or escape that does not fit whole.
    EXPECT_EQ(std::string(out, platform::EscapeLogTextInto("ab\ncd", out, 3)), "ab");
    EXPECT_EQ(std::string(out, platform::EscapeLogTextInto("a\nb", out, 5)), "a\\010");
    EXPECT_EQ(std::string(out, platform::EscapeLogTextInto("x\xe2\x82\xac", out, 3)), "x");
}

TEST_F(SafeFileTest, ALogFileIsCreated0600AndAppendedTo) {
    const std::string path = temp.Join("machine.log");
    const mode_t previous = ::umask(0);
    int fd = platform::OpenLogFileForAppend(path.c_str());
    ::umask(previous);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, "one\n", 4), 4);
    ::close(fd);
    fd = platform::OpenLogFileForAppend(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file is written blocking";
    ASSERT_EQ(::write(fd, "two\n", 4), 4);
    ::close(fd);
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A planted link, a FIFO (with and without a reader) and a device are refused at once.
TEST_F(SafeFileTest, ALinkAFifoOrADeviceIsNoLogFile) {
    const std::string target = temp.Join("authorized_keys");
    WriteFile(target, "key\n");
    const std::string link = temp.Join("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = temp.Join("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::string path;
        int error;
    } cases[] = {{link, ELOOP}, {fifo, ENXIO}, {"/dev/null", platform::kKernelFileError}};  // /dev: before any open
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(platform::OpenLogFileForAppend(c.path.c_str()), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    // With a reader the FIFO opens; it is refused all the same.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    errno = 0;
    EXPECT_EQ(platform::OpenLogFileForAppend(fifo.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(reader);
    EXPECT_EQ(ReadFile(target), "key\n");

    EXPECT_EQ(platform::LogFileOpenErrorText(ELOOP), "it is a symbolic link");
    EXPECT_EQ(platform::LogFileOpenErrorText(EINVAL), "it is not a regular file");
    EXPECT_EQ(platform::LogFileOpenErrorText(ENXIO), "it is not a regular file");
}

// Files of the kernel's own pass for empty regular files of the user's: none is taken as a log,
// by any of the openers, and none is written (the process keeps its name).
TEST_F(SafeFileTest, AFileOfTheKernelIsNoLogFile) {
    const std::string comm = ReadFile("/proc/self/comm");
    const std::string kernelFile = "it is a file of the kernel's own (proc, sys or dev file system)";
    std::vector<std::string> paths = {"/proc/self/comm", "/proc/self/attr/current", "/proc/self/mem"};
    // A sysfs and a cgroup file the test may open for writing (root may; others find none).
    for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/defrag", "/sys/kernel/mm/ksm/run",
                                  "/sys/fs/cgroup/cgroup.procs", "/sys/fs/cgroup/cpu/cgroup.procs"}) {
        const int fd = ::open(candidate, O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            paths.push_back(candidate);
        }
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        errno = 0;
        EXPECT_EQ(platform::OpenLogFileForAppend(path.c_str()), -1);
        EXPECT_EQ(errno, platform::kKernelFileError);
        const platform::OwnLogFile own = platform::OpenOwnLogForAppend(path.c_str());
        EXPECT_EQ(own.fd, -1);
        EXPECT_EQ(own.refusal, platform::LogFileRefusal::kOpenFailed);
        EXPECT_EQ(own.error, platform::kKernelFileError);
        const platform::ProgramLogFile log = platform::OpenProgramLogForAppend(path);
        EXPECT_EQ(log.fd, -1);
        EXPECT_EQ(log.refusal, kernelFile);
    }
    EXPECT_GE(paths.size(), 3u);
    EXPECT_EQ(ReadFile("/proc/self/comm"), comm);
    EXPECT_EQ(platform::LogFileOpenErrorText(platform::kKernelFileError), kernelFile);
}

// A new log's name: ".log" or ".txt" in any case, and no hidden part in what the document named.
// The program's own folder may be hidden (a program kept in ~/.local/bin): a name with no folder
// placed there is still a log name.
TEST(NewLogFileName, EndsInLogOrTxtAndHasNoHiddenPartBelowTheProgramsFolder) {
    // Only the names are judged: a folder of the test's own stands for the user's home.
    test_support::ScopedTempDir home;
    const struct {
        const char* path;
        const char* ownFolder;
        bool logName;
    } cases[] = {
        {"/lathe1.log", "", true},
        {"/LATHE1.TXT", "", true},
        {"/logs/Mill.Log", "", true},
        {"/lathe", "", false},
        {"/lathe.log.sh", "", false},
        {"/.bash_aliases", "", false},
        {"/.hidden.log", "", false},
        {"/.bashrc.d/x.log", "", false},
        {"/.config/autostart/x.desktop", "", false},
        {"/.local/bin/lathe.log", "/.local/bin", true},
        {"/.local/bin/lathe.log", "/.local/bin/", true},
        {"/.local/bin/.lathe.log", "/.local/bin", false},
        {"/.local/bin/../x.log", "/.local/bin", false},
        {"/.local/binary/lathe.log", "/.local/bin", false},
        {"/.local/bin/lathe.log", "/vexa", false},
    };
    for (const auto& c : cases) {
        const std::string path = home.Path() + c.path;
        const std::string ownFolder = *c.ownFolder != '\0' ? home.Path() + c.ownFolder : "";
        EXPECT_EQ(platform::IsNewLogFileName(path, ownFolder), c.logName) << path << " below " << ownFolder;
    }
}

// A document names its log: an existing file is appended to only when it is a log of ours (our
// first line) or has a log name, whatever its size, so an empty shell start-up file is never begun
// as a log; and nothing is created on the kernel's /dev file system before being refused.
TEST_F(SafeFileTest, AnExistingFileIsALogOnlyByItsHeaderOrItsName) {
    const std::string header = std::string(platform::kLogFileFirstLine) + "\n";
    const std::string devLog = "/dev/vexa-test-" + std::to_string(::getpid()) + ".log";
    const struct {
        std::string path;
        const char* contents;  // nullptr: no file
        bool taken;
        const char* why;
    } cases[] = {
        {temp.Join(".bash_aliases"), "", false, "an empty hidden file"},
        {temp.Join("gitconfig"), "", false, "an empty file without a log name"},
        {temp.Join("notes.sh"), "", false, "an empty script"},
        {temp.Join("lathe.log"), "", true, "an empty file with a log name"},
        {temp.Join("Mill.TXT"), nullptr, true, "a new file with a log name"},
        {temp.Join("lathe.conf"), header.c_str(), true, "a log of ours under another name"},
        {temp.Join(".lathe"), header.c_str(), true, "a hidden log of ours"},
        {temp.Join("other.log"), "[user]\n", false, "a log name holding other text"},
        {temp.Join("new.sh"), nullptr, false, "a new file without a log name"},
        {devLog, nullptr, false, "a new file on the kernel's /dev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.contents != nullptr)
            WriteFile(c.path, c.contents);
        const platform::ProgramLogFile log = platform::OpenProgramLogForAppend(c.path);
        EXPECT_EQ(log.fd >= 0, c.taken) << c.path << ": " << log.refusal;
        EXPECT_EQ(log.refusal.empty(), c.taken) << log.refusal;
        if (log.fd >= 0)
            ::close(log.fd);
        struct stat st {};
        if (c.contents != nullptr) {
            EXPECT_EQ(ReadFile(c.path), c.contents) << "nothing is written by the open";
        } else if (!c.taken) {
            EXPECT_NE(::lstat(c.path.c_str(), &st), 0) << c.path << " was left behind";
        }
    }
    ::unlink(devLog.c_str());
}

// A file a document or a listing names is read only when it is a regular file, and the open never
// waits: a FIFO without a writer would hold the window thread for good.
TEST_F(SafeFileTest, ANamedFileIsReadOnlyWhenItIsARegularFileAndTheOpenNeverWaits) {
    const std::string file = temp.Join("O1000.nc");
    WriteFile(file, "G0 X0\n");
    const std::string fifo = temp.Join("O1001.nc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = temp.Join("O1002.nc");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const struct {
        std::string path;
        int flags;
        int error;  // 0: opened
        const char* why;
    } cases[] = {
        {file, 0, 0, "a regular file"},
        {link, 0, 0, "a link to one, when links are followed"},
        {link, O_NOFOLLOW, ELOOP, "a link, when the caller follows none"},
        {fifo, 0, EINVAL, "a FIFO without a writer"},
        {temp.Path(), 0, EISDIR, "a folder"},
        {"/dev/null", 0, EINVAL, "a device"},
        {"/dev/zero", 0, EINVAL, "an endless device"},
        {temp.Join("missing.nc"), 0, ENOENT, "no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int fd = -1;
        int error = 0;
        ASSERT_TRUE(test_support::ReturnsWithoutAFifoWriter(fifo,
                                                            [&] {
                                                                errno = 0;
                                                                fd = platform::OpenNamedFileForReading(c.path.c_str(),
                                                                                                       c.flags);
                                                                error = fd < 0 ? errno : 0;
                                                            }))
            << c.path << " blocked the open";
        EXPECT_EQ(error, c.error) << c.path;
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file then reads as any file";
            char buffer[16];
            EXPECT_EQ(::read(fd, buffer, sizeof buffer), 6);
            ::close(fd);
        }
    }
    EXPECT_EQ(platform::NamedFileOpenErrorText(EINVAL), "it is not a regular file (a FIFO, a device or a socket)");
    EXPECT_EQ(platform::NamedFileOpenErrorText(EISDIR), "it is a folder");
}

// A file read up to its bound: whole when it holds no more, refused when it grew past the bound
// after it was sized and opened (as a settings file another program writes may).
TEST_F(SafeFileTest, AFileIsReadWholeUpToItsBoundAndRefusedPastIt) {
    constexpr size_t kBound = 40000;  // more than one block of the read
    const struct {
        size_t size;    // when opened
        size_t growth;  // appended after the open
        int error;
        const char* why;
    } cases[] = {
        {0, 0, 0, "an empty file"},
        {kBound, 0, 0, "the bound"},
        {kBound + 1, 0, EFBIG, "a byte past it"},
        {100, kBound, EFBIG, "grown past it after the open"},
        {100, kBound - 100, 0, "grown up to it after the open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = temp.Join("HKCU.reg");
        WriteFile(file, std::string(c.size, 'a'));
        const int fd = platform::OpenNamedFileForReading(file.c_str());
        ASSERT_GE(fd, 0);
        { std::ofstream(file, std::ios::app) << std::string(c.growth, 'b'); }
        std::string text = "what the text held";
        EXPECT_EQ(platform::ReadOpenFileUpTo(fd, kBound, text), c.error);
        if (c.error == 0) {
            EXPECT_EQ(text, std::string(c.size, 'a') + std::string(c.growth, 'b'));
        }
        ::close(fd);
    }
}

// The user's own links are followed to their end, relative ones from their own folder.
TEST_F(SafeFileTest, OwnLinksLeadToTheirEnd) {
    ASSERT_EQ(::mkdir(temp.Join("shared").c_str(), 0700), 0);
    WriteFile(temp.Join("shared/real.zxp"), "x");
    ASSERT_EQ(::symlink("real.zxp", temp.Join("shared/alias.zxp").c_str()), 0);
    ASSERT_EQ(::symlink("shared/alias.zxp", temp.Join("cell.zxp").c_str()), 0);
    platform::WriteTarget target;
    ASSERT_EQ(platform::ResolveWriteTarget(temp.Join("cell.zxp"), target), 0);
    EXPECT_EQ(target.path, temp.Join("shared/real.zxp"));
    EXPECT_TRUE(target.refusedLink.empty());

    ASSERT_EQ(platform::ResolveWriteTarget(temp.Join("new.zxp"), target), 0);
    EXPECT_EQ(target.path, temp.Join("new.zxp")) << "a file yet to be made is its own target";

    ASSERT_EQ(::symlink("loop.zxp", temp.Join("loop.zxp").c_str()), 0);
    EXPECT_EQ(platform::ResolveWriteTarget(temp.Join("loop.zxp"), target), ELOOP);
}

TEST_F(SafeFileTest, ALinkOfAnotherUserEndsTheWalk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    const std::string planted = temp.Join("planted.zxp");
    ASSERT_EQ(::symlink("/etc/passwd", planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(planted.c_str(), temp.Join("mine.zxp").c_str()), 0);
    platform::WriteTarget target;
    ASSERT_EQ(platform::ResolveWriteTarget(temp.Join("mine.zxp"), target), 0);
    EXPECT_EQ(target.refusedLink, planted);
    EXPECT_EQ(platform::RefusedLinkText(planted),
              "the symbolic link \"" + planted + "\" belongs to another user and is not followed");
}

// The step a test runs once, right after the next folder is opened.
std::function<void()> g_AfterFolderOpened;

void RunStepOnce() {
    if (auto step = std::exchange(g_AfterFolderOpened, nullptr))
        step();
}

// A shared folder and a private one of the user's. Once a write has opened the shared folder, the
// folder is moved aside and a link to the private folder takes its name (as another user sharing
// the parent could do, again and again, until her timing hits): the write still lands in the
// folder it opened, and nothing is written into the private one.
TEST_F(SafeFileTest, AFolderTurnedIntoALinkAfterItWasOpenedRedirectsNoWrite) {
    const std::string shop = temp.Join("shop");
    const std::string moved = temp.Join("shop-moved");
    const std::string home = temp.Join("home");
    const struct {
        const char* what;
        std::function<void(const std::string& path)> write;
    } cases[] = {
        {"save",
         [](const std::string& path) {
             platform::WriteFileAtomically(path, std::vector<uint8_t>{'n', 'e', 'w'});
         }},
        {"log",
         [](const std::string& path) {
             const int fd = platform::OpenLogFileForAppend(path.c_str());
             ASSERT_GE(fd, 0) << std::strerror(errno);
             ASSERT_EQ(::write(fd, "new", 3), 3);
             ::close(fd);
         }},
        {"program log",
         [](const std::string& path) {
             const platform::ProgramLogFile log = platform::OpenProgramLogForAppend(path);
             ASSERT_GE(log.fd, 0) << log.refusal;
             ASSERT_EQ(::write(log.fd, "new", 3), 3);
             ::close(log.fd);
         }},
    };
    platform::SetFolderOpenedHookForTesting(RunStepOnce);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(shop);
        std::filesystem::remove_all(moved);
        std::filesystem::remove_all(home);
        ASSERT_EQ(::mkdir(shop.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        g_AfterFolderOpened = [&] { test_support::SwapFolderForLink(shop, moved, home); };
        c.write(shop + "/O1000.log");
        EXPECT_FALSE(g_AfterFolderOpened) << "the folder was opened";
        EXPECT_EQ(ReadFile(moved + "/O1000.log"), "new") << "written in the folder first opened";
        EXPECT_TRUE(std::filesystem::is_empty(home)) << "nothing in the link's target";
    }
    platform::SetFolderOpenedHookForTesting(nullptr);
}

// Runs `check` under the user 65534 in a child (root may write anything); its result is the
// child's count of failures, which it prints.
int RunAsUser65534(const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return 100;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(101);
        _exit(check());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 102;
    return WEXITSTATUS(status);
}

// A link in a folder on the way: followed when it is the user's own or root's, refused, naming it,
// when another user's (she could point it at any folder of the user's), for saves and logs alike.
TEST(SafeFolderTest, ALinkOnTheWayIsFollowedOnlyWhenTheUsersOrRoots) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make links of several owners";
    test_support::ScopedTempDir base("/tmp");  // reachable by the user 65534
    ASSERT_EQ(::chmod(base.Path().c_str(), 0755), 0);
    // A row with a second owner: the link points at a link of that owner, which points at the folder.
    const struct {
        const char* owner;
        uid_t uid;
        uid_t innerUid;
        bool followed;
    } cases[] = {{"own", 65534, 0, true},
                 {"root", 0, 0, true},
                 {"other", 65533, 0, false},
                 {"own-to-root", 65534, 0, true},
                 {"own-to-other", 65534, 65533, false}};
    auto inner = [&](const char* owner) { return base.Join(std::string("inner-") + owner); };
    auto hasInner = [](const char* owner) { return std::strstr(owner, "-to-") != nullptr; };
    for (const auto& c : cases) {
        const std::string real = base.Join(std::string("real-") + c.owner);
        ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        std::string target = real;
        if (hasInner(c.owner)) {
            ASSERT_EQ(::symlink(real.c_str(), inner(c.owner).c_str()), 0);
            ASSERT_EQ(::lchown(inner(c.owner).c_str(), c.innerUid, c.innerUid), 0);
            target = inner(c.owner);
        }
        const std::string link = base.Join(std::string("shared-") + c.owner);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.uid, c.uid), 0);
    }
    const int failures = RunAsUser65534([&] {
        int failed = 0;
        for (const auto& c : cases) {
            const std::string link = base.Join(std::string("shared-") + c.owner);
            // The refusal names the link of the other user, wherever it lies on the way.
            const std::string refusal = platform::RefusedLinkText(hasInner(c.owner) ? inner(c.owner) : link);
            // The link is a folder on the way, not the file.
            const std::string& folder = link;
            std::string saveError;
            try {
                platform::WriteFileAtomically(folder + "/cell.zxp", std::vector<uint8_t>{'x'});
            } catch (const std::exception& e) {
                saveError = e.what();
            }
            const platform::ProgramLogFile log = platform::OpenProgramLogForAppend(folder + "/lathe.log");
            if (log.fd >= 0)
                ::close(log.fd);
            const bool saved = saveError.empty() && ReadFile(link + "/cell.zxp") == "x";
            const bool logged = log.fd >= 0 && std::filesystem::exists(link + "/lathe.log");
            const bool saveRefused = saveError.find(refusal) != std::string::npos;
            const bool logRefused = log.refusal == refusal;
            if (c.followed ? !(saved && logged) : !(saveRefused && logRefused && !saved && !logged)) {
                std::fprintf(stderr, "%s link: save \"%s\", log \"%s\"\n", c.owner, saveError.c_str(),
                             log.refusal.c_str());
                ++failed;
            }
        }
        return failed;
    });
    EXPECT_EQ(failures, 0);
    for (const char* owner : {"other", "own-to-other"})
        EXPECT_TRUE(std::filesystem::is_empty(base.Join(std::string("real-") + owner)))
            << owner << ": nothing written through another user's link";
}

}  // namespace
