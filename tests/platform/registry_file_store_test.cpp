// What the file backend adds: the files themselves, other processes, damage, read-only roots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_file_format.h"
#include "platform/registry_store.h"
#include "platform/result_codes.h"
#include "platform/trace_hook.h"
#include "registry_test_key.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

using platform::RegistryRoot;
using platform::RegistryValue;

using platform_test::kKey;

// Collects what the platform layer reports while the test runs.
class TraceCapture {
public:
    // The new hook goes in while previous_ is initialised, before the old lines are cleared, so
    // each capture starts empty. The destructor puts the earlier hook back, which makes the order
    // of scopes matter: captures have to end in the reverse order of their start.
    TraceCapture() : previous_(platform::SetTraceHook(&Capture)) { Lines().clear(); }
    ~TraceCapture() { platform::SetTraceHook(previous_); }
    // The hook is a plain function pointer with no room for an object, so the lines live in a
    // function-local static that the instances share. A second capture would therefore clear what
    // the first one had collected.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    // push_back builds a std::string from the text, so the line may be kept after the caller's
    // buffer is gone.
    static void Capture(const char* line) { Lines().push_back(line); }
    platform::TraceHook previous_;
};

// Each test gets a folder of its own, in which neither registry file exists until the test or a
// store writes it. Tests call Open() again to stand for a restarted program or another writer:
// what the second store knows has to come through the files.
class RegistryFileStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::RegistryStore> Open() const {
        return platform::MakeFileRegistryStore({CurrentUserFile(), LocalMachineFile()});
    }
    std::string CurrentUserFile() const { return folder_.Join("HKCU.reg"); }
    std::string LocalMachineFile() const { return folder_.Join("HKLM.reg"); }

    test_support::ScopedTempDir folder_;
};

// The first store is let go at the end of the inner block, then the file is compared as text and
// read by a second store. This checks both directions of the format: what is written, and that the
// same text gives the keys and values back.
TEST_F(RegistryFileStoreTest, WritesReadableTextAndReopensIt) {
    {
        auto store = Open();
        ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
        ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Empty"),
                  platform::kErrorSuccess);
        ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "Font Size", RegistryValue::String("12")),
                  platform::kErrorSuccess);
        ASSERT_EQ(
            store->WriteValue(RegistryRoot::CurrentUser, kKey, "Socket Close Timeout", RegistryValue::Dword(2500)),
            platform::kErrorSuccess);
    }
    // The whole text is fixed: a blank line before each section, values in the order they were
    // written, and a dword as eight hex digits, so 2500 (0x9c4) becomes 000009c4. Software and
    // Software\Zorvanta get no section of their own, although they exist as keys.
    EXPECT_EQ(ReadFile(CurrentUserFile()),
              "REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\n"
              "\"Font Size\"=\"12\"\n"
              "\"Socket Close Timeout\"=dword:000009c4\n"
              "\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC\\Empty]\n");
    struct stat info {};
    ASSERT_EQ(stat(CurrentUserFile().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: read
    // and write for the owner, nothing for anybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto reopened = Open();
    // The key was created as "Software\Zorvanta\DNC\Empty"; asking in lower case shows that names
    // are matched without regard to case. The value name below is asked for in the same way.
    EXPECT_TRUE(reopened->KeyExists(RegistryRoot::CurrentUser, "software\\zorvanta\\dnc\\empty"));
    EXPECT_TRUE(reopened->KeyExists(RegistryRoot::CurrentUser, "software\\zorvanta"));  // through its sub-key
    RegistryValue value;
    ASSERT_EQ(reopened->ReadValue(RegistryRoot::CurrentUser, kKey, "socket close timeout", value),
              platform::kErrorSuccess);
    EXPECT_EQ(value.AsDword(), 2500u);
}

// Both stores stay open throughout, and the reader is made before the file exists. It passes only
// if it notices each new version of the file for itself, without being reopened.
TEST_F(RegistryFileStoreTest, SeesChangesMadeByAnotherWriter) {
    auto reader = Open();
    auto writer = Open();
    ASSERT_EQ(writer->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    EXPECT_TRUE(reader->KeyExists(RegistryRoot::CurrentUser, kKey));
    RegistryValue value;
    // Same size each time, written in quick succession: the reader must still see every version.
    for (uint32_t i = 0; i < 20; ++i) {
        // A dword has eight digits whatever its value (0 is 00000000, 19 is 00000013), so the
        // file's size gives no hint of a change. Writes this close together may share a
        // modification time too, so a reader that compared only size and time could return an old
        // number.
        ASSERT_EQ(writer->WriteValue(RegistryRoot::CurrentUser, kKey, "n", RegistryValue::Dword(i)),
                  platform::kErrorSuccess);
        ASSERT_EQ(reader->ReadValue(RegistryRoot::CurrentUser, kKey, "n", value), platform::kErrorSuccess);
        ASSERT_EQ(value.AsDword(), i);
    }
}

TEST_F(RegistryFileStoreTest, DamagedLinesReadAsMissingAndAreReported) {
    // Nine of these fourteen lines are damage: 2 (a value before any key), 5, 6, 7 and 9 (values
    // that do not parse), 11 and 13 (a section of another root, a section without its bracket),
    // and 12 and 14, the values under those two refused sections. The mixed \r\n and \n endings
    // are not damage.
    WriteFile(CurrentUserFile(),
              "REGEDIT4\n"
              "\"orphan\"=dword:00000001\n"
              "[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\r\n"
              "\"Good\"=\"yes\"\r\n"
              "\"BadDword\"=dword:xyz\n"
              "\"TooLong\"=dword:123456789\n"
              "\"ShortQword\"=hex(b):01,02\n"
              "\"BadEscape\"=\"a\\qb\"\n"
              "\"NoEquals\" \"x\"\n"
              "\"Unknown\"=hex(2):41,00\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
              "\"Foreign\"=\"x\"\n"
              "[HKEY_CURRENT_USER\\Software\\Cut\n"
              "\"Cut\"=\"no closing quote");
    // The capture has to be in place before the store first reads the file, since the reports are
    // made during that reading.
    TraceCapture trace;
    auto store = Open();
    RegistryValue value;
    ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Good", value), platform::kErrorSuccess);
    EXPECT_EQ(value.AsString(), "yes");
    // A backslash that escapes nothing is itself; a hex(2) string reads as a string.
    ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "BadEscape", value), platform::kErrorSuccess);
    // The bytes 41,00 are the letter A and its terminating zero, and the zero is not part of the
    // string read.
    EXPECT_EQ(value.AsString(), "a\\qb");
    ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Unknown", value), platform::kErrorSuccess);
    EXPECT_EQ(value.AsString(), "A");
    // All the names are looked up under kKey, the last good key. That catches a value from before
    // the first section or from after a refused one being filed under the wrong key: "Foreign" and
    // "Cut" must not slide back into DNC.
    for (const char* name : {"orphan", "BadDword", "TooLong", "ShortQword", "NoEquals", "Foreign", "Cut"}) {
        EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, name, value), platform::kErrorFileNotFound) << name;
    }
    EXPECT_FALSE(store->KeyExists(RegistryRoot::CurrentUser, "Software\\Elsewhere"));
    EXPECT_FALSE(store->KeyExists(RegistryRoot::CurrentUser, "Software\\Cut"));
    // A refused section counts twice here, once for its own line and once for the value below it,
    // which then belongs to no key.
    EXPECT_EQ(TraceCapture::Lines().size(), 9u);
    ASSERT_FALSE(TraceCapture::Lines().empty());
    EXPECT_NE(TraceCapture::Lines()[0].find("line 2"), std::string::npos) << TraceCapture::Lines()[0];
}

