/*
 * Checks the trace writer from outside: tests switch tracing on, write lines through its
 * functions, then read the file back from disk and compare. The fixture moves the registry and the
 * state folder into a temporary folder, so finding the file name, checking the file and appending
 * to it run against real files. Trace state such as the depth and the file name found outlives a
 * single test, so the fixture resets it before and after each one. The last tests need no fixture
 * and check the texts built for system errors, the computer and the program.
 */
#include "foundation/trace_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/registry_settings.h"
#include "platform/registry_store.h"
#include "platform/result_codes.h"
#include "platform/thread_id.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

constexpr const char kPathsKey[] = "SOFTWARE\\Zorvanta\\Paths";
constexpr const char kWowPathsKey[] = "SOFTWARE\\WOW6432Node\\Zorvanta\\Paths";
const std::string kRule(57, '=');

// Uses lstat, so a symbolic link counts as present even when its target does not exist.
bool IsOnDisk(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty vector, so tests compare the line count before
// indexing. The newline that ends the last line does not add an empty one.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Entry {
    uint32_t logId = 0;
    uint32_t threadId = 0;
    std::string markers;  // the "-> " run
    std::string text;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// True when text matches shape, where '9' stands for a digit and 'x' for a lower-case hex digit.
bool MatchesShape(const std::string& text, const std::string& shape) {
    // Equal sizes are what keep text[i] in range in the loop below.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // Any shape character other than '9' and 'x' must match literally, such as the colons and
        // "ID" in a line prefix.
        if (shape[i] == '9' ? !IsDigit(text[i]) : shape[i] == 'x' ? !IsLowerHex(text[i]) : text[i] != shape[i])
            return false;
    }
    return true;
}

// Splits "HH:MM:SS ID:xxxxxxxx TH:xxxxxxxx> " + markers + text.
Entry ParseEntry(const std::string& line) {
    static const std::string kShape = "99:99:99 ID:xxxxxxxx TH:xxxxxxxx> ";
    Entry e;
    const bool shaped = line.size() >= kShape.size() && MatchesShape(line.substr(0, kShape.size()), kShape);
    EXPECT_TRUE(shaped) << line;
    // EXPECT_TRUE does not leave the function, so this return keeps std::stoul from throwing on a
    // malformed line. The caller gets a zeroed entry.
    if (!shaped)
        return e;
    // The offsets follow from the shape: the time and its blank take 9 characters and "ID:" 3, so
    // the log id starts at 12. It ends at 20, " TH:" takes 4 more, and the thread id starts at 24.
    // Eight hex digits fit 32 bits.
    e.logId = static_cast<uint32_t>(std::stoul(line.substr(12, 8), nullptr, 16));
    e.threadId = static_cast<uint32_t>(std::stoul(line.substr(24, 8), nullptr, 16));
    size_t at = kShape.size();
    // At the end of the line compare sees an empty string and the loop stops. A message that
    // itself began with "-> " would be counted as nesting.
    while (line.compare(at, 3, "-> ") == 0)
        at += 3;
    e.markers = line.substr(kShape.size(), at - kShape.size());
    e.text = line.substr(at);
    return e;
}

