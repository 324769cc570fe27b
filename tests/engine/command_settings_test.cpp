// The command's own behaviour around its settings: text export block, menus, start-up, file
// dialogs, excluded files, close time-outs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"
#include "celltree/node_menu.h"
#include "celltree/node_run_services.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/recording_file_dialogs.h"
#include "support/recording_run_services.h"
#include "support/running_flag.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

// The export writes to a C FILE, so its text goes through a temporary file, which the system
// removes on fclose, and comes back as a string that can be compared byte for byte. The call must
// return 1. With depth 1 the expected block is indented by two spaces and its fields by four.
std::string ExportText(const CProtocolHeaderNode& command, int depth) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(command.ExportProtocolInfo(file, depth), 1);
    // The stream stands at its end after the export, and C also demands a reposition between
    // writing and reading the same stream. Without this the loop would find nothing to read.
    std::rewind(file);
    std::string text;
    char buffer[512];
    size_t n;
    // Each pass appends only the n bytes it got, so the text may be longer than the buffer: 700
    // bytes would arrive as 512 and 188, and the next read of 0 ends the loop.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// A parent that keeps the log lines its children send up.
class LoggingParent : public CCellParentNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "LoggingParent"; }
    // The line stops here instead of going further up. The view is copied into a string of its
    // own, so a test can read it after the caller's buffer is gone; the second argument is
    // dropped.
    int LogMessage(std::string_view text, int) override {
        lines.emplace_back(text);
        return 0;
    }
    std::vector<std::string> lines;
};

// Gives each test a machine "Mill" with three commands: index 0 is "Receive", 1 is "Hidden" and 2
// is "Send". The menu tests depend on this order, because a task's menu number follows its place
// in the machine. The members below are all built before the constructor body runs, although they
// are written after it.
class CommandSettingsTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the other members and destroyed after them.
    test_support::ScopedProcessState processState_;

    CommandSettingsTest() {
        machine_.SetName("Mill");
        for (const char* name : {"Receive", "Hidden", "Send"}) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName(name);
            // The pointer must be taken before the move on the next line, which leaves the
            // unique_ptr empty.
            commands_.push_back(command.get());
            machine_.AddTail(std::move(command));
        }
    }

    test_support::ScopedRegistryDir registry_;
    FakeUserInterface ui_;
    // Refers to ui_, so it has to be declared after it; destruction in reverse order then ends
    // this scope while ui_ still exists.
    ScopedUserInterface scopedUi_{ui_};
    CMachineNode machine_;
    // Not owning: the nodes belong to machine_, and these pointers hold only as long as it keeps
    // them.
    std::vector<CProtocolHeaderNode*> commands_;
};

TEST_F(CommandSettingsTest, ConstructionDefaults) {
    CProtocolHeaderNode command;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(command.GUID.rfind("PRH{", 0), 0u);
    // Three letters of prefix, then 38 characters for the braced GUID: 36 of digits and hyphens
    // plus the two braces.
    EXPECT_EQ(command.GUID.size(), 3u + 38u);
    EXPECT_EQ(command.BackupNum, 1u);
    EXPECT_EQ(command.CommandIcon, 0u);
    EXPECT_EQ(command.GetCloseTimeout(0), 1000u);
    EXPECT_EQ(command.GetStatusTextId(), 0);
    EXPECT_TRUE(command.IsTask());
    EXPECT_TRUE(command.CanAcceptChild(CELLNODE_PROTOCOL));
    EXPECT_FALSE(command.CanAcceptChild(CELLNODE_FILE));
    EXPECT_EQ(command.GetLastProtocol(), nullptr);
}