TEST_F(RegistryFileStoreTest, GarbageAndEmptyFilesReadAsEmpty) {
    // The second entry is given its length, 12, because it begins with zero bytes: built from the
    // literal alone, the string would end before its first character.
    const std::vector<std::string> contents = {"", std::string("\0\0\xff\xfe garbage", 12), "REGEDIT4", "[", "\n\n\n"};
    for (const auto& content : contents) {
        WriteFile(CurrentUserFile(), content);
        auto store = Open();
        std::vector<std::string> names;
        // The empty path names the root itself. It exists even when the file holds nothing usable,
        // so listing it succeeds with no names instead of reporting a missing key.
        ASSERT_EQ(store->EnumerateSubKeys(RegistryRoot::CurrentUser, "", names), platform::kErrorSuccess);
        EXPECT_TRUE(names.empty());
        // A damaged file is replaced by a sound one on the next write.
        ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
        // A new store is asked, so the answer comes from the file just written and not from what
        // the first store has in memory.
        EXPECT_TRUE(Open()->KeyExists(RegistryRoot::CurrentUser, kKey));
    }
}

// Runs `check` as an ordinary user: directly, or when running as root, in a child process that
// has given up root (root may write any file). Returns the number of failed checks.
int RunUnprivileged(const std::function<int()>& check) {
    // An ordinary user needs no child process. The check then runs here and its count is returned
    // as it is.
    if (geteuid() != 0)
        return check();
    const pid_t pid = fork();
    // The results 100, 101 and 102 stand for a failed fork, a failed change of user and a child
    // that did not exit normally. They lie far above the handful of checks a caller counts, so a
    // failure tells which kind it was.
    if (pid < 0)
        return 100;
    if (pid == 0) {
        // The group goes first: once the user id is no longer root's, the process has lost the
        // right to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(101);
        // _exit ends the child at once, without returning into the test or running the exit
        // handlers inherited from the parent. The fixture's folder is thus left for the parent to
        // remove. An exit status keeps only eight bits, so the count must stay below 256.
        _exit(check());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 102;
    // In the child's case the count comes back as its exit status; memory the check changed there
    // is not seen by the parent.
    return WEXITSTATUS(status);
}

TEST_F(RegistryFileStoreTest, MachineRootIsReadOnlyWhenItsFileIsNotWritable) {
    WriteFile(LocalMachineFile(),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvanta\\Paths]\n\"Paths\"=\"/var/log/\"\n");
    // Mode 0444 stops an ordinary user from writing but not root, which is why the checks run
    // through RunUnprivileged.
    ASSERT_EQ(chmod(LocalMachineFile().c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);  // readable by the unprivileged child
    const std::string currentUser = folder_.Join("user/HKCU.reg");
    const std::string localMachine = LocalMachineFile();
    const int failures = RunUnprivileged([&] {
        auto store = platform::MakeFileRegistryStore({currentUser, localMachine});
        RegistryValue value;
        // The checks are added up by hand because an EXPECT that failed in a forked child would be
        // recorded in the child's copy of the test state and never reach the parent.
        int failed = 0;
        failed += store->IsWritable(RegistryRoot::LocalMachine) ? 1 : 0;
        // The && binds tighter than the ?:, so this counts as passed only if the read succeeds and
        // the text is right. ReadValue is evaluated first and has filled value by the time
        // AsString is called.
        failed += store->ReadValue(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta\\Paths", "Paths", value) ==
                              platform::kErrorSuccess &&
                          value.AsString() == "/var/log/"
                      ? 0
                      : 1;
        failed += store->WriteValue(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta\\Paths", "Paths",
                                    RegistryValue::String("x")) == platform::kErrorAccessDenied
                      ? 0
                      : 1;
        failed += store->CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\New") == platform::kErrorAccessDenied ? 0 : 1;
        // Opening an existing key needs no write.
        failed += store->CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta") == platform::kErrorSuccess ? 0 : 1;
        return failed;
    });
    // A number from 1 to 5 is how many of the five checks failed; 100 or more means the child
    // could not be run as intended.
    EXPECT_EQ(failures, 0);
}

// A file that cannot be read (here: no read permission) must not be replaced by what little was read.
TEST_F(RegistryFileStoreTest, AnUnreadableFileIsNotReplaced) {
    const std::string before =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\Machines]\n\"Mill1\"=\"important\"\n";
    WriteFile(CurrentUserFile(), before);
    // The folder is open to everyone, so the child could put a new file in place of the old one.
    // The refusal has to come from the file being unreadable, not from a folder that cannot be
    // written.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(CurrentUserFile().c_str(), 0222), 0);  // writable, not readable
    const std::string currentUser = CurrentUserFile();
    const std::string localMachine = LocalMachineFile();
    const int failures = RunUnprivileged([&] {
        auto store = platform::MakeFileRegistryStore({currentUser, localMachine});
        int failed = 0;
        failed +=
            store->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\Recent") == platform::kErrorAccessDenied
                ? 0
                : 1;
        return failed;
    });
    EXPECT_EQ(failures, 0);
    // The owner's read permission is given back before the comparison, or a test run by an
    // ordinary user could not read its own file.
    ASSERT_EQ(chmod(CurrentUserFile().c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(CurrentUserFile()), before);
}

// The registry file replaced through a link another user planted: refused and traced, naming the
// link; the file it points to stays as it was.
TEST_F(RegistryFileStoreTest, ALinkOfAnotherUserIsNotWrittenThrough) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    const std::string victim = folder_.Join("bashrc");
    WriteFile(victim, "alias ls=ls\n");
    ASSERT_EQ(symlink(victim.c_str(), CurrentUserFile().c_str()), 0);
    // lchown changes the owner of the link itself. chown would follow the link and give the victim
    // file away instead, leaving the link root's own.
    ASSERT_EQ(lchown(CurrentUserFile().c_str(), 65534, 65534), 0);
    TraceCapture trace;
    auto store = Open();
    // Root has the permission to write the victim, so this error can only come from the store's
    // own check of who owns the link.
    EXPECT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorAccessDenied);
    EXPECT_EQ(ReadFile(victim), "alias ls=ls\n");
    const auto& lines = TraceCapture::Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("the symbolic link \"" + CurrentUserFile() + "\" belongs to another user") !=
               std::string::npos;
    })) << "no trace line names the link";
}

