// The registry file is shared with the administrator's editor and with other processes: what a
// write keeps of a hand-edited file, files it cannot read or lock, links, leftovers, batches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/leftover_files.h"
#include "platform/registry_store.h"
#include "platform/result_codes.h"
#include "platform/trace_hook.h"
#include "registry_test_key.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

using platform::RegistryRoot;
using platform::RegistryValue;

using platform_test::kKey;

// Collects reports of the store and tells a waiting test when one arrives.
class Reports {
public:
    // Both hooks are in place before the lists are emptied, and the lists outlive the object, so
    // clearing them here keeps the lines of an earlier test out of this one. Make the object
    // before the store call whose reports are to be counted.
    Reports()
        : previousTrace_(platform::SetTraceHook(&OnTrace)),
          previousProblem_(platform::SetRegistryProblemHandler(&OnProblem)) {
        std::lock_guard<std::mutex> lock(Mutex());
        Trace().clear();
        Problems().clear();
    }
    // Puts back the handlers found at construction. Nested objects must therefore end in reverse
    // order, or a handler of an ended one would stay installed.
    ~Reports() {
        platform::SetTraceHook(previousTrace_);
        platform::SetRegistryProblemHandler(previousProblem_);
    }
    // Hands out a copy taken under the lock, so a caller can walk the lines while another thread
    // is still reporting.
    static std::vector<std::string> TraceLines() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Trace();
    }
    static std::vector<std::string> ProblemLines() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Problems();
    }
    // Waits for a trace line holding `text`; false when none came within a minute.
    static bool WaitForTrace(const std::string& text) {
        // The condition searches the entire list, so a line that came before the call counts too.
        // While waiting, the lock is released, which lets OnTrace append.
        std::unique_lock<std::mutex> lock(Mutex());
        return Changed().wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& line : Trace()) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

private:
    // The state is static because OnTrace and OnProblem are static members and get no object to
    // work on. One mutex guards both lists.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable changed;
        return changed;
    }
    static std::vector<std::string>& Trace() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string>& Problems() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Runs on whichever thread reports. The line is added under the lock before the wake-up, so a
    // waiter that wakes always finds it in the list.
    static void OnTrace(const char* line) {
        std::lock_guard<std::mutex> lock(Mutex());
        Trace().push_back(line);
        Changed().notify_all();
    }
    // Sends no wake-up, since WaitForTrace looks at trace lines alone.
    static void OnProblem(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Problems().push_back(text);
    }
    platform::TraceHook previousTrace_;
    platform::RegistryProblemHandler previousProblem_;
};

class RegistryHandEditTest : public ::testing::Test {
protected:
    // Both roots are kept in the test's own folder. The lock wait is a parameter because the lock
    // tests need one far shorter or far longer than the usual ten seconds.
    std::shared_ptr<platform::RegistryStore> Open(std::chrono::milliseconds lockWait = std::chrono::seconds(10)) const {
        return platform::MakeFileRegistryStore({CurrentUserFile(), folder_.Join("HKLM.reg"), lockWait});
    }
    // Tests use this path to prepare and inspect the file behind the store's back. The lock file
    // has the same name with ".lock" added.
    std::string CurrentUserFile() const { return folder_.Join("HKCU.reg"); }

    test_support::ScopedTempDir folder_;
};

// Written as an administrator would, with CR LF line ends.
const std::string kHandEdited =
    "REGEDIT4\r\n"
    "\r\n"
    "; Site settings, edited by hand\r\n"
    "[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\r\n"
    "\"Quoted\"=\"say \\\"hi\\\" C:\\\\dir\"\r\n"
    "\"Blob\"=hex:01,02,03,\\\r\n"
    "  04,05,06\r\n"
    "\"Expand\"=hex(2):25,50,41,54,48,25,00\r\n"
    "\"Multi\"=hex(7):61,00,62,00,00\r\n"
    "\"Spaced\" = \"x\"\r\n"
    "\"Trailing\"=\"y\" ; why this is set\r\n"
    "\"WinPath\"=\"C:\\Temp\\\"\r\n"
    "\"Typo\"=dword:1234567890\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Zorvanta\\Other]\r\n"
    "\"Keep\"=dword:00000001\r\n";

