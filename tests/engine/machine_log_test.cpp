// The machine log: file path, header block, line form, the group node's lines and concurrent
// writers.

#include "engine/machine/machine_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "machine_test_helpers.h"

using machine_test::MachineTest;

namespace {

class MachineLogTest : public MachineTest {
protected:
    // The file's lines once the fixture machine's writer has written what it was given.
    std::vector<std::string> FileLines(const std::string& path) {
        EXPECT_TRUE(machine->FlushLog(30000));
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        std::vector<std::string> lines;
        const std::string text = content.str();
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
        return lines;
    }
    // How many of the machine's information tab lines hold text.
    int CountMessages(const std::string& text) {
        int count = 0;
        auto pos = machine->GetFirstMessagePosition();
        char buffer[512];
        while (machine->GetNextMessage(pos, buffer, sizeof buffer))
            count += std::string(buffer).find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    static size_t CountRules(const std::vector<std::string>& lines) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string(57, '=')));
    }
};

std::string ReadLogFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

TEST_F(MachineLogTest, NoFileWithoutErrLogFileButTheLineIsKept) {
    machine->LogMessage("hello", 0);
    EXPECT_FALSE(machine->IsLogHeaderWritten());
    EXPECT_EQ(machine->GetMessageCount(), 1);
}

TEST_F(MachineLogTest, RelativeNameLiesInTheProgramFolderWithOneHeader) {
    machine->ErrLogFile = "machine1.log";
    EXPECT_EQ(machine->GetLogFilePath(), programFolder.Join("machine1.log"));
    machine->LogMessage("first", 0);
    machine->LogMessage("second", 0);

    const auto lines = FileLines(programFolder.Join("machine1.log"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::string(57, '='));
    EXPECT_EQ(lines[1].rfind("Log for Mill 1. Started on ", 0), 0u) << lines[1];
    EXPECT_EQ(CountRules(lines), 2u);
    EXPECT_EQ(lines[lines.size() - 3], std::string(57, '='));
    EXPECT_NE(lines[lines.size() - 2].find(" first"), std::string::npos);
    // The stamp is the clock's, whose second may turn between the write and this line: the line is
    // compared with a fresh one in shape (letters as letters, digits as digits), not in value.
    const auto shape = [](std::string text) {
        for (char& c : text)
            c = std::isdigit(static_cast<unsigned char>(c))   ? '9'
                : std::isalpha(static_cast<unsigned char>(c)) ? 'a'
                                                              : c;
        return text;
    };
    EXPECT_EQ(shape(lines.back()), shape(FormatMachineLogLine("second").substr(0, lines.back().size())));
    EXPECT_EQ(lines.back().substr(lines.back().size() - 7), " second");
}

TEST_F(MachineLogTest, FullPathIsUsedAsItIs) {
    const std::string path = programFolder.Join("logs.txt");
    machine->ErrLogFile = path;
    EXPECT_EQ(machine->GetLogFilePath(), path);
    machine->LogMessage("x", 0);
    EXPECT_FALSE(FileLines(path).empty());
}

// A cut line says so: the reader knows the text goes on (in the command's error log file).
TEST_F(MachineLogTest, LongTextIsCutTo255CharactersAndMarked) {
    machine->ErrLogFile = "long.log";
    const std::string text(300, 'x');
    machine->LogMessage(text, 0);
    const auto lines = FileLines(programFolder.Join("long.log"));
    ASSERT_EQ(lines.back().size(), 255u);
    const std::string mark = "xx... truncated";
    EXPECT_EQ(lines.back().substr(255 - mark.size()), mark);
}

TEST_F(MachineLogTest, SecondWriterAppendsAfterItsOwnHeader) {
    machine->ErrLogFile = "runs.log";
    machine->LogMessage("run one", 0);
    ASSERT_TRUE(machine->FlushLog(10000));  // the first run's line is written before the second run starts
    {
        // Another program run: a new machine with the same file.
        CMachineNode later;
        later.SetName("Mill 1");
        later.ErrLogFile = "runs.log";
        later.LogMessage("run two", 0);
    }
    const auto lines = FileLines(programFolder.Join("runs.log"));
    EXPECT_EQ(CountRules(lines), 4u);
    EXPECT_NE(lines.back().find("run two"), std::string::npos);
}

TEST_F(MachineLogTest, CommandLinesClimbToTheMachine) {
    auto* command = AddCommand("Send");
    command->LogMessage("from the command", 0);
    char buffer[300];
    auto pos = machine->GetFirstMessagePosition();
    ASSERT_TRUE(machine->GetNextMessage(pos, buffer, sizeof(buffer)));
    EXPECT_NE(std::string(buffer).find(" from the command"), std::string::npos);
}

// Many threads logging at once: every line reaches the file whole, one header, the group node
// keeps the newest 80 lines and no line is torn.
TEST_F(MachineLogTest, ConcurrentLoggingKeepsLinesWhole) {
    machine->ErrLogFile = "busy.log";
    AddCommand("A");
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            CCellNodeBase* from =
                t % 2 == 0 ? static_cast<CCellNodeBase*>(machine) : machine->GetAt(machine->GetHeadPosition());
            for (int i = 0; i < kLinesEach; ++i)
                from->LogMessage("thread " + std::to_string(t) + " line " + std::to_string(i) + " end", 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const auto lines = FileLines(programFolder.Join("busy.log"));
    EXPECT_EQ(CountRules(lines), 2u);
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        const size_t at = line.find(" thread ");
        if (at == std::string::npos)
            continue;
        EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
        seen.insert(line.substr(at));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesEach));
    EXPECT_EQ(machine->GetMessageCount(), CCellGroupNode::kMaxMessages);
    EXPECT_EQ(document->GetQueuedHintCount(), static_cast<size_t>(kThreads * kLinesEach));
}

