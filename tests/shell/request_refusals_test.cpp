// addFileByName against a real document with the engine behind it: a file name that would leave
// the command's folders is refused like a missing command (an empty response element, nothing
// queued, a line in the command's log), and every other refusal of the reply changes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/file_queue_target.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "foundation/settings.h"
#include "shell/cell_doc_responders.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

// A machine that takes files from the request pipe and remembers them.
class QueueingMachine : public CMachineNode {
public:
    // Stands in for handing a file to the command: the request is kept as text instead, so Send
    // with O1000.nc is remembered as "Send|O1000.nc".
    void QueueFileForCommand(CCellNodeBase* command, const std::string& fileName) override {
        queued.push_back(command->GetName() + "|" + fileName);
    }
    std::vector<std::string> queued;
};

class RequestRefusalsTest : public ::testing::Test {
protected:
    // Builds the folders first, then a tree of one machine with a sending and a receiving command.
    // Each command has its own start-up folder, so a name can be right for one and out of bounds
    // for the other.
    RequestRefusalsTest() : m_Ui(ui) {
        theGlobal.InitPaths(folder.Join("Vexa"));
        ::mkdir(folder.Join("nc").c_str(), 0700);
        ::mkdir(folder.Join("nc/sub").c_str(), 0700);
        ::mkdir(folder.Join("in").c_str(), 0700);
        ::mkdir(folder.Join("outside").c_str(), 0700);
        // The link's own path lies inside nc but it leads to the folder outside, so a check that
        // compares only the text of the path would accept escape/O1.nc.
        EXPECT_EQ(::symlink(folder.Join("outside").c_str(), folder.Join("nc/escape").c_str()), 0);

        doc.OnNewDocument();
        auto node = std::make_unique<QueueingMachine>();
        node->SetName("Mill 2");
        // The plain pointer is taken before the node is moved into the tree. The tree owns the
        // machine from then on, and the tests use this pointer only to look at it.
        machine = node.get();
        auto send = std::make_unique<CProtocolHeaderNode>();
        send->SetName("Send");
        send->InitialTransferFlags = kTransferSend;
        send->StartupDirectory = folder.Join("nc");
        auto receive = std::make_unique<CProtocolHeaderNode>();
        receive->SetName("Receive");
        receive->InitialTransferFlags = kTransferReceive;
        receive->StartupDirectory = folder.Join("in");
        node->AddTail(std::move(send));
        node->AddTail(std::move(receive));
        doc.GetRootNode()->AddTail(std::move(node));
        // Runs once the machine and both commands hang under the root, so the whole subtree is
        // there to be attached.
        doc.AttachNodes(doc.GetRootNode());
    }

    // Builds the request by joining strings, without XML escaping, so the arguments must not hold
    // markup characters. The document is passed in directly as the only one to search.
    std::string AddFile(const std::string& machineName, const std::string& command, const std::string& file) {
        return AnswerRequestFromDocuments("<DNCRequest><addFileByName><dncResourceId>" + machineName +
                                              "</dncResourceId><commandId>" + command + "</commandId><fileName>" +
                                              file + "</fileName></addFileByName></DNCRequest>",
                                          {&doc});
    }

    // Walks the machine's message list under its lock and reports whether one message contains the
    // part. The single return comes after the unlock, so a match doesn't leave the list locked.
    bool Logged(const std::string& part) {
        char buffer[1024];
        bool found = false;
        machine->LockMessages();
        auto pos = machine->GetFirstMessagePosition();
        while (pos != 0 && machine->GetNextMessage(pos, buffer, sizeof(buffer)))
            found = found || std::string(buffer).find(part) != std::string::npos;
        machine->UnlockMessages();
        return found;
    }

    // Members are built from top to bottom and destroyed in reverse. The document therefore goes
    // before the engine services, the user interface and the temporary folder it was set up with.
    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir folder;
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    ScopedEngineServices engine;
    CCellDoc doc;
    QueueingMachine* machine = nullptr;

private:
    ScopedUserInterface m_Ui;
};

}  // namespace

TEST_F(RequestRefusalsTest, FileNamesOutsideTheCommandsFoldersQueueNothing) {
    // A refusal gives this same empty element whatever its cause, so the reply alone doesn't tell
    // an unknown machine from a bad file name.
    const std::string empty = "<DNCResponse><addFileByNameResponse/></DNCResponse>";
    struct Case {
        std::string machine, command, file;
        bool accepted;
        const char* why;
    };
    // The second parent case starts in an existing sub-folder: sub/../../outside goes from nc/sub
    // to nc, then above it and into outside. Checking only the first component would miss it.
    const Case cases[] = {
        {"Mill 2", "Send", "O1000.nc", true, "a plain name in the command's folder"},
        {"Mill 2", "Send", "sub/O1001.nc", true, "a sub-folder of the command's folder"},
        {"Mill 2", "Send", folder.Join("nc/O1002.nc"), true, "a full path inside the folder"},
        {"Mill 2", "Receive", "O1003.nc", true, "a receive-only command takes a name to write"},
        {"Mill 2", "Send", "../outside/O1.nc", false, "a parent component"},
        {"Mill 2", "Send", "sub/../../outside/O1.nc", false, "a parent component further in"},
        {"Mill 2", "Send", "sub\\..\\..\\O1.nc", false, "a parent component with the other separator"},
        {"Mill 2", "Send", "/etc/passwd", false, "a full path elsewhere"},
        {"Mill 2", "Send", folder.Join("in/O1.nc"), false, "another command's folder"},
        {"Mill 2", "Send", "escape/O1.nc", false, "a link out of the folder"},
        {"Mill 2", "Send", "", false, "no name"},
        {"Mill 2", "Load", "O1000.nc", false, "an unknown command"},
        {"Mill 3", "Send", "O1000.nc", false, "an unknown machine"},
        {"mill 2", "Send", "O1000.nc", false, "machine names compare exactly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this, the entry of an earlier accepted case would still be there and spoil the
        // checks of the next one.
        machine->queued.clear();
        const std::string reply = AddFile(c.machine, c.command, c.file);
        if (c.accepted) {
            // The reply repeats the file name as it was sent, so a full path comes back as a full
            // path.
            EXPECT_EQ(reply, "<DNCResponse><addFileByNameResponse><dncResourceId>" + c.machine +
                                 "</dncResourceId><commandId>" + c.command + "</commandId><fileName>" + c.file +
                                 "</fileName></addFileByNameResponse></DNCResponse>");
            // Comparing the whole vector also proves that the file was queued once and under the
            // right command.
            EXPECT_EQ(machine->queued, (std::vector<std::string>{c.command + "|" + c.file}));
        } else {
            EXPECT_EQ(reply, empty);
            EXPECT_TRUE(machine->queued.empty());
        }
    }
    // Checked after the loop, when the log holds the messages of all the cases. One refusal comes
    // from the text of the name, the other from where a link leads.
    EXPECT_TRUE(Logged("ERROR: File name ../outside/O1.nc refused"));
    EXPECT_TRUE(Logged("ERROR: File name escape/O1.nc refused"));
}