// Checks the reading of each form in the sample. "Expand" loses its closing zero byte and becomes
// the text %PATH%, while "Multi" stays raw bytes, zeros included. In "WinPath" the last backslash
// stands before the closing quote and must not be taken as escaping it, although \" inside
// "Quoted" does mean a quote.
TEST_F(RegistryHandEditTest, HandWrittenFormsAreRead) {
    WriteFile(CurrentUserFile(), kHandEdited);
    // Installed before the store is opened, so a report made as early as opening would be counted
    // as well.
    Reports reports;
    auto store = Open();
    struct Case {
        const char* name;
        RegistryValue expected;
    };
    const std::vector<Case> cases = {
        {"Quoted", RegistryValue::String("say \"hi\" C:\\dir")},
        {"Blob", RegistryValue::Binary({1, 2, 3, 4, 5, 6})},
        {"Expand", RegistryValue::String("%PATH%")},
        {"Multi", RegistryValue::Binary({0x61, 0, 0x62, 0, 0})},
        {"Spaced", RegistryValue::String("x")},
        {"Trailing", RegistryValue::String("y")},
        {"WinPath", RegistryValue::String("C:\\Temp\\")},
    };
    for (const Case& item : cases) {
        // A fresh value for each case, so that the result of the previous one cannot satisfy the
        // comparison.
        RegistryValue value;
        ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, item.name, value), platform::kErrorSuccess)
            << item.name;
        EXPECT_TRUE(value == item.expected) << item.name;
    }
    RegistryValue value;
    // A dword has at most eight hex digits and this one has ten. The value counts as absent
    // instead of being cut to a wrong number.
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "Typo", value), platform::kErrorFileNotFound);
    // The one damaged line is reported to the trace and, even with tracing off, once to the user.
    ASSERT_EQ(reports.TraceLines().size(), 1u);
    EXPECT_NE(reports.TraceLines()[0].find("line 13"), std::string::npos) << reports.TraceLines()[0];
    EXPECT_EQ(reports.ProblemLines().size(), 1u);
    // Reading the damaged value a second time must not bother the user again: the count of
    // problems stays at one.
    store->ReadValue(RegistryRoot::CurrentUser, kKey, "Typo", value);
    EXPECT_EQ(reports.ProblemLines().size(), 1u);
}

TEST_F(RegistryHandEditTest, AWriteChangesOnlyTheLinesOfWhatChanged) {
    WriteFile(CurrentUserFile(), kHandEdited);
    Reports reports;
    auto store = Open();
    // A new value goes after the last readable value of its section, here "WinPath", and so ahead
    // of the damaged "Typo" line.
    ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "Font Size", RegistryValue::String("11")),
              platform::kErrorSuccess);
    // Names match without regard to case: "quoted" replaces the data of "Quoted", and the spelling
    // in the file stays.
    ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "quoted", RegistryValue::String("new")),
              platform::kErrorSuccess);
    ASSERT_EQ(store->DeleteValue(RegistryRoot::CurrentUser, kKey, "Spaced"), platform::kErrorSuccess);
    // A new key becomes a section at the end of the file, set off by a blank line.
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\New"), platform::kErrorSuccess);
    // Compared byte for byte: the damaged line, the folded "Blob" and the remark behind "Trailing"
    // must survive as typed, and added lines must take the CR LF ends of the file.
    EXPECT_EQ(ReadFile(CurrentUserFile()),
              "REGEDIT4\r\n"
              "\r\n"
              "; Site settings, edited by hand\r\n"
              "[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\r\n"
              "\"Quoted\"=\"new\"\r\n"
              "\"Blob\"=hex:01,02,03,\\\r\n"
              "  04,05,06\r\n"
              "\"Expand\"=hex(2):25,50,41,54,48,25,00\r\n"
              "\"Multi\"=hex(7):61,00,62,00,00\r\n"
              "\"Trailing\"=\"y\" ; why this is set\r\n"
              "\"WinPath\"=\"C:\\Temp\\\"\r\n"
              "\"Font Size\"=\"11\"\r\n"
              "\"Typo\"=dword:1234567890\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Zorvanta\\Other]\r\n"
              "\"Keep\"=dword:00000001\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Zorvanta\\New]\r\n");

    // Deleting a key takes its section and the lines in it, nothing else.
    ASSERT_EQ(store->DeleteKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\Other"), platform::kErrorSuccess);
    const std::string after = ReadFile(CurrentUserFile());
    EXPECT_EQ(after.find("Other"), std::string::npos);
    EXPECT_EQ(after.find("Keep"), std::string::npos);
    EXPECT_NE(after.find("\"Typo\"=dword:1234567890\r\n"), std::string::npos);
    EXPECT_NE(after.find("; Site settings"), std::string::npos);
}