// Tracing in a scratch folder: the state folder and the registry live in a temporary folder,
// HKLM "Paths" names the folder the trace file goes to.
class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the lookup is used: a file name once found is kept, so without the
        // reset a test could write to the folder of an earlier one.
        ResetTraceStateForTesting();
        traceFolder_ = temp_.Join("trace");
        ASSERT_EQ(::mkdir(traceFolder_.c_str(), 0700), 0);
        PointPathsAt(kPathsKey, traceFolder_ + "/");
    }
    // Runs before the members are destroyed, while the temporary folder and both redirections
    // still exist.
    void TearDown() override { ResetTraceStateForTesting(); }

    // A failed ASSERT here returns only from this helper, and the calling test goes on. Tests call
    // it again for a key that exists, which must also give 0 and replace the value.
    void PointPathsAt(const char* key, const std::string& folder) {
        auto store = platform::DefaultRegistryStore();
        ASSERT_EQ(store->CreateKey(RegistryRoot::LocalMachine, key), 0u);
        ASSERT_EQ(store->WriteValue(RegistryRoot::LocalMachine, key, "Paths", RegistryValue::String(folder)), 0u);
    }
    std::string TraceFile() const { return traceFolder_ + "/DNC_TRACE.TXT"; }
    // The message lines (after any header block).
    std::vector<Entry> Entries() const {
        std::vector<Entry> entries;
        for (const auto& line : ReadLines(TraceFile())) {
            // The time and a blank fill columns 0 to 8, so a message line has "ID:" at exactly
            // column 9. The header's "Log ID:" has it at column 4 and is skipped.
            if (line.rfind("ID:", 9) == 9)
                entries.push_back(ParseEntry(line));
        }
        return entries;
    }

    // Must stay the first member: the next two are initialized from it, and destruction in reverse
    // order undoes them before the folder goes.
    test_support::ScopedTempDir temp_;
    test_support::ScopedEnv state_{"XDG_STATE_HOME", temp_.Join("state")};
    test_support::ScopedRegistryDir registry_{temp_.Path()};
    std::string traceFolder_;
};

TEST_F(TraceLogTest, TracingOffTouchesNoFile) {
    EXPECT_FALSE(IsTraceEnabled());
    WriteTrace("nothing");
    WriteTraceText("nothing %s", "either");
    // Switching on and off without a line in between must not create the file either.
    VEXA_debug_settracemode(1);
    VEXA_debug_settracemode(0);
    WriteTraceUnsigned("still nothing %u", 5);
    EXPECT_FALSE(IsTraceEnabled());
    EXPECT_FALSE(IsOnDisk(TraceFile()));
    EXPECT_FALSE(IsOnDisk(temp_.Join("state"))) << "the default folder is not even created";
}

TEST_F(TraceLogTest, FirstLineOfARunHasTheHeaderBlock) {
    VEXA_debug_settracemode(1);
    WriteTrace("first");
    WriteTrace("second");
    const auto lines = ReadLines(TraceFile());
    // Six header lines (rule, log id, module, product, user, rule) and the two messages.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], kRule);
    // The first message is parsed before the header is checked because its log id is needed to
    // build the expected second line.
    const Entry first = ParseEntry(lines[6]);
    char logId[32];
    std::snprintf(logId, sizeof logId, "Log ID:%8.8x. Started on ", first.logId);
    EXPECT_EQ(lines[1].rfind(logId, 0), 0u) << lines[1];
    // asctime form: "Www Mmm dd hh:mm:ss yyyy".
    const std::string started = lines[1].substr(std::string(logId).size());
    // The date part takes 10 characters and " hh:mm:ss yyyy" takes 14, without the newline that
    // asctime itself appends.
    EXPECT_EQ(started.size(), 24u) << lines[1];
    // Only the last 14 characters are matched, since the first ten hold names and a day that may
    // be padded with a blank.
    EXPECT_TRUE(MatchesShape(started.substr(10), " 99:99:99 9999")) << lines[1];
    EXPECT_EQ(lines[2].rfind("Module: /", 0), 0u) << lines[2];
    EXPECT_FALSE(lines[3].empty()) << "product, build number and date";
    EXPECT_EQ(lines[4].rfind("User: ", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("#processors:"), std::string::npos);
    EXPECT_EQ(lines[5], kRule);
    EXPECT_EQ(first.text, "first");
    EXPECT_EQ(first.threadId, platform::CurrentThreadId());
    EXPECT_EQ(ParseEntry(lines[7]).text, "second");
    EXPECT_EQ(ParseEntry(lines[7]).logId, first.logId);
}

TEST_F(TraceLogTest, HeaderIsNeverWrittenTwiceInARun) {
    VEXA_debug_settracemode(1);
    WriteTrace("before");
    VEXA_debug_settracemode(0);
    VEXA_debug_settracemode(1);
    WriteTrace("after");
    int rules = 0;
    // One header block has a rule at its top and one at its bottom, so a count of 2 means one
    // block; a second block would make it 4.
    for (const auto& line : ReadLines(TraceFile()))
        rules += line == kRule;
    EXPECT_EQ(rules, 2);
    EXPECT_EQ(Entries().size(), 2u);
}

// Without the header block a new file still begins with the rule, as every log of ours does (or the
// next run would take it for another program's file); an existing log gets the line alone.
TEST_F(TraceLogTest, DisableLogStartSuppressesTheHeader) {
    // Called before tracing is switched on, which shows that switching on does not bring the
    // header back.
    VEXA_debug_disablelogstart();
    VEXA_debug_settracemode(1);
    WriteTrace("only line");
    auto lines = ReadLines(TraceFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kRule);
    EXPECT_EQ(ParseEntry(lines[1]).text, "only line");
    WriteTrace("next line");
    lines = ReadLines(TraceFile());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ParseEntry(lines[2]).text, "next line");
}