// The file is opened for each batch: a log moved away (rotated) between lines is created again
// for the next line, without a second header; it opens with the rule alone, so the next program
// run knows it for a log of ours.
TEST_F(MachineLogTest, RotatedFileIsCreatedAgainWithoutASecondHeader) {
    machine->ErrLogFile = "rotate.log";
    machine->LogMessage("before", 0);
    ASSERT_TRUE(machine->FlushLog(30000));
    const std::string path = programFolder.Join("rotate.log");
    ASSERT_EQ(std::rename(path.c_str(), programFolder.Join("rotate.log.1").c_str()), 0);
    machine->LogMessage("after", 0);
    const auto lines = FileLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(57, '='));
    EXPECT_NE(lines[1].find(" after"), std::string::npos);
    EXPECT_EQ(CountRules(FileLines(programFolder.Join("rotate.log.1"))), 2u);
}

// A full disk loses the lines, never the program: the failure is traced and told on the
// information tab once, however many lines follow. The file size limit, reached by the file
// already, stands in for a full disk.
TEST_F(MachineLogTest, FullDiskIsReportedOnceAndLinesGoOn) {
    const std::string path = programFolder.Join("full.log");
    constexpr rlim_t kLimit = 1 << 20;
    { std::ofstream(path, std::ios::binary) << std::string(57, '=') << "\r\n" << std::string(kLimit - 59, '.'); }
    machine->ErrLogFile = path;
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, previous.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int i = 0; i < 5; ++i) {
        machine->LogMessage("line " + std::to_string(i), 0);
        EXPECT_TRUE(machine->FlushLog(30000));
    }
    machine->LogMessage("last", 0);
    EXPECT_TRUE(machine->FlushLog(30000));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(CountMessages("Machine log: cannot write " + path), 1);
}

// The log path is the document's: a planted link is not followed, a FIFO or device not written
// (nor waited on), each told once on the information tab; the file a link points to is unchanged.
TEST_F(MachineLogTest, ALinkAFifoOrADeviceIsNotWritten) {
    const std::string keys = programFolder.Join("authorized_keys");
    { std::ofstream(keys, std::ios::binary) << "key\n"; }
    const std::string link = programFolder.Join("link.log");
    ASSERT_EQ(::symlink(keys.c_str(), link.c_str()), 0);
    const std::string fifo = programFolder.Join("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{link, "it is a symbolic link"},
                 {fifo, "it is not a regular file"},
                 {"/dev/null", "it is not a regular file"},
                 {"/proc/self/comm", "it is a file of the kernel's own (proc, sys or dev file system)"}};
    const std::string comm = ReadLogFile("/proc/self/comm");
    for (const auto& c : cases) {
        // A machine of its own each: a writer tells its first failure only.
        auto node = std::make_unique<CMachineNode>();
        CMachineNode& other = *node;
        other.SetName("Mill 2");
        other.ErrLogFile = c.path;
        document->GetRootNode()->AddTail(std::move(node));
        document->AttachNodes(&other);
        other.LogMessage("line", 0);
        ASSERT_TRUE(other.FlushLog(30000)) << c.path;
        other.LogMessage("reported", 0);
        int reports = 0;
        auto pos = other.GetFirstMessagePosition();
        char buffer[512];
        while (other.GetNextMessage(pos, buffer, sizeof buffer))
            reports += std::string(buffer).find("Machine log: the file " + c.path +
                                                " is not written to: " + c.reason) != std::string::npos
                           ? 1
                           : 0;
        EXPECT_EQ(reports, 1) << c.path;
    }
    EXPECT_EQ(ReadLogFile(keys), "key\n");
    EXPECT_EQ(ReadLogFile("/proc/self/comm"), comm) << "the process keeps its name";
}