TEST_F(RegistryHandEditTest, AFileThatCannotBeReadIsNeverWritten) {
    const std::string keep = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\Machines]\n\"Mill1\"=\"important\"\n";
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const std::string target = folder_.Join("target");
    const std::vector<Case> cases = {
        // A link that leads in a circle: stat and open fail with ELOOP.
        {"link loop", [&] { ASSERT_EQ(symlink(CurrentUserFile().c_str(), CurrentUserFile().c_str()), 0); }},
        // A folder in its place: the open works, the read fails.
        {"folder",
         [&] {
             ASSERT_EQ(mkdir(CurrentUserFile().c_str(), 0700), 0);
             WriteFile(CurrentUserFile() + "/inside", keep);
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // Clears what the previous case left at the path, since symlink and mkdir both fail when
        // the name is taken.
        test_support::RemoveTree(CurrentUserFile());
        item.prepare();
        Reports reports;
        auto store = Open();
        EXPECT_NE(store->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\Recent"), platform::kErrorSuccess);
        EXPECT_NE(store->WriteValue(RegistryRoot::CurrentUser, "", "x", RegistryValue::String("y")),
                  platform::kErrorSuccess);
        struct stat info {};
        // lstat looks at the link itself; stat would follow the loop and fail.
        EXPECT_EQ(lstat(CurrentUserFile().c_str(), &info), 0);
        // A store that took the unreadable file for an empty one and put a new file in its place
        // would leave a regular file here.
        EXPECT_FALSE(S_ISREG(info.st_mode));  // still the link or the folder
        EXPECT_FALSE(reports.ProblemLines().empty());
    }
    test_support::RemoveTree(CurrentUserFile());
}

// A settings file grown to the user's file size limit: the report names the cause in words, so a
// limit is not taken for a full disk; the file stays as it was.
TEST_F(RegistryHandEditTest, AFailedWriteNamesItsCauseInWords) {
    auto store = Open();
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    const std::string before = ReadFile(CurrentUserFile());
    // Created after the key, so the single problem expected below can only come from the failed
    // write.
    Reports reports;
    {
        rlimit previous{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with EFBIG, which the store can report.
        const sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous;
        // Lowers the soft limit only; the hard limit stays, so the old value can be set again. The
        // 100 characters of the value alone exceed 16 bytes.
        lowered.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        const uint32_t result =
            store->WriteValue(RegistryRoot::CurrentUser, kKey, "Value", RegistryValue::String(std::string(100, 'v')));
        // The limit goes back before the signal handler does, and before any check, because output
        // the test framework writes to a file would fall under the limit too.
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(result, platform::kErrorFileTooLarge);
    }
    EXPECT_EQ(ReadFile(CurrentUserFile()), before);
    const std::vector<std::string> problems = reports.ProblemLines();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be written (error 223: File too large)"), std::string::npos) << problems[0];
}

TEST_F(RegistryHandEditTest, AWriterGivesUpOnALockThatIsNotReleased) {
    auto store = Open(std::chrono::milliseconds(50));
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    const std::string before = ReadFile(CurrentUserFile());
    // Opened without O_CREAT, so this relies on the CreateKey above having made the lock file. A
    // flock belongs to the open file, not to the process, so this separate open blocks the store
    // although both are in one process.
    const int holder = open((CurrentUserFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    Reports reports;
    EXPECT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "a", RegistryValue::String("1")),
              platform::kErrorLockViolation);
    EXPECT_EQ(ReadFile(CurrentUserFile()), before);
    EXPECT_FALSE(reports.ProblemLines().empty());
    // Closing the only descriptor drops the lock. The same store must then succeed, so a timed-out
    // attempt may leave nothing behind that blocks the next one.
    close(holder);
    EXPECT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "a", RegistryValue::String("1")),
              platform::kErrorSuccess);
}

TEST_F(RegistryHandEditTest, ReadersDoNotWaitForAWriterWaitingForTheLock) {
    // Much longer than the minute WaitForTrace allows, so the writer cannot give up while the test
    // is still looking.
    auto store = Open(std::chrono::minutes(5));
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "old", RegistryValue::String("1")),
              platform::kErrorSuccess);
    const int holder = open((CurrentUserFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    Reports reports;

    std::atomic<bool> writerDone{false};
    // Starts as a value other than success, so a writer that never stored its result cannot pass.
    std::atomic<uint32_t> writerResult{~0u};
    std::thread writer([&] {
        writerResult = store->WriteValue(RegistryRoot::CurrentUser, kKey, "new", RegistryValue::String("2"));
        writerDone = true;
    });
    // The read below proves something only once the writer is known to be waiting for the lock;
    // this line of the trace is the sign of it.
    ASSERT_TRUE(Reports::WaitForTrace("is being written by another process; waiting"));
    RegistryValue value;
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "old", value), platform::kErrorSuccess);
    // Still unset after the read, which shows that the read returned during the wait and not after
    // it.
    EXPECT_FALSE(writerDone.load());
    // Must come before the join, which would otherwise last until the writer's five minutes ran
    // out.
    flock(holder, LOCK_UN);
    close(holder);
    writer.join();
    EXPECT_EQ(writerResult.load(), platform::kErrorSuccess);
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, kKey, "new", value), platform::kErrorSuccess);
}