// A settings file another user put there first, open to all: the rewritten file does not take
// over that mode.
TEST_F(RegistryFileStoreTest, AFileOfAnotherUserDoesNotLendItsMode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user";
    WriteFile(CurrentUserFile(), "REGEDIT4\n");
    // The mode is set explicitly, since the umask may have taken bits away when the file was
    // created.
    ASSERT_EQ(chmod(CurrentUserFile().c_str(), 0666), 0);
    ASSERT_EQ(chown(CurrentUserFile().c_str(), 65534, 65534), 0);
    auto store = Open();
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    struct stat info {};
    ASSERT_EQ(stat(CurrentUserFile().c_str(), &info), 0);
    // The existing file had 0666. Getting 0600 shows that the mode was not copied from a file with
    // a different owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Unlike the user's folder, which the next test sees created on demand, a missing machine folder
// makes its root read-only: writes are denied and reads find no keys.
TEST_F(RegistryFileStoreTest, MachineFolderIsNeverCreated) {
    auto store = platform::MakeFileRegistryStore({CurrentUserFile(), folder_.Join("etc/zorvanta-dnc/HKLM.reg")});
    EXPECT_FALSE(store->IsWritable(RegistryRoot::LocalMachine));
    EXPECT_EQ(store->CreateKey(RegistryRoot::LocalMachine, "SOFTWARE"), platform::kErrorAccessDenied);
    struct stat info {};
    // The check is on "etc", the first missing part of the path, so a store that made only some of
    // the folders would be caught as well.
    EXPECT_NE(stat(folder_.Join("etc").c_str(), &info), 0);
    EXPECT_FALSE(store->KeyExists(RegistryRoot::LocalMachine, "SOFTWARE"));
}

// Two levels are missing here, config and zorvanta-dnc. The first write has to make both, and the
// one that holds the file must be open to its owner alone.
TEST_F(RegistryFileStoreTest, UserFolderIsCreatedPrivate) {
    const std::string file = folder_.Join("config/zorvanta-dnc/HKCU.reg");
    auto store = platform::MakeFileRegistryStore({file, LocalMachineFile()});
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    struct stat info {};
    ASSERT_EQ(stat(folder_.Join("config/zorvanta-dnc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each child process writes its own values one by one while the other does the same.
TEST_F(RegistryFileStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    // The key is made once before the fork, so the children do nothing but add values to it and
    // compete for the same file.
    ASSERT_EQ(Open()->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 25;
    // The pipe is a starting gate. Each child blocks in read until no write end is open any more,
    // which happens when the parent closes its own after both forks.
    int startPipe[2];
    ASSERT_EQ(pipe(startPipe), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must close the write end it inherited; while it kept that open, its own
            // read would never reach the end of the pipe.
            close(startPipe[1]);
            char go;
            // No byte is ever sent: read returns 0 when the gate opens, so only a negative result
            // is an error.
            if (read(startPipe[0], &go, 1) < 0)
                _exit(3);
            auto store = Open();
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = "writer" + std::to_string(writer) + "-" + std::to_string(i);
                if (store->WriteValue(RegistryRoot::CurrentUser, kKey, name,
                                      RegistryValue::Dword(static_cast<uint32_t>(i))) != platform::kErrorSuccess) {
                    // The exit codes tell the failures apart: 2 for a refused write, 3 for a pipe
                    // that could not be read.
                    _exit(2);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(startPipe[0]);
    close(startPipe[1]);  // both start now
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    TraceCapture trace;
    auto store = Open();
    std::vector<platform::RegistryNamedValue> values;
    ASSERT_EQ(store->EnumerateValues(RegistryRoot::CurrentUser, kKey, values), platform::kErrorSuccess);
    // Two writers with 25 values each make 50, under names from writer0-0 to writer1-24 that never
    // collide. If one process saved a file it had read before the other's last write, that value
    // would be gone and the count lower.
    EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValuesEach));
    // The text after << is evaluated only when the check fails, and then there is at least one
    // line for front() to return.
    EXPECT_TRUE(TraceCapture::Lines().empty()) << "the file was damaged: " << TraceCapture::Lines().front();
    // Only the file and its lock file are left: no temporary file.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
        entries.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"HKCU.reg", "HKCU.reg.lock"}));
}

// Under a hold, this process's writes are read back at once and reach the file in one write at
// the outermost hold's end, beside what another process wrote meanwhile.
TEST_F(RegistryFileStoreTest, HeldWritesReachTheFileOnceBesideAnotherProcesssWrites) {
    // "Kept" goes into the file before the hold begins, so that deleting it later is a change to
    // the file and not just the undoing of a held write.
    auto store = Open();
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "Kept", RegistryValue::Dword(0)),
              platform::kErrorSuccess);
    const std::string before = ReadFile(CurrentUserFile());
    RegistryValue value;
    {
        platform::RegistryWriteHold outer(store);
        // The inner hold is released first, and the file is then compared with its earlier text.
        // That shows a nested release writes nothing while the outer hold is still open.
        std::optional<platform::RegistryWriteHold> inner(std::in_place, store);
        ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, "Software\\Held"), platform::kErrorSuccess);
        ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "Mine", RegistryValue::Dword(1)),
                  platform::kErrorSuccess);
        ASSERT_EQ(store->DeleteValue(RegistryRoot::CurrentUser, kKey, "Kept"), platform::kErrorSuccess);
        EXPECT_EQ(inner->Release(), platform::kErrorSuccess);
        ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Mine", value), platform::kErrorSuccess);
        EXPECT_EQ(value.AsDword(), 1u);
        EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Kept", value), platform::kErrorFileNotFound);
        EXPECT_EQ(ReadFile(CurrentUserFile()), before);

        // The parent waits for this child while its hold is open. If a hold kept other processes
        // away from the file, the child would wait for the parent and the parent for the child.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // _exit skips the destructors of the two holds the child inherited, so the child does
            // not write out the parent's held changes as well.
            _exit(Open()->WriteValue(RegistryRoot::CurrentUser, kKey, "Theirs", RegistryValue::Dword(2)) ==
                          platform::kErrorSuccess
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // The release has to apply the held changes to the file as it stands now, with "Theirs" in
        // it. Writing out the state from the start of the hold would lose the child's value.
        EXPECT_EQ(outer.Release(), platform::kErrorSuccess);
    }
    auto fresh = Open();
    ASSERT_EQ(fresh->ReadValue(RegistryRoot::CurrentUser, kKey, "Mine", value), platform::kErrorSuccess);
    EXPECT_EQ(value.AsDword(), 1u);
    ASSERT_EQ(fresh->ReadValue(RegistryRoot::CurrentUser, kKey, "Theirs", value), platform::kErrorSuccess);
    EXPECT_EQ(value.AsDword(), 2u);
    EXPECT_EQ(fresh->ReadValue(RegistryRoot::CurrentUser, kKey, "Kept", value), platform::kErrorFileNotFound);
    EXPECT_TRUE(fresh->KeyExists(RegistryRoot::CurrentUser, "Software\\Held"));
    // The holding store reads the merged file again once the hold has ended.
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Theirs", value), platform::kErrorSuccess);
}

