// The plug-in guide's walk-through, as a newcomer follows it: the guide's own example plug-in (built
// from the guide's text, tests/fixtures/guide_example) is loaded from a Protocols folder, the bundled
// sample document is opened, the guide's request queues O1000.NC for "Send program" of "Lathe 1",
// and the file arrives in the drop folder with the log lines and the reply the guide shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/call_after.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "plugin_fixture.h"
#include "shell/xml_reply_writer.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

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

}  // namespace

TEST(PluginGuideExample, TheGuidesPluginSendsTheSamplesProgramAsTheGuideSays) {
    ResetProcessState();
    RegisterEngineNodeClasses();
    engine_test::ProtocolsFolder protocols;
    theGlobal.InitPaths(protocols.Root() + "/Vexa");
    protocols.Add("drop_folder.so");
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));

    test_support::ScopedTempDir work;
    const std::string programs = work.Join("nc");
    const std::string drop = work.Join("drop");
    std::filesystem::create_directories(programs);
    std::filesystem::copy_file(std::string(VEXA_SAMPLE_PROGRAMS) + "/O1000.NC", programs + "/O1000.NC");
    test_support::ScopedEnv dropFolder("VEXA_DROP_FOLDER", drop);

    {
        ScopedEngineServices engine;
        CCellDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(VEXA_SAMPLE_DOCUMENT)) << doc.GetLastLoadError();
        auto* lathe = ChildNamed<CMachineNode>(doc.GetRootNode(), "Lathe 1");
        ASSERT_NE(lathe, nullptr);
        auto* command = ChildNamed<CProtocolHeaderNode>(lathe, "Send program");
        ASSERT_NE(command, nullptr);
        // The sample's command sends from a folder (scripts/run-sample points it at samples/nc).
        EXPECT_EQ(command->GetInitialTransferFlags(), kTransferSend);
        EXPECT_FALSE(command->StartupDirectory.empty());
        command->StartupDirectory = programs;
        lathe->Delay = 0;

        // The guide's request, and the reply it shows.
        const std::vector<std::string> request = GuideLinesAfter("Then ask for the send from another terminal:");
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(request[0], "build/release/tools/vexa-request addFileByName \"Lathe 1\" \"Send program\" O1000.NC");
        pugi::xml_document xml;
        {
            CXmlReplyWriter writer(xml.append_child("DNCResponse"));
            doc.BuildAddFileByNameResponse("Lathe 1", "Send program", "O1000.NC", writer);
        }
        std::ostringstream reply;
        xml.save(reply, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        const std::vector<std::string> replyShown = GuideLinesAfter("request, and the exit status is 0:");
        ASSERT_EQ(replyShown.size(), 1u);
        EXPECT_EQ(reply.str(), replyShown[0]);

        // The user-interface thread's part: the queue's hints and the timer's actions.
        const std::string sent = drop + "/O1000.NC";
        EXPECT_TRUE(test_support::PollUntil(
            [&] {
                doc.ProcessQueuedHints();
                DrainCallAfters();
                return lathe->GetQueuedCommandCount() == 0 && std::filesystem::exists(sent) &&
                       command->WaitForIdle(nullptr, 0) == 0;
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(GuideFileText(sent), GuideFileText(programs + "/O1000.NC"));

        // The log lines the guide shows, in that order, with this test's folder for the checkout's.
        std::vector<std::string> log;
        lathe->LockMessages();
        auto pos = lathe->GetFirstMessagePosition();
        char buffer[4096];
        while (lathe->GetNextMessage(pos, buffer, sizeof buffer))
            log.emplace_back(buffer);
        lathe->UnlockMessages();
        std::reverse(log.begin(), log.end());
        const std::vector<std::string> shown = GuideLinesAfter("machine's log) shows, among its lines, in this order:");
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
    theProtocolLibrary.Clear();
    ResetProcessState();
}