TEST_F(TraceLogTest, NestingFollowsCallAndDoneWords) {
    struct Step {
        const char* text;
        const char* markers;
        const char* why;
    };
    // The rows build on each other, so their order matters. An opening line is printed first and
    // then raises the depth; a closing line lowers it first. After "CASE 3" the depth is 2, "open
    // SUCCESS" drops it to 1 and prints one marker, and "CALL ... DONE" prints one marker and
    // raises it to 2 again.
    const Step steps[] = {
        {"CALL open", "", "an opening line is printed at the outer level"},
        {"plain", "-> ", "lines after it one level deeper"},
        {"CASE 3", "-> ", "CASE opens a level too"},
        {"inner", "-> -> ", "two levels"},
        {"open SUCCESS", "-> ", "a closing line is printed at the outer level again"},
        {"CALL ... DONE", "-> ", "CALL wins over DONE: it opens"},
        {"close FAILED", "-> ", "FAILED closes"},
        {"DONE", "", "back at depth 0"},
        {"DONE", "", "below 0: no markers"},
        {"DONE", "", "depth -2"},
        {"CALL", "", "depth -2 -> -1, still no markers"},
        {"CALL", "", "-1 -> 0"},
        {"CALL", "", "0 -> 1; the opening line itself is still at 0"},
        {"plain again", "-> ", "above 0 again"},
        {"call in lower case", "-> ", "the words are case-sensitive"},
    };
    VEXA_debug_settracemode(1);
    for (const auto& s : steps)
        WriteTrace(s.text);
    const auto entries = Entries();
    // Has to be an ASSERT, because the loop indexes steps with the positions of entries.
    ASSERT_EQ(entries.size(), std::size(steps));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(steps[i].why);
        EXPECT_EQ(entries[i].text, steps[i].text);
        EXPECT_EQ(entries[i].markers, steps[i].markers);
    }
}

TEST_F(TraceLogTest, SwitchingOnResetsTheDepth) {
    VEXA_debug_settracemode(1);
    // Two closing lines take the depth to -2. Switching on again, though tracing is already on,
    // sets it to 0, so "CALL" raises it to 1 and "inside" gets one marker. Without the reset the
    // depth would be -1 there and no marker would appear.
    WriteTrace("DONE");
    WriteTrace("DONE");
    VEXA_debug_settracemode(1);
    WriteTrace("CALL");
    WriteTrace("inside");
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].markers, "-> ");
}