// The log path is the document's: only a log of ours is appended to, the user's own file that is
// new, empty or begins with the header's rule. Any other file (a shell's start-up file, a file
// another user made first in a shared folder) is left as it was, and the information tab names it
// and says why.
TEST_F(MachineLogTest, OnlyALogFileOfTheUsersOwnIsAppendedTo) {
    const std::string rule(57, '=');
    const std::string ours = rule + "\r\nLog for Mill 1. Started on Mon Jan  5 06:00:00 2026\r\n" + rule + "\r\n";
    const std::string notOurs = "it is not a log file of this program (it holds other text)";
    const struct {
        const char* why;
        bool exists;
        std::string content;
        bool foreign;
        std::string refusal;  // empty: appended to
    } cases[] = {
        {"no file", false, "", false, ""},
        {"an empty file", true, "", false, ""},
        {"a log of ours", true, ours, false, ""},
        {"a shell start-up file", true, "# shell rc\nalias ll='ls -l'\n", false, notOurs},
        {"a file too short for the rule", true, "=====\r\n", false, notOurs},
        {"a start-up file whose first line is as long as the rule", true,
         "alias ll='ls -l' # one line exactly as long as the rule..\nls\n", false, notOurs},
        {"a rule too long", true, std::string(58, '=') + "\r\n", false, notOurs},
        {"a rule far too long", true, std::string(300, '=') + "\r\n", false, notOurs},
        {"another user's log", true, ours, true, "it belongs to another user"},
        {"another user's empty file", true, "", true, "it belongs to another user"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreign && ::geteuid() != 0)
            continue;  // only root can make a file of another user
        const std::string path = programFolder.Join("case" + std::to_string(++index) + ".log");
        if (c.exists) {
            std::ofstream(path, std::ios::binary) << c.content;
            if (c.foreign) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            }
        }
        // A machine of its own each: a writer tells its first failure only.
        auto node = std::make_unique<CMachineNode>();
        CMachineNode& other = *node;
        other.SetName("$(touch /tmp/x)");
        other.ErrLogFile = path;
        document->GetRootNode()->AddTail(std::move(node));
        document->AttachNodes(&other);
        other.LogMessage("line", 0);
        ASSERT_TRUE(other.FlushLog(30000));
        other.LogMessage("reported", 0);
        ASSERT_TRUE(other.FlushLog(30000));

        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        int reports = 0;
        auto pos = other.GetFirstMessagePosition();
        char buffer[512];
        while (other.GetNextMessage(pos, buffer, sizeof buffer))
            reports += std::string(buffer).find("Machine log: the file " + path + " is not written to: " + c.refusal) !=
                               std::string::npos
                           ? 1
                           : 0;
        if (c.refusal.empty()) {
            EXPECT_EQ(text.rfind(c.content + rule + "\r\nLog for $(touch /tmp/x). Started on ", 0), 0u) << text;
            EXPECT_NE(text.find(" reported\r\n"), std::string::npos) << text;
            EXPECT_EQ(reports, 0);
        } else {
            EXPECT_EQ(text, c.content) << "the file is left as it was";
            EXPECT_EQ(reports, 1);
        }
    }
}