// The text is looked up afresh while the command has no run state, and kept in it once there is one.
TEST_F(CommandSettingsTest, StatusTextFollowsItsIdBeforeAndAfterTheRunStateIsMade) {
    const int first = CProtocolHeaderNode::kStrRemovingExcluded;
    const int second = CProtocolHeaderNode::kStrChooseCaption;
    // These two checks guard the test itself: if a text were missing or both were alike, the
    // comparisons below could pass without proving anything.
    ASSERT_FALSE(LoadResourceString(first).empty());
    ASSERT_NE(LoadResourceString(first), LoadResourceString(second));
    CProtocolHeaderNode command;
    EXPECT_EQ(command.GetStatusText(), "");
    command.SetStatusTextId(first);
    EXPECT_EQ(command.GetStatusText(), LoadResourceString(first));
    command.SetStatusTextId(second);
    EXPECT_EQ(command.GetStatusText(), LoadResourceString(second));

    command.RingBuffer();  // makes the run state
    // The id was set before the run state existed, so making that state must carry the text over
    // and not start with an empty one.
    EXPECT_EQ(command.GetStatusText(), LoadResourceString(second));
    command.SetStatusTextId(first);
    EXPECT_EQ(command.GetStatusText(), LoadResourceString(first));
    // Id 0 stands for no text, and it must also clear the text already kept in the run state.
    command.SetStatusTextId(0);
    EXPECT_EQ(command.GetStatusText(), "");
}

// A new command and a loaded one show the same empty transfer display: emptied and marked changed.
TEST_F(CommandSettingsTest, TransferBytesStartEmptyAndMarkedChanged) {
    CProtocolHeaderNode command;
    CTransferRingBuffer& ring = command.RingBuffer();
    EXPECT_EQ(ring.GetCapacity(), CTransferRingBuffer::kCapacity);
    EXPECT_TRUE(ring.IsChanged());
    // Starts at 1 so that the 0 expected below can only come from Read, which has to set the count
    // even when it returns false.
    unsigned copied = 1;
    EXPECT_FALSE(ring.Read(nullptr, 10, &copied, nullptr));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(&command.RingBuffer(), &ring);  // made once
}

TEST_F(CommandSettingsTest, ExportBlockIsByteExact) {
    CProtocolHeaderNode& command = *commands_[2];
    command.SetInitialTransferFlags(1);
    command.StartupFlags = 1;
    command.StartupDirectory = "/nc";
    command.StartupFile = "part.nc";
    // The first text lists the wanted extensions, the second the excluded ones. The export keeps
    // the text as typed, "nc;.tap", while the parsed list gives each entry its dot: ".nc", ".tap".
    command.SetExtensionTexts("nc;.tap", "bak");
    command.BackupExtension = ".old";
    command.RemoteCommand = "SEND";
    // Expected in the export as 0x0010: the digits after the prefix are the decimal ones, padded
    // to four places.
    command.Flags1 = 10;
    command.Flags2 = 1;
    command.Flags3 = 0;
    EXPECT_EQ(command.m_DefaultExtensionList, (std::vector<std::string>{".nc", ".tap"}));
    // Spacing counts too, such as the missing blank in "StartupFile=". Fields not set above show
    // their defaults, as BackupNum 1 does; empty texts are still written as a pair of quotes, and
    // a chain without protocols still gets both its tags.
    const std::string expected =
        "  <ProtocolInfo>\n"
        "    InitialTransferFlags = \"1\"\n"
        "    StartupFlags = \"1\"\n"
        "    StartupDirectory = \"/nc\"\n"
        "    BackupDirectory = \"\"\n"
        "    StartupFile= \"part.nc\"\n"
        "    Extensions = \"[nc;.tap],[bak],[.old],\"\n"
        "    ErrorLogFileName = \"\"\n"
        "    RemoteCommand = \"SEND\"\n"
        "    Flags = \"0x0010 0x0001 0x0000\"\n"
        "    BackupNum = \"1\"\n"
        "    CommandIcon = \"0\"\n"
        "    <ProtocolChain>\n"
        "    </ProtocolChain>\n"
        "  </ProtocolInfo>\n";
    EXPECT_EQ(ExportText(command, 1), expected);
}