TEST_F(TraceLogTest, BadModeIsTracedAndChangesNothing) {
    VEXA_debug_settracemode(2);
    EXPECT_FALSE(IsTraceEnabled());
    EXPECT_FALSE(IsOnDisk(TraceFile())) << "written only when tracing is on";
    VEXA_debug_settracemode(1);
    // The bad mode leaves tracing on, so this second complaint reaches the file. It is the only
    // entry, as the first one came while tracing was off.
    VEXA_debug_settracemode(2);
    EXPECT_TRUE(IsTraceEnabled());
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Bad parameter for VEXA_debug_settracemode: 2 ");
}

// Eight calls give six entries: the empty format and the null format write nothing, while a null
// string argument is printed as empty text.
TEST_F(TraceLogTest, FormattedWritersCutAt1023Characters) {
    VEXA_debug_settracemode(1);
    const std::string longText(1500, 'x');
    WriteTraceText("%s", longText.c_str());
    WriteTraceTextTextInt("%s|%s|%d", "a", nullptr, 7);
    WriteTraceIntText("%d:%s", -4, std::string("text"));
    WriteTraceTextInt("%s=%d", nullptr, 9);
    // The value is above 2147483647, so it would come out negative if it were formatted as a
    // signed 32-bit number.
    WriteTraceUnsigned("%u", 4000000000u);
    WriteTraceUnsigned("", 1);
    WriteTraceText(nullptr, "ignored");
    WriteTrace(static_cast<const char*>(nullptr));
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].text, std::string(1023, 'x'));
    EXPECT_EQ(entries[1].text, "a||7");
    EXPECT_EQ(entries[2].text, "-4:text");
    EXPECT_EQ(entries[3].text, "=9");
    EXPECT_EQ(entries[4].text, "4000000000");
    EXPECT_EQ(entries[5].text, "") << "a null text writes an empty message";
}

// The limit of 1023 characters belongs to the formatted writers; a plain message keeps its full
// length.
TEST_F(TraceLogTest, UnformattedLineIsNotCut) {
    VEXA_debug_settracemode(1);
    WriteTrace(std::string(1500, 'y'));
    EXPECT_EQ(Entries().at(0).text.size(), 1500u);
}

TEST_F(TraceLogTest, FileNameComesFromThePathsValue) {
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), TraceFile());
}

// SetUp has already filled the other key, so both hold a folder here and the result shows which
// one wins.
TEST_F(TraceLogTest, Wow6432NodeKeyIsTriedFirst) {
    const std::string other = temp_.Join("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    PointPathsAt(kWowPathsKey, other + "/");
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), other + "/DNC_TRACE.TXT");
}

TEST_F(TraceLogTest, FolderWithoutTrailingSeparatorGetsOne) {
    // Writes the same folder as SetUp but without the final slash; the resulting name must be the
    // same.
    PointPathsAt(kPathsKey, traceFolder_);
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), TraceFile());
}

TEST_F(TraceLogTest, MissingValueIsLookedUpAgainUntilFoundThenKept) {
    auto store = platform::DefaultRegistryStore();
    // Removes the value SetUp wrote, so the lookup finds nothing and falls back to the state
    // folder.
    ASSERT_EQ(store->DeleteKey(RegistryRoot::LocalMachine, kPathsKey), 0u);
    const std::string defaultName = temp_.Join("state") + "/zorvanta-dnc/DNC_TRACE.TXT";
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), defaultName);

    VEXA_debug_settracemode(1);
    WriteTrace("to the default file");
    EXPECT_TRUE(IsOnDisk(defaultName)) << "the state folder is created for it";

    // The default name was not kept, so the next line looks the value up again and goes to the
    // registry folder.
    PointPathsAt(kPathsKey, traceFolder_ + "/");
    WriteTrace("to the registry folder");
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), TraceFile());

    const std::string other = temp_.Join("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    // From here the name is fixed: changing the value has no effect until the state is reset. The
    // trace file therefore holds two entries, as the first line went to the default file.
    PointPathsAt(kPathsKey, other + "/");
    WriteTrace("still the first name found");
    EXPECT_EQ(std::string(VEXA_debug_gettracefilename()), TraceFile());
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "still the first name found");
}