// A log file the program makes anew has a log name: a document naming a shell's start-up file, a
// desktop's autostart entry or a file in a hidden folder gets no file made, and its information tab
// says why. A name with no folder lies in the program folder; an existing log of ours is appended
// to whatever its name.
TEST_F(MachineLogTest, ANewLogFileHasALogName) {
    test_support::ScopedTempDir home;
    for (const char* folder : {".config", ".config/autostart", ".ssh", ".bashrc.d"})
        ASSERT_EQ(::mkdir(home.Join(folder).c_str(), 0700), 0) << folder;
    const std::string rule(57, '=');
    { std::ofstream(home.Join("lathe-old"), std::ios::binary) << rule << "\r\nold\r\n"; }
    const struct {
        std::string name;  // as the document names it
        std::string path;  // where it lands
        bool written;
    } cases[] = {
        {home.Join(".bash_aliases"), home.Join(".bash_aliases"), false},
        {home.Join(".bash_profile"), home.Join(".bash_profile"), false},
        {home.Join(".config/autostart/x.desktop"), home.Join(".config/autostart/x.desktop"), false},
        {home.Join(".ssh/authorized_keys"), home.Join(".ssh/authorized_keys"), false},
        {home.Join(".bashrc.d/lathe.log"), home.Join(".bashrc.d/lathe.log"), false},
        {home.Join("lathe"), home.Join("lathe"), false},
        {".lathe.log", programFolder.Join(".lathe.log"), false},
        {home.Join("lathe1.log"), home.Join("lathe1.log"), true},
        {home.Join("LATHE1.TXT"), home.Join("LATHE1.TXT"), true},
        {"lathe2.log", programFolder.Join("lathe2.log"), true},
        {home.Join("lathe-old"), home.Join("lathe-old"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool existed = ::access(c.path.c_str(), F_OK) == 0;
        const std::string before = existed ? ReadLogFile(c.path) : std::string();
        // A machine of its own each: a writer tells its first failure only.
        auto node = std::make_unique<CMachineNode>();
        CMachineNode& other = *node;
        other.SetName("Lathe 8 $(id > ~/PWNED)");
        other.ErrLogFile = c.name;
        document->GetRootNode()->AddTail(std::move(node));
        document->AttachNodes(&other);
        other.LogMessage("line", 0);
        ASSERT_TRUE(other.FlushLog(30000));
        other.LogMessage("reported", 0);
        ASSERT_TRUE(other.FlushLog(30000));
        const std::string refusal = "Machine log: the file " + c.path +
                                    " is not written to: a new log file's name must end in .log or .txt, and no "
                                    "part of its path may begin with a dot";
        int reports = 0;
        auto pos = other.GetFirstMessagePosition();
        char buffer[512];
        while (other.GetNextMessage(pos, buffer, sizeof buffer))
            reports += std::string(buffer).find(refusal) != std::string::npos ? 1 : 0;
        if (c.written) {
            const std::string text = ReadLogFile(c.path);
            EXPECT_EQ(text.rfind(before + rule + "\r\nLog for Lathe 8 $(id > ~/PWNED). Started on ", 0), 0u) << text;
            EXPECT_NE(text.find(" reported\r\n"), std::string::npos) << text;
            EXPECT_EQ(reports, 0);
        } else {
            EXPECT_NE(::access(c.path.c_str(), F_OK), 0) << "no file is made";
            EXPECT_EQ(reports, 1);
        }
    }
}

// A name or text holding line breaks stays on its own line; a new file is the user's only.
TEST_F(MachineLogTest, LineBreaksInNamesAndTextsAreEscapedAndTheFileIsPrivate) {
    machine->SetName("Mill\nssh-ed25519 AAAA planted");
    machine->ErrLogFile = "escaped.log";
    machine->LogMessage("Send\r\nssh-ed25519 BBBB planted", 0);
    const auto lines = FileLines(programFolder.Join("escaped.log"));
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind("ssh-ed25519", 0), 0u) << "a line of the text's own: " << line;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Log for Mill\\010ssh-ed25519 AAAA planted. Started on ", 0), 0u) << lines[1];
    const std::string text = " Send\\013\\010ssh-ed25519 BBBB planted";
    ASSERT_GE(lines.back().size(), text.size());
    EXPECT_EQ(lines.back().substr(lines.back().size() - text.size()), text);
    struct stat st {};
    ASSERT_EQ(::stat(programFolder.Join("escaped.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two machines of one file (two writers) on two threads: every line arrives whole.
TEST_F(MachineLogTest, WritersOfOneFileNeverInterleave) {
    const std::string path = programFolder.Join("shared.log");
    machine->ErrLogFile = path;
    CMachineNode other;
    other.SetName("Mill 2");
    other.ErrLogFile = path;
    constexpr int kLines = 400;
    std::thread second([&] {
        for (int i = 0; i < kLines; ++i)
            other.WriteLogLine("second " + std::to_string(i) + " " + std::string(100, 'b') + " end");
    });
    for (int i = 0; i < kLines; ++i)
        machine->WriteLogLine("first " + std::to_string(i) + " " + std::string(100, 'a') + " end");
    second.join();
    ASSERT_TRUE(other.FlushLog(30000));
    const auto lines = FileLines(path);
    int first = 0;
    int second_ = 0;
    for (const std::string& line : lines) {
        if (line.rfind("first ", 0) == 0) {
            ++first;
            EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
        } else if (line.rfind("second ", 0) == 0) {
            ++second_;
            EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
        }
    }
    EXPECT_EQ(first, kLines);
    EXPECT_EQ(second_, kLines);
}