TEST_F(CommandSettingsTest, TaskMenuEntryCountsEveryTaskOfTheMachine) {
    // This flag takes "Hidden" out of the menu, but not out of the numbering: ids are 11000 plus
    // the place in the machine, so "Send" stays 11002 and does not move up to 11001.
    commands_[1]->Flags2 = 1;
    struct Case {
        int command;
        size_t items;
        uint32_t id;
        const char* why;
    } cases[] = {
        {0, 1, 11000, "first task"},
        {1, 0, 0, "invisible: no entry, the menu is still made"},
        {2, 1, 11002, "the invisible one keeps its number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CCellMenu menu;
        EXPECT_TRUE(commands_[c.command]->BuildTaskMenu(&menu, 0));
        // Has to stop the test on a mismatch, since entry 0 is read below.
        ASSERT_EQ(menu.GetItemCount(), c.items);
        if (c.items != 0) {
            EXPECT_EQ(menu.GetEntries()[0].commandId, c.id);
            EXPECT_EQ(menu.GetEntries()[0].text, commands_[c.command]->GetName());
        }
    }
    // Without a machine above it the command has no number to offer, so the call fails with a menu
    // and without one.
    CProtocolHeaderNode orphan;
    CCellMenu menu;
    EXPECT_FALSE(orphan.BuildTaskMenu(&menu, 0));
    EXPECT_FALSE(orphan.BuildTaskMenu(nullptr, 0));
}

TEST_F(CommandSettingsTest, ContextMenuLayout) {
    CCellMenu menu;
    ASSERT_TRUE(commands_[2]->BuildContextMenu(&menu));
    // Separators are written down as 0, so one comparison covers both the order of the commands
    // and their grouping. The first id is the task entry, 11002 for the command at index 2.
    std::vector<uint32_t> ids;
    for (const auto& entry : menu.GetEntries())
        ids.push_back(entry.kind == CellMenuEntry::Kind::Separator ? 0 : entry.commandId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{11002, 0, 57636, 0, 57635, 57634, 57637, 0, 32870, 32898, 0, 32887, 32956}));
    EXPECT_TRUE(menu.GetEntries().back().enabled);
    EXPECT_FALSE(commands_[2]->BuildContextMenu(nullptr));
}

// A command whose run is only counted.
class CountingCommand : public CProtocolHeaderNode {
public:
    // Replaces the real run, so the test sees only whether Startup decided to start, and how
    // often.
    void StartRun(CellFileList*) override { ++starts; }
    bool IsRunning() const override { return running; }
    int starts = 0;
    // Set by the test to choose what IsRunning answers.
    RunningFlag running{this, false};
};

// Walks through the conditions one at a time: start-up switched off, already running, free to
// start, cancelled. The return value is 1 only when a run was started.
TEST_F(CommandSettingsTest, StartupPostsTheNameAndStartsOnlyWhenAsked) {
    RecordingRunServices services;
    ScopedNodeRunServices scope(services);
    auto owned = std::make_unique<CountingCommand>();
    // Stays valid after the move below, because only the ownership passes to the machine; the
    // object itself stays where it is.
    CountingCommand& command = *owned;
    command.SetName("Auto");
    machine_.AddTail(std::move(owned));

    EXPECT_EQ(command.Startup(), 0);  // "Startup automatically" is off
    ASSERT_EQ(services.actions.size(), 1u);
    EXPECT_EQ(services.actions[0].type, kCancelActionShowText);
    // The machine's name comes first, then the command's, which is why the command must be in the
    // machine before Startup is called.
    EXPECT_EQ(services.actions[0].text, "Mill - Auto");
    command.StartupFlags = 1;
    command.running = true;
    EXPECT_EQ(command.Startup(), 0);  // already running: not started again
    command.running = false;
    EXPECT_EQ(command.Startup(), 1);
    EXPECT_EQ(command.starts, 1);
    // Puts the limit at the number of questions asked so far, so the next call finds itself
    // cancelled. It must return before posting: the three earlier calls left one action each, and
    // the count stays at 3.
    services.cancelAfter = services.questions;
    EXPECT_EQ(command.Startup(), 0);
    EXPECT_EQ(services.actions.size(), 3u);
    EXPECT_EQ(command.starts, 1);
}