// A reader polling while another process rewrites the file never sees half a file.
TEST_F(RegistryFileStoreTest, ReadersNeverSeeATornFile) {
    auto setup = Open();
    ASSERT_EQ(setup->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    // The long value is the probe: a file caught half written would show it missing or cut short.
    // The child changes only "Counter", so "Big" must read the same in every version.
    const std::string big(20000, 'x');
    ASSERT_EQ(setup->WriteValue(RegistryRoot::CurrentUser, kKey, "Big", RegistryValue::String(big)),
              platform::kErrorSuccess);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto store = Open();
        for (uint32_t i = 0; i < 30; ++i) {
            if (store->WriteValue(RegistryRoot::CurrentUser, kKey, "Counter", RegistryValue::Dword(i)) !=
                platform::kErrorSuccess) {
                _exit(2);
            }
        }
        _exit(0);
    }
    TraceCapture trace;
    int status = 0;
    for (;;) {
        // A new store each time round makes every pass read the file afresh rather than rely on
        // what an earlier pass had read.
        auto reader = Open();
        RegistryValue value;
        ASSERT_EQ(reader->ReadValue(RegistryRoot::CurrentUser, kKey, "Big", value), platform::kErrorSuccess);
        ASSERT_EQ(value.AsString(), big);
        // With WNOHANG, waitpid returns 0 while the child is still running, so the loop keeps
        // reading. The test comes after the read, which guarantees at least one pass even if the
        // child has already finished.
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(TraceCapture::Lines().empty());
}

TEST(RegistryDefaultStore, FollowsTheRegistryFolderVariable) {
    test_support::ScopedTempDir first;
    {
        // The variable is redirected only for this block, while the folder belongs to the test as
        // a whole. The files can therefore still be looked for after the block has ended.
        test_support::ScopedRegistryDir registry(first.Path());
        auto store = platform::DefaultRegistryStore();
        ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
        ASSERT_EQ(store->CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta\\Paths"), platform::kErrorSuccess);
        EXPECT_EQ(platform::DefaultRegistryFilePaths().currentUserFile, first.Join("HKCU.reg"));
        EXPECT_EQ(platform::DefaultRegistryFilePaths().localMachineFile, first.Join("HKLM.reg"));
    }
    struct stat info {};
    EXPECT_EQ(stat(first.Join("HKCU.reg").c_str(), &info), 0);
    EXPECT_EQ(stat(first.Join("HKLM.reg").c_str(), &info), 0);
    {
        test_support::ScopedRegistryDir other;
        // The key was created under the first folder. Not finding it here shows that the default
        // store follows the change of folder instead of staying with the one it opened first.
        EXPECT_FALSE(platform::DefaultRegistryStore()->KeyExists(RegistryRoot::CurrentUser, kKey));
    }
}

TEST(RegistryDefaultStore, DefaultPathsFollowTheUserConfigFolder) {
    // The variable is removed for the test, since a value in the caller's environment could decide
    // the paths in place of XDG_CONFIG_HOME.
    test_support::ScopedEnv registry("ZORVANTA_DNC_REGISTRY", std::nullopt);
    test_support::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    const auto paths = platform::DefaultRegistryFilePaths();
    EXPECT_EQ(paths.currentUserFile, "/somewhere/config/zorvanta-dnc/HKCU.reg");
    // The machine's file stays under /etc whatever the user's configuration folder is. The paths
    // are only worked out here and nothing is opened, so neither folder has to exist.
    EXPECT_EQ(paths.localMachineFile, "/etc/zorvanta-dnc/HKLM.reg");
}

TEST(RegistryDefaultStore, ScopedStoreReplacesAndRestores) {
    auto memory = platform::MakeMemoryRegistryStore();
    {
        platform::ScopedDefaultRegistryStore scope(memory);
        EXPECT_EQ(platform::DefaultRegistryStore(), memory);
    }
    // The folder is redirected before the default store is asked for again; otherwise the store
    // that returns could be the one over the files of the user running the tests.
    test_support::ScopedRegistryDir registry;
    EXPECT_NE(platform::DefaultRegistryStore(), memory);
}

TEST(RegistryFileFormat, EscapesSurviveFormatAndParse) {
    platform::RegistryTree tree;
    // The brackets in the name are the difficulty: a parser that ended the section at the first ]
    // would read a key called "Key ".
    tree.CreateKey("Key ] with [ brackets");
    // Quotes and backslashes would end or distort a quoted string, and a raw line break would
    // split the value over two lines, so each has to be written in escaped form and restored on
    // reading.
    tree.SetValue("Key ] with [ brackets", "quote\" back\\ slash", RegistryValue::String("\\\"\r\n\t\x01\x7f end"));
    // In a .reg file an unquoted @ stands for a key's default value, which makes a value named "@"
    // a case of its own. The number has all 64 bits set, so a lost byte would show.
    tree.SetValue("Key ] with [ brackets", "@", RegistryValue::Qword(~0ull));
    size_t damage = 0;
    const auto parsed =
        platform::ParseRegistryText(platform::FormatRegistryText(tree, RegistryRoot::LocalMachine),
                                    RegistryRoot::LocalMachine, [&](size_t, const std::string&) { ++damage; });
    EXPECT_EQ(damage, 0u);
    EXPECT_TRUE(parsed == tree);
}

// A path of `depth` levels, each named `level`.
std::string NestedKeyPath(size_t depth, const std::string& level) {
    std::string path;
    // Room for one separator per level, one more than is used because the first level has none:
    // depth 3 with "a" gives a\a\a, five characters of the six reserved. This matters for the path
    // of 200,000 levels below.
    path.reserve(depth * (level.size() + 1));
    for (size_t i = 0; i < depth; ++i) {
        if (i != 0)
            path += '\\';
        path += level;
    }
    return path;
}

// Bytes the tree holds in key names and values.
size_t BytesHeldByTree(const platform::RegistryTree& tree) {
    // Only names and value data are added up, not the memory of the tree's own structure. That is
    // enough to show whether keys repeat their paths.
    size_t bytes = 0;
    tree.ForEachKey([&](const std::string&, const platform::RegistryTree::Key& key) {
        bytes += key.Name().size();
        for (const auto& value : key.Values())
            bytes += value.name.size() + value.value.RawBytes().size();
    });
    return bytes;
}

// Keys and values beyond the registry's own limits are damaged lines, reported with their line
// number; the lines after them are read.
TEST(RegistryFileFormat, WhatPassesTheRegistryLimitsIsDamageAndTheRestIsRead) {
    const std::string e255(255, 'k');
    std::string accented;  // 255 characters in 510 bytes
    for (int i = 0; i < 255; ++i)
        accented += "\xc3\xa9";
    // The lambda is called on the spot and gives "hex:ab,ab,...", exactly as many bytes as the
    // limit allows. The last case appends ",cd" to the same text to go one byte past it.
    const std::string bigValue = "hex:" + [] {
        std::string bytes;
        for (size_t i = 0; i < platform::kRegistryMaxValueSize; ++i)
            bytes += i == 0 ? "ab" : ",ab";
        return bytes;
    }();
    struct Case {
        const char* what;
        std::string lines;   // the case's section and value, lines 3 and 4 of the file
        const char* reason;  // nullptr: read
    };
    // The cases come as a value at the limit and the same thing one step beyond it. The two-byte
    // characters show that a key name is measured in characters: 255 of them pass although they
    // take 510 bytes.
    const std::vector<Case> cases = {
        {"512 levels", "[HKEY_CURRENT_USER\\" + NestedKeyPath(512, "a") + "]\n\"v\"=\"x\"\n", nullptr},
        {"513 levels", "[HKEY_CURRENT_USER\\" + NestedKeyPath(513, "a") + "]\n\"v\"=\"x\"\n", "deeper than 512"},
        {"a name of 255", "[HKEY_CURRENT_USER\\Software\\" + e255 + "]\n\"v\"=\"x\"\n", nullptr},
        {"255 two-byte characters", "[HKEY_CURRENT_USER\\Software\\" + accented + "]\n\"v\"=\"x\"\n", nullptr},
        {"a name of 256", "[HKEY_CURRENT_USER\\Software\\" + e255 + "x]\n\"v\"=\"x\"\n", "longer than 255"},
        {"a value name of 16383", "[HKEY_CURRENT_USER\\Software\\V]\n\"" + std::string(16383, 'n') + "\"=\"x\"\n",
         nullptr},
        {"a value name of 16384", "[HKEY_CURRENT_USER\\Software\\V]\n\"" + std::string(16384, 'n') + "\"=\"x\"\n",
         "value name longer"},
        {"a value of 1 MiB", "[HKEY_CURRENT_USER\\Software\\V]\n\"v\"=" + bigValue + "\n", nullptr},
        {"a value of 1 MiB and a byte", "[HKEY_CURRENT_USER\\Software\\V]\n\"v\"=" + bigValue + ",cd\n",
         "value larger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "REGEDIT4\n\n" + c.lines + "[HKEY_CURRENT_USER\\Software\\After]\n\"Kept\"=\"yes\"\n";
        std::vector<std::pair<size_t, std::string>> damage;
        const auto parsed =
            platform::ParseRegistryFile(text, RegistryRoot::CurrentUser,
                                        [&](size_t line, const std::string& why) { damage.emplace_back(line, why); });
        // The key after the case is looked up first, in accepted and refused cases alike: a
        // refused line must not stop the reading or swallow the section that follows.
        const RegistryValue* kept = parsed.tree.FindValue("Software\\After", "Kept");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->AsString(), "yes");
        // The case's file section holds one value "v" or a very long name: count the values read.
        size_t caseValues = 0;
        parsed.tree.ForEachKey([&](const std::string& path, const platform::RegistryTree::Key& key) {
            // The path is folded before comparing, so the spelling the tree keeps does not matter.
            // Everything outside the "After" key counts as the case's own.
            if (platform::FoldRegistryName(path) != "software\\after")
                caseValues += key.Values().size();
        });
        if (c.reason == nullptr) {
            EXPECT_TRUE(damage.empty()) << damage.front().second;
            EXPECT_EQ(caseValues, 1u);
            continue;
        }
        ASSERT_FALSE(damage.empty());
        // Only the first report is compared. A refused key brings a second one for the value below
        // it, which is then outside any key.
        EXPECT_NE(damage.front().second.find(c.reason), std::string::npos) << damage.front().second;
        const bool keyRefused = c.lines.find("\"v\"=\"x\"") != std::string::npos;
        EXPECT_EQ(damage.front().first, keyRefused ? 3u : 4u);
        EXPECT_EQ(caseValues, 0u);
        // The whole file is kept for the next write, the refused line included.
        EXPECT_EQ(parsed.layout.Text(), text);
    }
}

// One key nested 200,000 levels deep (400 KB): refused at once, and a file of keys as deep as the
// limit allows holds each level's name once: no key keeps its path.
TEST(RegistryFileFormat, ADeepKeyIsReadInMemoryLinearInTheFile) {
    const std::string deep = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + NestedKeyPath(200000, "a") +
                             "]\n\"v\"=\"x\"\n[HKEY_CURRENT_USER\\Software\\After]\n\"Kept\"=\"yes\"\n";
    std::vector<std::pair<size_t, std::string>> damage;
    const auto parsed = platform::ParseRegistryFile(
        deep, RegistryRoot::CurrentUser, [&](size_t line, const std::string& why) { damage.emplace_back(line, why); });
    ASSERT_EQ(damage.size(), 2u);  // the key, and its value outside a key
    EXPECT_EQ(damage[0].first, 3u);
    EXPECT_NE(damage[0].second.find("deeper than 512"), std::string::npos) << damage[0].second;
    // None of the 200,000 levels was created on the way to the refusal; otherwise they would be
    // counted here.
    EXPECT_EQ(parsed.tree.KeyCount(), 3u);  // the root, Software, Software\After
    EXPECT_NE(parsed.tree.FindValue("Software\\After", "Kept"), nullptr);

    // 20 different keys of 512 levels each (the deepest allowed) and one of 8,000.
    std::string wide = "REGEDIT4\n";
    // The k0 to k19 level in front is the first of the 512, so 511 more reach the limit exactly.
    // The different first names keep the twenty chains from sharing any key.
    for (int i = 0; i < 20; ++i)
        wide += "[HKEY_CURRENT_USER\\k" + std::to_string(i) + "\\" + NestedKeyPath(511, "a") + "]\n";
    wide += "[HKEY_CURRENT_USER\\" + NestedKeyPath(8000, "a") + "]\n";
    size_t reports = 0;
    const auto wideParsed =
        platform::ParseRegistryFile(wide, RegistryRoot::CurrentUser, [&](size_t, const std::string&) { ++reports; });
    // The key of 8,000 levels has no value below it, so it gives one report, not two as above.
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(wideParsed.tree.KeyCount(), 1u + 20u * 512u);
    wideParsed.tree.ForEachKey([](const std::string&, const platform::RegistryTree::Key& key) {
        // The longest names are k10 to k19, three characters each.
        EXPECT_LE(key.Name().size(), 3u) << "a level's name, not its path";
    });
    // The names below the root come to 10,270 bytes, against a text of about 37,000. If each key
    // kept its full path, the twenty chains alone would need more than five million.
    EXPECT_LE(BytesHeldByTree(wideParsed.tree), wide.size());
}

// The store refuses the same as the file: nothing it writes could be refused when read back.
TEST_F(RegistryFileStoreTest, KeysAndValuesBeyondTheLimitsAreRefused) {
    auto store = Open();
    EXPECT_EQ(store->CreateKey(RegistryRoot::CurrentUser, NestedKeyPath(512, "a")), platform::kErrorSuccess);
    EXPECT_EQ(store->CreateKey(RegistryRoot::CurrentUser, NestedKeyPath(513, "a")), platform::kErrorInvalidParameter);
    EXPECT_EQ(store->CreateKey(RegistryRoot::CurrentUser, "Software\\" + std::string(256, 'k')),
              platform::kErrorInvalidParameter);
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    const RegistryValue tooBig = RegistryValue::Binary(std::vector<uint8_t>(platform::kRegistryMaxValueSize + 1));
    EXPECT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "big", tooBig), platform::kErrorInvalidParameter);
    EXPECT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, std::string(16384, 'n'), RegistryValue::Dword(1)),
              platform::kErrorInvalidParameter);
    // A batch of changes is another way into the store than WriteValue, so the size limit is
    // checked on it separately.
    EXPECT_EQ(store->ApplyChanges(RegistryRoot::CurrentUser,
                                  {{platform::RegistryChange::Kind::kWriteValue, kKey, "big", tooBig}}),
              platform::kErrorInvalidParameter);
    RegistryValue value;
    // New stores read the file here, which shows that the refused value never reached it and that
    // the key of 512 levels, written at the limit, is accepted when read back.
    EXPECT_EQ(Open()->ReadValue(RegistryRoot::CurrentUser, kKey, "big", value), platform::kErrorFileNotFound);
    EXPECT_TRUE(Open()->KeyExists(RegistryRoot::CurrentUser, NestedKeyPath(512, "a")));
}

}  // namespace