TEST_F(RegistryHandEditTest, AWriteThroughALinkUpdatesItsTargetAndKeepsTheMode) {
    const std::string shared = folder_.Join("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    const std::string target = shared + "/site.reg";
    WriteFile(target, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\n\"Site\"=\"yes\"\n");
    // Set by chmod because the mode given at creation is subject to the umask.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), CurrentUserFile().c_str()), 0);

    auto store = Open();
    ASSERT_EQ(store->WriteValue(RegistryRoot::CurrentUser, kKey, "Font Size", RegistryValue::String("9")),
              platform::kErrorSuccess);
    struct stat info {};
    // lstat again, to see whether the link is still a link. A new file renamed over its name would
    // show up as a regular one.
    ASSERT_EQ(lstat(CurrentUserFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The added line ends in a bare LF, as the rest of this file does, unlike in the CR LF sample.
    EXPECT_EQ(ReadFile(target),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\n\"Site\"=\"yes\"\n\"Font Size\"=\"9\"\n");
}

TEST_F(RegistryHandEditTest, TemporariesOfWritersThatDiedAreRemoved) {
    // A process that has ended leaves its number free: its temporary file is a leftover.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child still holds its process number and would look alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = platform::TemporaryFileStem(folder_.Join("HKCU.reg.tmp-"), child) + "7";
    // Without a process number the stem is that of the running test, so this file belongs to a
    // live writer.
    const std::string live = platform::TemporaryFileStem(folder_.Join("HKCU.reg.tmp-")) + "999999";
    // Starts like a temporary but does not follow the stem's pattern, so it must be left alone.
    const std::string foreign = folder_.Join("HKCU.reg.tmp-notours");
    for (const auto& path : {dead, live, foreign})
        WriteFile(path, "REGEDIT4\n");

    auto store = Open();
    ASSERT_EQ(store->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    EXPECT_NE(access(dead.c_str(), F_OK), 0);
    EXPECT_EQ(access(live.c_str(), F_OK), 0);  // this process is still writing it
    EXPECT_EQ(access(foreign.c_str(), F_OK), 0);
}

TEST_F(RegistryHandEditTest, ABatchIsAppliedWholeOrNotAtAll) {
    auto store = Open();
    platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
    // Queued ahead of the values, as a value for a key that does not exist makes the commit fail;
    // the second half of the test shows this.
    batch.CreateKey("Software\\Zorvanta\\DNC\\Workspace");
    for (int i = 0; i < 20; ++i) {
        batch.WriteValue("Software\\Zorvanta\\DNC\\Workspace", "Column" + std::to_string(i), RegistryValue::Dword(i));
    }
    ASSERT_EQ(batch.Commit(), platform::kErrorSuccess);
    // A successful commit empties the batch, so the same object can be filled again below without
    // repeating the first steps.
    EXPECT_TRUE(batch.IsEmpty());
    std::vector<platform::RegistryNamedValue> values;
    ASSERT_EQ(store->EnumerateValues(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Workspace", values),
              platform::kErrorSuccess);
    EXPECT_EQ(values.size(), 20u);

    const std::string before = ReadFile(CurrentUserFile());
    // The valid change comes first on purpose: if steps were applied one by one, Column0 would
    // hold 100 instead of 0 by the time the second failed, and the file would differ.
    batch.WriteValue("Software\\Zorvanta\\DNC\\Workspace", "Column0", RegistryValue::Dword(100));
    batch.WriteValue("Software\\Zorvanta\\Missing", "x", RegistryValue::Dword(1));  // no such key
    EXPECT_EQ(batch.Commit(), platform::kErrorFileNotFound);
    EXPECT_EQ(ReadFile(CurrentUserFile()), before);
}

}  // namespace
