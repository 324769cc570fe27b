// The plug-in guide's walk-through, as a newcomer follows it: the guide's own example plug-in (built
// from the guide's text, tests/fixtures/guide_example) is loaded from a Protocols folder, the bundled
// sample document is opened, the guide's request queues O1000.NC for "Send program" of "Lathe 1",
// and the file arrives in the drop folder with the log lines and the reply the guide shows; the
// guide's receive brings a file of the drop folder into the command's folder, nothing beside it. The
// guide's relay (include/vexa/examples/kestrun_relay.cpp), loaded and called as the workstation loads
// and calls a hosted protocol, starts a Kestrun of its own serving drop_folder.so, and a file written
// to it arrives in the drop folder through that host.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_instance.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/call_after.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "platform/result_codes.h"
#include "plugin_fixture.h"
#include "shell/xml_reply_writer.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/test_process/private_program.h"

namespace {

std::string GuideFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The indented lines of the guide that follow the first line holding `after`, up to a blank line.
std::vector<std::string> GuideLinesAfter(const std::string& after) {
    std::istringstream guide(GuideFileText(VEXA_PLUGIN_GUIDE));
    std::vector<std::string> lines;
    bool found = false;
    for (std::string line; std::getline(guide, line);) {
        if (!found) {
            found = line.find(after) != std::string::npos;
            continue;
        }
        if (line.empty() && lines.empty())
            continue;
        if (line.rfind("    ", 0) != 0)
            break;
        lines.push_back(line.substr(4));
    }
    return lines;
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

template <class Node>
Node* ChildNamed(CCellNodeBase* parent, const std::string& name) {
    for (NodePosition pos = parent->GetHeadPosition(); pos;) {
        CCellNodeBase* child = parent->GetNext(pos);
        if (auto* node = dynamic_cast<Node*>(child); node != nullptr && child->GetName() == name)
            return node;
        if (Node* below = ChildNamed<Node>(child, name))
            return below;
    }
    return nullptr;
}

// The guide's walk-through set up as a newcomer has it: the guide's plug-in in a Protocols folder, the
// sample document open, the drop folder and the commands' folder of this test's own.
class GuideWalk : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterEngineNodeClasses();
        theGlobal.InitPaths(protocols.Root() + "/Vexa");
        protocols.Add("drop_folder.so");
        ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
        std::filesystem::create_directories(programs);
        engine.emplace();
        doc.emplace();
        ASSERT_TRUE(doc->OnOpenDocument(VEXA_SAMPLE_DOCUMENT)) << doc->GetLastLoadError();
        lathe = ChildNamed<CMachineNode>(doc->GetRootNode(), "Lathe 1");
        ASSERT_NE(lathe, nullptr);
        lathe->Delay = 0;
    }

    void TearDown() override {
        doc.reset();
        engine.reset();
        theProtocolLibrary.Clear();
        ResetProcessState();
    }

    CProtocolHeaderNode* Command(const std::string& name) {
        auto* command = ChildNamed<CProtocolHeaderNode>(lathe, name);
        if (command != nullptr) {
            // The sample's commands work in a folder (scripts/run-sample points them at samples/nc).
            EXPECT_FALSE(command->StartupDirectory.empty());
            command->StartupDirectory = programs;
        }
        return command;
    }