// The settings are read where a write would land: through the user's own link, never through
// another user's (whose file would feed the store values of her choosing), and a FIFO at the
// name is refused without waiting for a writer.
TEST_F(RegistryFileStoreTest, TheFileIsReadOnlyThroughLinksAWriteWouldFollow) {
    enum class AtTheName { kOwnLink, kLinkOfAnotherUser, kFifo };
    struct Case {
        const char* what;
        AtTheName at;
        bool read;  // the value in the file linked to comes through
    };
    const std::string fed = std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\") + kKey + "]\n\"Fed\"=\"yes\"\n";
    for (const Case& c :
         {Case{"own link", AtTheName::kOwnLink, true},
          Case{"link of another user", AtTheName::kLinkOfAnotherUser, false}, Case{"FIFO", AtTheName::kFifo, false}}) {
        SCOPED_TRACE(c.what);
        if (c.at == AtTheName::kLinkOfAnotherUser && geteuid() != 0)
            continue;  // only root can make a link owned by another user
        // This removes the name left by the previous case, since symlink and mkfifo fail if it
        // exists. For a link only the link goes, not the file it points to; in the first round
        // there is nothing to remove, which is no error.
        std::filesystem::remove(CurrentUserFile());
        const std::string linked = folder_.Join("linked.reg");
        WriteFile(linked, fed);
        if (c.at == AtTheName::kFifo) {
            // Opening a FIFO for reading normally blocks until some process opens it for writing.
            // None does here, so a store that opened it in the ordinary way would hang the test
            // instead of failing it.
            ASSERT_EQ(mkfifo(CurrentUserFile().c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink(linked.c_str(), CurrentUserFile().c_str()), 0);
            if (c.at == AtTheName::kLinkOfAnotherUser) {
                ASSERT_EQ(lchown(CurrentUserFile().c_str(), 65534, 65534), 0);
            }
        }
        // The capture is made anew for each case, so a line about the link cannot be left over
        // from an earlier one.
        TraceCapture trace;
        auto store = Open();
        RegistryValue value;
        const uint32_t result = store->ReadValue(RegistryRoot::CurrentUser, kKey, "Fed", value);
        if (c.read) {
            EXPECT_EQ(result, platform::kErrorSuccess);
            EXPECT_EQ(value.AsString(), std::optional<std::string>("yes"));
            continue;
        }
        // Which error comes back is left open. What counts is that the read does not succeed and
        // that "yes" does not arrive in value.
        EXPECT_NE(result, platform::kErrorSuccess);
        EXPECT_NE(value.AsString(), std::optional<std::string>("yes"));
        if (c.at == AtTheName::kLinkOfAnotherUser) {
            const auto& lines = TraceCapture::Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("the symbolic link \"" + CurrentUserFile() + "\" belongs to another user") !=
                       std::string::npos;
            })) << "no trace line names the link";
        }
        // The refusal must leave the linked file as it was.
        EXPECT_EQ(ReadFile(linked), fed);
    }
}