TEST_F(CommandSettingsTest, SendDialogPutsTheLastChosenFirst) {
    RecordingFileDialogs factory;
    ScopedFileDialogFactory scope(factory);
    CProtocolHeaderNode& command = *commands_[2];
    command.StartupDirectory = "/nc";
    command.SetExtensionTexts("nc", "bak");
    // An entry from before, to show that a confirmed choice replaces the list and is not added to
    // it.
    command.AppendToSendList("stale");
    factory.chosen = {"/nc/A", "/nc/B", "/nc/C"};
    ASSERT_TRUE(command.ChooseSendFiles());
    // The whole choice is reversed, not just its last name moved: A, B, C becomes C, B, A.
    EXPECT_EQ(command.GetSendListCopy(), (std::vector<std::string>{"/nc/C", "/nc/B", "/nc/A"}));
    EXPECT_EQ(factory.seen.folder, "/nc");
    EXPECT_EQ(factory.seen.title, "Send to Mill");
    EXPECT_EQ(factory.seen.filter, (std::vector<std::string>{".nc"}));
    EXPECT_TRUE(factory.seen.allFiles);
    EXPECT_EQ(factory.seen.exclude, (std::vector<std::string>{".bak"}));
    EXPECT_TRUE(factory.seen.options.open);
    EXPECT_NE(factory.seen.options.flags & OFN_ALLOWMULTISELECT, 0u);

    factory.answer = IDCANCEL;
    // Cancelling must leave the list from the earlier choice as it was, hence the three names
    // below.
    EXPECT_FALSE(command.ChooseSendFiles());
    EXPECT_EQ(command.GetSendListCopy().size(), 3u);

    // A line break or a right-to-left mark in a name is shown in the caption, never obeyed.
    command.SetName("z\nOK\xE2\x80\x8F");
    // The dialog still answers with cancel; this call is made only for the caption it passes on.
    EXPECT_FALSE(command.ChooseSendFiles());
    EXPECT_EQ(factory.seen.title, "z\\x0AOK\\u200F to Mill");
}

// Unlike the send dialog, this one is not an open dialog, takes a single name and offers no entry
// for all files. With no excluded extensions set, the exclude list it gets is empty.
TEST_F(CommandSettingsTest, ReceiveDialogQueuesTheName) {
    RecordingFileDialogs factory;
    ScopedFileDialogFactory scope(factory);
    CProtocolHeaderNode& command = *commands_[0];
    command.SetExtensionTexts("nc", "");
    factory.chosen = {"/in/O1000.nc"};
    ASSERT_TRUE(command.ChooseReceiveNames());
    EXPECT_EQ(command.GetReceiveNamesCopy(), (std::vector<std::string>{"/in/O1000.nc"}));
    EXPECT_FALSE(factory.seen.options.open);
    EXPECT_EQ(factory.seen.options.flags & OFN_ALLOWMULTISELECT, 0u);
    EXPECT_FALSE(factory.seen.allFiles);
    EXPECT_TRUE(factory.seen.exclude.empty());
}

TEST(CommandExcludedFiles, RemovesMatchingNamesAndLogsEach) {
    test_support::ScopedRegistryDir registry;
    LoggingParent parent;
    auto owned = std::make_unique<CProtocolHeaderNode>();
    CProtocolHeaderNode& command = *owned;
    parent.AddTail(std::move(owned));
    // Each name tests one rule: "noext" has no extension to match, "d.TMP" must match in spite of
    // its case, and "e.tmp.nc" must stay because only the last extension counts.
    for (const char* name : {"a.nc", "b.bak", "noext", "d.TMP", "e.tmp.nc"})
        command.AppendToSendList(name);
    command.RemoveExcludedFiles();  // nothing excluded yet
    EXPECT_EQ(command.GetSendListCopy().size(), 5u);
    // One entry has its dot and the other has not; both must work.
    command.SetExtensionTexts("", "bak;.tmp");
    command.RemoveExcludedFiles();
    EXPECT_EQ(command.GetSendListCopy(), (std::vector<std::string>{"a.nc", "noext", "e.tmp.nc"}));
    // One line for each removed file, in list order, and none for the files that stay.
    EXPECT_EQ(parent.lines, (std::vector<std::string>{"Removing file b.bak due to exclude extensions.",
                                                      "Removing file d.TMP due to exclude extensions."}));
}