    // The guide's request line after `after` must be `expected`; the request is made and its reply
    // returned.
    std::string Request(const std::string& after, const std::string& expected, const std::string& commandName,
                        const std::string& file) {
        const std::vector<std::string> request = GuideLinesAfter(after);
        EXPECT_EQ(request, std::vector<std::string>{expected});
        pugi::xml_document xml;
        {
            CXmlReplyWriter writer(xml.append_child("DNCResponse"));
            doc->BuildAddFileByNameResponse("Lathe 1", commandName, file, writer);
        }
        std::ostringstream reply;
        xml.save(reply, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return reply.str();
    }

    // The user-interface thread's part (the queue's hints and the timer's actions) until the request
    // has run and `file` is there.
    bool RunUntilDone(CProtocolHeaderNode* command, const std::string& file) {
        return test_support::PollUntil(
            [&] {
                doc->ProcessQueuedHints();
                DrainCallAfters();
                return lathe->GetQueuedCommandCount() == 0 && std::filesystem::exists(file) &&
                       command->WaitForIdle(nullptr, 0) == 0;
            },
            std::chrono::seconds(30));
    }

    std::vector<std::string> MachineLog() {
        std::vector<std::string> log;
        lathe->LockMessages();
        auto pos = lathe->GetFirstMessagePosition();
        char buffer[4096];
        while (lathe->GetNextMessage(pos, buffer, sizeof buffer))
            log.emplace_back(buffer);
        lathe->UnlockMessages();
        std::reverse(log.begin(), log.end());
        return log;
    }

    // Every line the guide shows after `after` is in `log`, in that order, with this test's folder
    // for the checkout's.
    void ExpectLinesInOrder(const std::vector<std::string>& log, const std::string& after) {
        const std::vector<std::string> shown = GuideLinesAfter(after);
        ASSERT_GE(shown.size(), 3u);
        auto at = log.begin();
        for (const std::string& line : shown) {
            const std::string wanted = ReplacedAll(line, "<checkout>/samples/nc", programs);
            at = std::find_if(at, log.end(), [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
            EXPECT_NE(at, log.end()) << "not logged (in this order): " << wanted;
            if (at == log.end())
                break;
        }
    }

    engine_test::ProtocolsFolder protocols;
    test_support::ScopedTempDir work;
    const std::string programs = work.Join("nc");
    const std::string drop = work.Join("drop");
    test_support::ScopedEnv dropFolder{"VEXA_DROP_FOLDER", drop};
    std::optional<ScopedEngineServices> engine;
    std::optional<CCellDoc> doc;
    CMachineNode* lathe = nullptr;
};

std::vector<std::string> LinesOfFile(const std::string& path) {
    std::istringstream in(GuideFileText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(GuideWalk, TheGuidesPluginSendsTheSamplesProgramAsTheGuideSays) {
    std::filesystem::copy_file(std::string(VEXA_SAMPLE_PROGRAMS) + "/O1000.NC", programs + "/O1000.NC");
    CProtocolHeaderNode* command = Command("Send program");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetInitialTransferFlags(), kTransferSend);
    const std::string errorLog = work.Join("send-errors.log");
    command->ErrorLogFileName = errorLog;

    const std::string reply =
        Request("Then ask for the send from another terminal:",
                "build/release/tools/vexa-request addFileByName \"Lathe 1\" \"Send program\" O1000.NC", "Send program",
                "O1000.NC");
    EXPECT_EQ(GuideLinesAfter("request, and the exit status is 0:"), std::vector<std::string>{reply});

    const std::string sent = drop + "/O1000.NC";
    ASSERT_TRUE(RunUntilDone(command, sent));
    EXPECT_EQ(GuideFileText(sent), GuideFileText(programs + "/O1000.NC"));
    ExpectLinesInOrder(MachineLog(), "machine's log) shows, among its lines, in this order:");
    // The command's error log file holds the run's lines from its start to the chain's close: not
    // the search before it, nor the close after it.
    const std::vector<std::string> errorLines = LinesOfFile(errorLog);
    ExpectLinesInOrder(errorLines, "the command's Error Log File holds, in this order:");
    for (const char* outside : {"Multi-Search of", "The protocol chain has been closed"})
        EXPECT_TRUE(std::none_of(errorLines.begin(), errorLines.end(), [&](const std::string& line) {
            return line.find(outside) != std::string::npos;
        })) << outside;
}

TEST_F(GuideWalk, TheGuidesPluginReceivesAFileAsTheGuideSays) {
    std::filesystem::create_directories(drop);
    std::filesystem::copy_file(std::string(VEXA_SAMPLE_PROGRAMS) + "/O1000.NC", drop + "/O2000.NC");
    CProtocolHeaderNode* command = Command("Receive program");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetInitialTransferFlags(), kTransferReceive);

    Request("there as `O2000.NC` and ask for it:",
            "build/release/tools/vexa-request addFileByName \"Lathe 1\" \"Receive program\" O2000.NC",
            "Receive program", "O2000.NC");
    ASSERT_TRUE(RunUntilDone(command, programs + "/O2000.NC"));
    EXPECT_EQ(GuideFileText(programs + "/O2000.NC"), GuideFileText(drop + "/O2000.NC"));
    ExpectLinesInOrder(MachineLog(), "The command's log shows, among its lines, in this order:");

    // A program of a shop's size, bytes of every value, asked for the same way.
    std::string program(1 << 20, '\0');
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>((i * 7919) >> 3);
    std::ofstream(drop + "/O3000.NC", std::ios::binary) << program;
    Request("there as `O2000.NC` and ask for it:",
            "build/release/tools/vexa-request addFileByName \"Lathe 1\" \"Receive program\" O2000.NC",
            "Receive program", "O3000.NC");
    ASSERT_TRUE(RunUntilDone(command, programs + "/O3000.NC"));
    EXPECT_EQ(GuideFileText(programs + "/O3000.NC"), program);
    // Nothing beside them: no ".incomplete" of a file begun twice.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(programs))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"O2000.NC", "O3000.NC"}));
}

namespace {

class RelayChainOwner : public IProtocolChainOwner {
public:
    int GetErrorPipeWriteHandle() const override { return errorHandle; }
    std::string GetIdentityText() const override { return "PRH{12345678-ABCD-EF01-2345-6789ABCDEF01}"; }
    CProtocolInstance* FindHostedInstance() override { return hosted; }
    int BuildChainRecords(CProtocolInstance*, CProtocolInstance*, ProtocolChainRecord*, int) override { return 0; }
    int GetChainInstances(CProtocolInstance** out, int capacity) override {
        if (capacity < 1 || hosted == nullptr)
            return 0;
        out[0] = hosted;
        return 1;
    }
    int errorHandle = -1;
    CProtocolInstance* hosted = nullptr;
};

}  // namespace

TEST(PluginGuideRelay, AFileWrittenToTheRelayArrivesThroughItsOwnKestrun) {
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    ScopedUserInterface scopedUi{ui};
    test_support::ScopedTempDir temp;
    const std::string drop = temp.Join("drop");
    const std::string kestrun = test_support::PrivateKestrunPath();
    ASSERT_FALSE(kestrun.empty());
    test_support::ScopedEnv relayHost("VEXA_RELAY_KESTRUN", kestrun);
    test_support::ScopedEnv relayPlugin("VEXA_RELAY_PLUGIN", engine_test::PluginPath("drop_folder.so"));
    test_support::ScopedEnv dropFolder("VEXA_DROP_FOLDER", drop);

    engine_test::ProtocolsFolder folder;
    folder.Add("kestrun_relay.so");
    CProtocolLibrary library;
    ASSERT_TRUE(library.LoadProtocolsFrom(folder.Path()));
    CProtocolInfo wanted;
    wanted.Signature[0] = 0x5E01;
    wanted.Signature[3] = 0x52;
    wanted.LayerFlags = PROTLAYER_FIRST | PROTLAYER_LAST;
    CProtocolFunctionPointers* relay = library.FindProtocol(wanted);
    ASSERT_NE(relay, nullptr);

    int errorPipe[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, errorPipe), 0);
    RelayChainOwner owner;
    owner.errorHandle = errorPipe[1];
    CProtocolInfo node;
    node.DllName = folder.Slash() + "kestrun_relay.so";
    CProtocolInstance instance;
    ASSERT_TRUE(instance.Bind(&node, relay));
    ASSERT_EQ(instance.Initialize(&owner), 0);
    ASSERT_TRUE(instance.IsOutOfProcess());
    owner.hosted = &instance;

    const std::string program = GuideFileText(std::string(VEXA_SAMPLE_PROGRAMS) + "/O1000.NC");
    ASSERT_FALSE(program.empty());
    // The hand-over at open starts the host; every call after it is relayed. No assertion returns
    // from here on: the finalize at the end collects the host whatever happened.
    EXPECT_EQ(instance.Open(), 0);
    ProtocolMessage message;
    const auto write = [&](int code, const std::string& data) {
        InitMessage(&message, code);
        std::memcpy(message.Data, data.data(), data.size());
        message.DataLength = static_cast<uint32_t>(data.size());
        return instance.Write(&message);
    };
    EXPECT_EQ(write(PROTMSG_WRITESTART, ""), 0);
    EXPECT_EQ(write(PROTMSG_WRITEFILESTART, std::string(VEXA_SAMPLE_PROGRAMS) + "/O1000.NC"), 0);
    for (size_t at = 0; at < program.size(); at += 100)
        EXPECT_EQ(write(PROTMSG_WRITE, program.substr(at, 100)), 0);
    EXPECT_EQ(write(PROTMSG_WRITEFILEDONE, ""), 0);
    EXPECT_EQ(write(PROTMSG_WRITEDONE, ""), 0);

    // The file is there, written by a drop_folder.so this process never loaded.
    EXPECT_EQ(GuideFileText(drop + "/O1000.NC"), program);
    EXPECT_EQ(::dlopen(engine_test::PluginPath("drop_folder.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // Discard mode: the close ends the host and finalizes the relay, which collects it.
    EXPECT_EQ(instance.Close(), 0);
    EXPECT_EQ(instance.GetHandle(), nullptr);
    instance.Finalize();
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
}

// The guide's table of results to return says what the log will say: each row's text is the text
// the workstation logs for that code.
TEST(PluginGuideResults, EachResultOfTheTableIsLoggedWithTheTextTheGuideShows) {
    std::istringstream guide(GuideFileText(VEXA_PLUGIN_GUIDE));
    bool inTable = false;
    int rows = 0;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("| What happened | Return | The log says |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0)
            continue;
        if (line.rfind("| ", 0) != 0)
            break;
        // "| what | code | "text" |"
        std::vector<std::string> cells;
        for (size_t at = 1; at < line.size();) {
            const size_t next = line.find(" |", at);
            if (next == std::string::npos)
                break;
            cells.push_back(line.substr(at + 1, next - at - 1));
            at = next + 2;
        }
        ASSERT_EQ(cells.size(), 3u) << line;
        if (cells[1].find_first_not_of("0123456789") != std::string::npos)
            continue;  // the cancel row: an answer, not a result
        ++rows;
        EXPECT_EQ("\"" + platform::DescribeResultCode(static_cast<uint32_t>(std::stoul(cells[1]))) + "\"", cells[2])
            << line;
    }
    EXPECT_GE(rows, 8);
}
