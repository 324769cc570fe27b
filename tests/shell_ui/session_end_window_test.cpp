// The end of a session: the program asked to end from outside (a signal, its X server gone) while
// a command receives a program slowly ends in order.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "engine/protocol_chain_test_helpers.h"
#include "private_vexa.h"
#include "spawned_process.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "tools/test_process/private_x_server.h"
#include "x_test_connection.h"

namespace {

int SessionEndCount(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

struct SessionEndCase {
    const char* name;
    int signal;  // 0: the X server ends
    int endedBy;
    // The run does not answer the cancel, so the orderly end waits, and a second signal comes.
    bool twice = false;
};

class SessionEnd : public ReceivingVexaTest, public ::testing::WithParamInterface<SessionEndCase> {
protected:
    const std::string journal = folder.Join("journal.txt");
};

TEST_P(SessionEnd, AReceiveKeepsWhatArrivedBesideTheOldProgramAndTheWorkspaceIsWritten) {
    const SessionEndCase& c = GetParam();
    const std::string sent = NumberedProgram(20000);
    const std::string document = Prepare(sent, c.twice ? ";ignore_cancel=1" : "");
    const std::string old = "O3000\nN10 (the program the lathe runs now)\nM30\n";
    std::ofstream(nc + "/O3000.NC", std::ios::binary) << old;

    std::optional<test_support::PrivateXServer> ownServer;
    if (c.signal == 0) {
        ownServer.emplace();
        ASSERT_TRUE(ownServer->Ok());
    }
    test_support::ScopedEnv display("DISPLAY", ownServer ? std::optional<std::string>(ownServer->Display())
                                                         : std::optional<std::string>(std::getenv("DISPLAY")));
    test_support::ScopedEnv journalEnv("VEXA_TEST_PROTOCOL_JOURNAL", journal);
    const std::string output = folder.Join("output.txt");
    SpawnedProcess vexa({program, document}, output);
    ASSERT_TRUE(vexa.Started());
    const pid_t pid = vexa.Pid();

    // Receiving: several pieces have arrived and the next ones come slowly.
    ASSERT_TRUE(test_support::PollUntil(
        [&] { return SessionEndCount(test_support::ReadFile(journal), "Slow step begins") >= 5; },
        std::chrono::seconds(60)))
        << test_support::ReadFile(output);

    if (c.signal != 0)
        ASSERT_EQ(kill(pid, c.signal), 0);
    else
        ownServer.reset();
    if (c.twice) {
        // The second signal ends the program at once wherever the orderly end has got to: usually
        // it has cancelled the run and waits for it, but what is kept must not depend on that.
        test_support::PollUntil([&] { return SessionEndCount(test_support::ReadFile(journal), " Cancel\n") >= 1; },
                                std::chrono::seconds(60));
        ASSERT_EQ(kill(pid, c.signal), 0);
    }
    int status = 0;
    ASSERT_TRUE(test_support::PollUntil([&] { return vexa.Reaped(status); }, std::chrono::seconds(60)))
        << test_support::ReadFile(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << status << "\n"
                                                                      << test_support::ReadFile(output);

    // The old program whole, what arrived kept beside it, nothing hidden left behind.
    EXPECT_EQ(test_support::ReadFile(nc + "/O3000.NC"), old);
    const std::string kept = test_support::ReadFile(nc + "/O3000.NC.incomplete");
    EXPECT_GE(kept.size(), 2048u);
    EXPECT_LT(kept.size(), sent.size());
    EXPECT_EQ(kept, sent.substr(0, kept.size()));
    for (const auto& entry : std::filesystem::directory_iterator(nc))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    if (c.twice)
        return;  // ended at once: nothing more was written
    // The workspace names the open document.
    EXPECT_NE(test_support::ReadFile(registry.CurrentUserFile()).find("Shop.zxp"), std::string::npos)
        << test_support::ReadFile(registry.CurrentUserFile());
    // No socket of the program is left.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(xdg.RuntimeRoot()))
        EXPECT_FALSE(entry.is_socket()) << entry.path();
}

// Asked to end while the boxes of a document's missing plug-ins follow one another (each command
// of the document names one, and each shows its box as the document opens): the box up is
// answered, those after it are never shown, and the program ends by the signal.
TEST(SessionEndBoxes, AnEndAskedUnderTheFirstOfSeveralBoxesEndsTheProgram) {
    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    std::filesystem::create_directories(folder.Join("Protocols"));
    const std::string program = CopyVexaInto(folder);
    // A plug-in is installed, so the start has no box of its own; the document's is not it.
    std::filesystem::copy_file(std::string(VEXA_TEST_PLUGIN_DIR) + "/" + engine_test::kLoop.file,
                               folder.Join("Protocols/") + engine_test::kLoop.file);
    constexpr engine_test::PluginKind kMissing{"missing_protocol.so", 4242, 5, "Missing Protocol"};
    const std::string document = folder.Join("Shop.zxp");
    {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Lathe 1");
        for (int i = 1; i <= 5; ++i) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName("Send " + std::to_string(i));
            command->AddTail(engine_test::MakeProtocolNode(kMissing));
            machine->AddTail(std::move(command));
        }
        root.AddTail(std::move(machine));
        doc.AttachNodes(&root);
        ASSERT_TRUE(doc.OnSaveDocument(document));
    }

    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const std::string output = folder.Join("output.txt");
    SpawnedProcess vexa({program, document}, output);
    ASSERT_TRUE(vexa.Started());

    const std::string caption = "Unable to locate protocol \"Missing Protocol\"";
    const auto boxesUp = [&] {
        int up = 0;
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            up += window.title == caption ? 1 : 0;
        return up;
    };
    ASSERT_TRUE(test_support::PollUntil([&] { return boxesUp() > 0; }, std::chrono::seconds(60)))
        << test_support::ReadFile(output);
    ASSERT_EQ(kill(vexa.Pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(test_support::PollUntil([&] { return vexa.Reaped(status); }, std::chrono::seconds(60)))
        << "the program did not end; boxes up: " << boxesUp() << "\n"
        << test_support::ReadFile(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << test_support::ReadFile(output);
    EXPECT_EQ(boxesUp(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnd,
                         ::testing::Values(SessionEndCase{"Term", SIGTERM, SIGTERM},
                                           SessionEndCase{"HangUp", SIGHUP, SIGHUP},
                                           SessionEndCase{"Interrupt", SIGINT, SIGINT},
                                           SessionEndCase{"DisplayLost", 0, SIGHUP},
                                           SessionEndCase{"TermTwice", SIGTERM, SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