TEST(CommandCloseTimeouts, FollowTheObjectTypesOfTheChain) {
    test_support::ScopedRegistryDir registry;
    // Defaults: socket 1000, COM port 2000, database 15000, server 5000.
    struct Case {
        // Object types found in the chain; their order does not matter to the cases below.
        std::vector<uint32_t> types;
        std::array<uint32_t, 3> expected;
        const char* why;
    } cases[] = {
        {{}, {1000, 1000, 3000}, "socket only: third is twice, then plus first"},
        {{5}, {2000, 2000, 4000}, "COM port raises the first two"},
        {{8}, {1000, 1000, 16000}, "database raises the third"},
        {{93}, {1000, 1000, 6000}, "server raises the third"},
        {{1, 13, 229}, {2000, 2000, 7000}, "COM and server together"},
        {{247, 254}, {1000, 1000, 3000}, "gaps of the database list"},
        {{257, 219}, {2000, 2000, 17000}, "database plus COM"},
    };
    // The third value starts from the largest that applies: twice the socket time (2000), 15000
    // for a database or 5000 for a server. The first value is then added. COM alone gives 2000 +
    // 2000 = 4000, COM with a server 5000 + 2000 = 7000, and COM with a database 15000 + 2000 =
    // 17000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ComputeCloseTimeoutsFor(c.types), c.expected);
    }
}