TEST_F(TraceLogTest, UnopenableFileDropsTheLine) {
    PointPathsAt(kPathsKey, temp_.Join("missing-folder") + "/");
    VEXA_debug_settracemode(1);
    WriteTrace("dropped");
    // Unlike the default state folder, a folder named in the registry is not created. The line is
    // lost without switching tracing off.
    EXPECT_FALSE(IsOnDisk(temp_.Join("missing-folder")));
    EXPECT_TRUE(IsTraceEnabled());
}

// The trace folder may be shared: a planted link is not followed, a FIFO neither written nor
// waited on (with or without a reader), and a new file is the user's only.
TEST_F(TraceLogTest, APlantedLinkOrFifoGetsNoLine) {
    const std::string bashrc = temp_.Join("bashrc");
    { std::ofstream(bashrc) << "alias ls=ls\n"; }
    ASSERT_EQ(::symlink(bashrc.c_str(), TraceFile().c_str()), 0);
    VEXA_debug_settracemode(1);
    WriteTrace("through the link");
    // The link's target must still hold its single line, with neither a header nor a message
    // added.
    EXPECT_EQ(ReadLines(bashrc), std::vector<std::string>{"alias ls=ls"});

    ASSERT_EQ(::unlink(TraceFile().c_str()), 0);
    ASSERT_EQ(::mkfifo(TraceFile().c_str(), 0600), 0);
    // A blocking open of a FIFO for writing waits for a reader, so a writer that did this would
    // hang the test here.
    WriteTrace("into a FIFO nobody reads");
    // O_NONBLOCK lets the reader open the FIFO although nobody has it open for writing.
    const int reader = ::open(TraceFile().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteTrace("into a FIFO somebody reads");
    char buffer[64];
    // Read gives 0 when no writer holds the FIFO and -1 when one does but has sent nothing. Only a
    // positive count means that bytes arrived.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "a line went into the FIFO";
    ::close(reader);

    ASSERT_EQ(::unlink(TraceFile().c_str()), 0);
    WriteTrace("into a new file");
    struct stat st {};
    ASSERT_EQ(::stat(TraceFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Compares device and inode instead of names, so an open file is recognized after a rename too.
// Closed descriptors make fstat fail and are passed over; a path that does not exist gives false.
// Descriptors from 1024 up are not looked at.
bool IsOpenInThisProcess(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return false;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            return true;
    }
    return false;
}

// The trace file is checked when it is opened and kept open for the lines after; a file moved
// away is left behind (a new one begins with the rule), and a link put in its place gets nothing.
TEST_F(TraceLogTest, TheCheckedFileIsKeptOpenUntilItsNameLeadsElsewhere) {
    VEXA_debug_settracemode(1);
    WriteTrace("first");
    EXPECT_TRUE(IsOpenInThisProcess(TraceFile())) << "the checked file is kept for the next line";
    WriteTrace("second");

    const std::string moved = TraceFile() + ".1";
    // A rename leaves an open descriptor on the moved file, so the writer has to notice that the
    // name no longer leads there.
    ASSERT_EQ(::rename(TraceFile().c_str(), moved.c_str()), 0);
    WriteTrace("after the move");
    const auto lines = ReadLines(TraceFile());
    // The header was written earlier in this run, so the new file gets only the rule and the
    // message.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kRule);
    EXPECT_EQ(ParseEntry(lines[1]).text, "after the move");
    // The descriptor of the moved file must be closed, not just left unused.
    EXPECT_FALSE(IsOpenInThisProcess(moved));

    const std::string elsewhere = temp_.Join("elsewhere");
    { std::ofstream(elsewhere) << "kept\n"; }
    ASSERT_EQ(::unlink(TraceFile().c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), TraceFile().c_str()), 0);
    WriteTrace("through a link");
    EXPECT_EQ(ReadLines(elsewhere), std::vector<std::string>{"kept"});
}

TEST_F(TraceLogTest, LineBreaksInATextAreEscaped) {
    VEXA_debug_settracemode(1);
    VEXA_debug_disablelogstart();
    WriteTrace("Machine\nssh-ed25519 AAAA planted\r");
    const auto lines = ReadLines(TraceFile());
    ASSERT_EQ(lines.size(), 2u);
    // Each control character becomes a backslash and its three-digit decimal code: newline is 10
    // and carriage return 13. The message stays on one line, so it cannot pass for a line of its
    // own.
    EXPECT_EQ(ParseEntry(lines[1]).text, "Machine\\010ssh-ed25519 AAAA planted\\013");
}

// The trace folder may be one the administrator shares: only the user's own file that is new,
// empty or begins as every log of ours does takes the user's lines. A file another user made first
// (to read the user's trace, or to add lines of their own) is left as it was, and so is a file of
// other text.
TEST_F(TraceLogTest, OnlyATraceFileOfTheUsersOwnIsAppendedTo) {
    // Imitates the start of a log from an earlier run: the rule, the log id line and the closing
    // rule.
    const std::string ours = kRule + "\nLog ID:00000001. Started on Mon Jan  5 06:00:00 2026\n" + kRule + "\n";
    const struct {
        const char* why;
        std::string content;
        // The file is handed to another user before the trace writer sees it.
        bool foreign;
        // Whether the line is expected in the file; otherwise the content must stay the same byte
        // for byte.
        bool appended;
    } cases[] = {
        {"an empty file", "", false, true},
        {"a trace of ours", ours, false, true},
        {"a file of other text", "alias ls='ls -l'\n", false, false},
        {"another user's empty file", "", true, false},
        {"another user's trace", ours, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreign && ::geteuid() != 0)
            continue;  // only root can make a file of another user
        // Makes each case a new run, so the file is opened and checked again and the header block
        // is due again.
        ResetTraceStateForTesting();
        ::unlink(TraceFile().c_str());
        { std::ofstream(TraceFile(), std::ios::binary) << c.content; }
        if (c.foreign) {
            ASSERT_EQ(::chown(TraceFile().c_str(), 65534, 65534), 0);
        }
        VEXA_debug_settracemode(1);
        WriteTrace("the user's secret");
        std::ifstream in(TraceFile(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.appended) {
            // The old content stays in front and a new header block follows it. For the empty file
            // this means the header starts at the first byte.
            EXPECT_EQ(text.rfind(c.content + kRule + "\nLog ID:", 0), 0u) << text;
            EXPECT_NE(text.find("the user's secret\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, c.content) << "the file is left as it was";
        }
    }
}

TEST_F(TraceLogTest, RegistryDamageIsTracedWithoutDeadlock) {
    VEXA_debug_settracemode(1);
    // Writing a line first gets the file name found and kept, so the damage reported later goes to
    // this same file.
    WriteTrace("name found");
    std::ofstream(registry_.CurrentUserFile()) << "REGEDIT4\n\n[Software\\Zorvanta\\DNC]\nthis is no value\n";
    // Reading a setting makes the store parse the damaged file, and the damage is traced during
    // that read. A lock taken twice would show as a hanging test.
    EXPECT_EQ(GetFontSizeSetting(), 0);
    const auto entries = Entries();
    ASSERT_GE(entries.size(), 2u);
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_NE(entries[i].text.find("HKCU.reg"), std::string::npos) << entries[i].text;
    }
}

TEST_F(TraceLogTest, DamagedMachineRegistryDuringTheNameLookupDoesNotDeadlock) {
    // Appends instead of replacing, so the Paths value written by SetUp can still be read.
    std::ofstream(registry_.LocalMachineFile(), std::ios::app) << "this is no value\n";
    VEXA_debug_settracemode(1);
    WriteTrace("after the damage");
    // The damage report, written while the store reads, goes to the default file; the line itself
    // to the folder the (still readable) value names.
    const auto lines = ReadLines(temp_.Join("state") + "/zorvanta-dnc/DNC_TRACE.TXT");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("HKLM.reg"), std::string::npos) << lines.back();
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].text, "after the damage");
}

// Out of descriptors, the text says how many the program may hold and where that is set.
TEST(SystemErrorText, TooManyOpenFilesNamesTheLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The soft limit may not exceed the hard one, so a hard limit below 777 is used instead.
    lowered.rlim_cur = std::min<rlim_t>(777, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Built while the lowered limit is in force, since the text quotes the current one. The old
    // limit is put back before the checks.
    const std::string text = FormatSystemError(platform::kErrorTooManyOpenFiles);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(text.rfind(platform::ResultCodeText(platform::kErrorTooManyOpenFiles), 0), 0u) << text;
    EXPECT_NE(text.find(" " + std::to_string(lowered.rlim_cur) + " open files"), std::string::npos) << text;
    EXPECT_NE(text.find("ulimit -n"), std::string::npos) << text;
}

TEST(SystemErrorText, GivesTheTableTextWithoutTrailingBlanks) {
    EXPECT_EQ(FormatSystemError(0), "no error");
    EXPECT_EQ(FormatSystemError(0xDEADBEEF), "no error") << "a code without a text keeps \"no error\"";
    const std::string notFound = FormatSystemError(2);
    ASSERT_FALSE(notFound.empty());
    EXPECT_NE(notFound, "no error");
    // Characters up to 32 are blanks and control characters. The cast keeps bytes above 127 from
    // counting as negative where char is signed.
    EXPECT_GT(static_cast<unsigned char>(notFound.back()), 32);
    EXPECT_EQ(notFound, std::string(platform::ResultCodeText(2)).substr(0, notFound.size()));

    // The text is cut to the buffer, then trailing blanks go: a cut just after the first blank
    // leaves the first word.
    const size_t blank = notFound.find(' ');
    ASSERT_NE(blank, std::string::npos);
    // Room for the text up to and including the first blank, plus the terminator. With the blank
    // at index 2 the buffer has 4 bytes: two letters and the blank are copied, and the blank is
    // then trimmed.
    std::vector<char> small(blank + 2);
    FormatSystemError(2, small.data(), small.size());
    EXPECT_EQ(std::string(small.data()), notFound.substr(0, blank));
    FormatSystemError(0, nullptr, 10);  // nothing happens
}

TEST(UserComputerInfo, DescribesUserComputerAndMemory) {
    const std::string text = FormatUserComputerInfo();
    EXPECT_EQ(text.rfind("User: ", 0), 0u) << text;
    EXPECT_NE(text.find(",  Computer: "), std::string::npos) << text;
    EXPECT_NE(text.find("  [x64 (AMD or Intel) #processors:"), std::string::npos) << text;
    EXPECT_NE(text.find(" RAM:"), std::string::npos) << text;
    EXPECT_NE(text.find("GB (used:"), std::string::npos) << text;
    EXPECT_NE(text.find("%) paged:"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "GB]\n") << text;
    char buffer[16];
    // Sixteen bytes hold 15 characters and the terminator; the result counts the characters
    // stored, not the full length.
    EXPECT_EQ(FormatUserComputerInfo(buffer, sizeof buffer), 15u);
    EXPECT_EQ(std::string(buffer), text.substr(0, 15));
}

TEST(ModuleVersionInfo, NamesTheProgramAndItsBuild) {
    const std::string text = FormatModuleVersionInfo();
    EXPECT_EQ(text.rfind("Module: /", 0), 0u) << text;
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The rest after the first newline is the build line, which must end with a closing
    // parenthesis and a newline.
    const std::string build = text.substr(firstEnd + 1);
    EXPECT_EQ(build.rfind("Zorvanta DNC ", 0), 0u) << text;
    EXPECT_EQ(build.substr(build.size() - 2), ")\n") << text;
}

}  // namespace