TEST(CommandRunParameters, AreMovedInOrder) {
    CProtocolHeaderNode command;
    std::list<std::string> first{"a", "b"};
    command.SetRunParameters(&first);
    std::list<std::string> second{"c"};
    // Replaces "a" and "b" and does not add to them. The strings are taken out of the caller's
    // list, which is left empty.
    command.SetRunParameters(&second);
    // A null list changes nothing: "c" must still be there afterwards.
    command.SetRunParameters(nullptr);
    EXPECT_EQ(command.GetRunParametersCopy(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(second.empty());
}

}  // namespace

namespace {

// Hangs one command under a parent that records lines, so a test can compare what reached the file
// with what went up the tree. The directory is declared before the parent and so outlives the
// command and its log.
class CommandLogTest : public ::testing::Test {
protected:
    CommandLogTest() {
        auto owned = std::make_unique<CProtocolHeaderNode>();
        command_ = owned.get();
        parent_.AddTail(std::move(owned));
    }
    test_support::ScopedRegistryDir registry_;
    test_support::ScopedTempDir dir_;
    LoggingParent parent_;
    // Owned by parent_. The null is set before the constructor body runs, so it does not undo the
    // assignment there.
    CProtocolHeaderNode* command_ = nullptr;
};

TEST_F(CommandLogTest, LinesGoToTheErrorLogFileAndUpTheTree) {
    command_->LogMessage("before", 0);  // no file yet
    command_->ErrorLogFileName = "err.log";
    command_->StartupDirectory = dir_.Path();
    ASSERT_TRUE(command_->OpenErrorLogFile());
    command_->LogMessage("hello", 0);
    command_->CloseErrorLog();
    command_->LogMessage("after", 0);
    // Read only after CloseErrorLog, so everything written has reached the file, and in binary so
    // that the \r\n is compared as it stands.
    std::ifstream in(dir_.Join("err.log"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(text.size(), 8u);
    // Eight bytes: the blank, five letters, CR and LF. What the log puts before the message is
    // left unchecked.
    EXPECT_EQ(text.substr(text.size() - 8), " hello\r\n");
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
    // The parent gets every line, whether or not a file is open; only "hello" fell between opening
    // and closing.
    EXPECT_EQ(parent_.lines, (std::vector<std::string>{"before", "hello", "after"}));
}

// The error log's name is the document's: a file that is not a log of ours, or one another user
// made first, is left as it was; the run goes on and its log says which file was refused and why.
// A file begun by the log opens with the rule every log of ours starts with.
TEST_F(CommandLogTest, OnlyALogFileOfTheUsersOwnIsOpened) {
    // Must match the log's own first line exactly, since it serves both as the start of an
    // acceptable old file and as the expected start of a new one.
    const std::string rule(57, '=');
    const struct {
        const char* why;
        std::string content;
        bool foreign;
        std::string refusal;  // empty: opened
    } cases[] = {
        {"a log of ours", rule + "\r\nold\r\n", false, ""},
        {"a shell start-up file", "# shell rc\n", false, "it is not a log file of this program (it holds other text)"},
        {"another user's log", rule + "\r\n", true, "it belongs to another user"},
    };
    command_->StartupDirectory = dir_.Path();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreign && ::geteuid() != 0)
            continue;  // only root can make a file of another user
        // A fresh name for each case, so none meets a file left by the one before.
        const std::string name = "err" + std::to_string(++index) + ".log";
        const std::string path = dir_.Join(name);
        { std::ofstream(path, std::ios::binary) << c.content; }
        if (c.foreign) {
            // The test runs as root here, so any id other than 0 makes the file another user's.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        // The parent collects lines over all cases, so it is emptied before each comparison.
        parent_.lines.clear();
        command_->ErrorLogFileName = name;
        EXPECT_EQ(command_->OpenErrorLogFile(), c.refusal.empty());
        // Text that looks like a shell command must come out letter for letter, in the file and in
        // the parent's lines.
        command_->LogMessage("$(touch /tmp/x)", 0);
        command_->CloseErrorLog();
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.refusal.empty()) {
            // The old content must still open the file: new lines are added after it, not written
            // over it.
            EXPECT_EQ(text.rfind(c.content, 0), 0u);
            EXPECT_NE(text.find(" $(touch /tmp/x)\r\n"), std::string::npos);
            EXPECT_EQ(parent_.lines, std::vector<std::string>{"$(touch /tmp/x)"});
        } else {
            EXPECT_EQ(text, c.content) << "the file is left as it was";
            // The refusal goes up the tree as a line of its own, before the message. The message
            // still reaches the parent, as logging does not need the file.
            EXPECT_EQ(parent_.lines, (std::vector<std::string>{
                                         "Command error log: the file " + path + " is not written to: " + c.refusal,
                                         "$(touch /tmp/x)"}));
        }
    }
    // A file that does not exist yet is made under a log name only.
    for (const char* name : {".bash_aliases", "lathe"}) {
        SCOPED_TRACE(name);
        parent_.lines.clear();
        // ".bash_aliases" fails by its leading dot and its missing log ending, "lathe" by the
        // ending alone; both get the same message.
        command_->ErrorLogFileName = name;
        EXPECT_FALSE(command_->OpenErrorLogFile());
        EXPECT_NE(::access(dir_.Join(name).c_str(), F_OK), 0) << "no file is made";
        ASSERT_FALSE(parent_.lines.empty());
        EXPECT_EQ(parent_.lines[0], "Command error log: the file " + dir_.Join(name) +
                                        " is not written to: a new log file's name must end in .log or .txt, and "
                                        "no part of its path may begin with a dot");
    }
    command_->ErrorLogFileName = "new.log";
    ASSERT_TRUE(command_->OpenErrorLogFile());
    command_->LogMessage("first", 0);
    command_->CloseErrorLog();
    std::ifstream in(dir_.Join("new.log"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the start is compared, because the lines after the rule are not fixed here.
    EXPECT_EQ(text.rfind(rule + "\r\n", 0), 0u) << text;
}

TEST_F(CommandLogTest, ResultCodesAndStringsBecomeLines) {
    // Code 0 means no error and must log nothing, just like a string id that has no text.
    command_->LogLowLevelError(0);
    command_->LogStringResource(65000, 0);  // no such string
    EXPECT_TRUE(parent_.lines.empty());
    command_->LogCommStatus(2, "/nc/a.nc");
    command_->LogStringResource(346, 0);
    command_->LogLowLevelError(2);
    ASSERT_EQ(parent_.lines.size(), 3u);
    EXPECT_EQ(parent_.lines[0].rfind("Unable to open file", 0), 0u);
    // The path is eight characters long and must close the line.
    EXPECT_EQ(parent_.lines[0].substr(parent_.lines[0].size() - 8), "/nc/a.nc");
    // A string logged by its id keeps its %1 placeholder as it is; RemoveExcludedFiles logs the
    // same sentence with the name filled in.
    EXPECT_EQ(parent_.lines[1], "Removing file %1 due to exclude extensions.");
    EXPECT_EQ(parent_.lines[2].rfind("Low level error 2 (", 0), 0u);
}

TEST_F(CommandLogTest, TabIsTheCommandTab) {
    std::unique_ptr<CCellTabDialog> tab = command_->CreateTabDialog(nullptr);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetKind(), CellTabKind::ProtocolLink);
    // The tab must point to this very node and not to a copy, so the addresses are compared.
    EXPECT_EQ(tab->GetNode(), command_);
}

}  // namespace
