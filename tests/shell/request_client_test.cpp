// The request pipe end to end: the vexa-request program against a server that answers from an
// open cell document with machines and commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "shell/cell_doc_responders.h"
#include "shell/request_pipe_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/test_process/test_folders.h"

// posix_spawn hands this environment to the client, so the XDG_RUNTIME_DIR that the fixture puts
// in place reaches it and both programs look for the pipe in the same folder.
extern char** environ;

namespace {

// The status stays -1 when the pipe or the program could not be started, when a signal ended the
// program, or when it had not ended after the last round. No test expects -1, so each of these
// shows up as a failed comparison.
struct ClientRun {
    int status = -1;
    std::string output;
};

// Runs vexa-request with `arguments`, serving the pipe while it waits for its reply; its standard
// output and error together, or its standard output alone.
ClientRun RunClient(CRequestPipeServer& server, const std::vector<std::string>& arguments, bool outputOnly = false) {
    ClientRun run;
    int out[2];
    // Close-on-exec keeps both original ends out of the client. The copies that the file actions
    // make as descriptors 1 and 2 do not carry the flag, so the client holds the write end only as
    // its output.
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (outputOnly)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> args{VEXA_REQUEST_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of args, so args must not change or grow from here until
    // the spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, VEXA_REQUEST_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end: the reading after the client's exit goes on until
    // end of file, which does not come while a write end is open.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    // The client ends once it has its reply; each round serves the pipe and takes its output.
    for (int round = 0; round < 20000; ++round) {
        // Server and client take turns here on one thread. Waiting for the client without serving
        // would hang, since the client itself waits for a reply that only this call can give.
        server.Poll(AnswerRequestFromOpenDocuments);
        pollfd ready{out[0], POLLIN, 0};
        // The wait of at most 5 ms paces the loop: 20000 silent rounds come to about 100 seconds.
        // A closed write end also counts as ready; the read then returns 0 and nothing is
        // appended.
        if (poll(&ready, 1, 5) > 0) {
            char buffer[4096];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0)
                run.output.append(buffer, static_cast<size_t>(got));
        }
        int status = 0;
        // WNOHANG returns 0 while the client still runs, so the loop goes on serving.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            char buffer[4096];
            // Output written between the last read and the exit is still in the pipe. Without this
            // loop the end of a reply could be lost.
            for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
                run.output.append(buffer, static_cast<size_t>(got));
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
    }
    close(out[0]);
    return run;
}

// Serves one open document with the single machine "Mill 2" and its commands Send and Receive. The
// dispatcher gets no document from the tests; it answers from those that are open, so the member
// only has to stay alive. The member order matters: the folder exists before the variable names
// it, and the server goes first at the end, while its folder is still there.
class RequestClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each node gets its children before it is moved into its parent, because the move leaves
        // the local pointer empty.
        auto root = std::make_unique<CRootNode>();
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Milling");
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Mill 2");
        for (const char* name : {"Send", "Receive"}) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName(name);
            machine->AddTail(std::move(command));
        }
        cell->AddTail(std::move(machine));
        root->AddTail(std::move(cell));
        document.SetRootNode(std::move(root));
        ASSERT_EQ(server.Create(), 0u);
    }

    // The pipe is a Unix socket, whose path may take only about 108 bytes on Linux, hence the
    // short base folder.
    test_support::ScopedTempDir runtime{test_support::ShortFolderBase()};
    test_support::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    CCellDoc document;
    CRequestPipeServer server;
};

}  // namespace

// Standard output and error are compared together and in full, so a stray message on either fails
// the test. The line break at the end is the client's; the reply itself has none.
TEST_F(RequestClientTest, ListsMachinesAndCommandsForAnotherProgram) {
    const ClientRun resources = RunClient(server, {"getDNCResources"});
    EXPECT_EQ(resources.status, 0);
    EXPECT_EQ(resources.output,
              "<DNCResponse><getDNCResourcesResponse><Machine><Name>Mill 2</Name></Machine>"
              "</getDNCResourcesResponse></DNCResponse>\n");

    const ClientRun commands = RunClient(server, {"getLoadCommands", "Mill 2"});
    EXPECT_EQ(commands.status, 0);
    EXPECT_EQ(commands.output,
              "<DNCResponse><getLoadCommandsResponse><string>Send</string><string>Receive</string>"
              "</getLoadCommandsResponse></DNCResponse>\n");
}

TEST_F(RequestClientTest, WrongArgumentsAndNoWorkstationAreReported) {
    struct Case {
        std::vector<std::string> arguments;
        std::string fault;  // the line before the usage; empty: the usage alone
    };
    const Case cases[] = {
        {{}, ""},
        {{"getLoadCommands"}, "vexa-request: getLoadCommands takes 1 argument (MACHINE), not 0\n"},
        {{"getDNCResources", "Mill 2"}, "vexa-request: getDNCResources takes 0 arguments, not 1\n"},
        {{"addFileByName", "Mill 2", "Send"},
         "vexa-request: addFileByName takes 3 arguments (MACHINE COMMAND FILE), not 2\n"},
        {{"somethingElse"}, "vexa-request: unknown request \"somethingElse\"\n"},
        {{"--help", "x"}, "vexa-request: --help takes no arguments\n"},
    };
    // A search with rfind from position 0 can match only at the very start, so a result of 0 means
    // "begins with". The case without a fault thus requires the usage to come first.
    for (const Case& c : cases) {
        const std::vector<std::string>& arguments = c.arguments;
        const ClientRun run = RunClient(server, arguments);
        EXPECT_EQ(run.status, 1);
        // The fault, then the usage: what the program does and what it needs, on standard error.
        EXPECT_EQ(run.output.rfind(c.fault + "usage: vexa-request getDNCResources\n", 0), 0u) << run.output;
        EXPECT_NE(run.output.find("Vexa must be running."), std::string::npos) << run.output;
        // A second run without standard error must print nothing, so a caller that reads the reply
        // from standard output never gets the usage instead.
        EXPECT_EQ(RunClient(server, arguments, true).output, "");
    }
    // The file name alone exceeds the 1023 bytes at which the server cuts a request body. The
    // client reports this with a status of its own, 3, apart from 1 for wrong arguments.
    EXPECT_EQ(RunClient(server, {"addFileByName", "Mill 2", "Send", std::string(1100, 'x')}).status, 3);
    // This comes last, since no request can be answered once the server is closed.
    server.Close();
    EXPECT_EQ(RunClient(server, {"getDNCResources"}).status, 2);
}

// Asked for, the usage is the answer: on standard output, and the program succeeds.
TEST_F(RequestClientTest, HelpPrintsTheUsageAndSucceeds) {
    for (const char* help : {"--help", "-h", "-?"}) {
        const ClientRun run = RunClient(server, {help}, true);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.output.rfind("usage: vexa-request getDNCResources\n", 0), 0u) << help << ": " << run.output;
        EXPECT_NE(run.output.find("Exit status:"), std::string::npos) << run.output;
    }
}

// A file the workstation does not queue is no success: the reply still goes to standard output,
// the reason to standard error, and the exit status says so. The usage says what FILE is.
TEST_F(RequestClientTest, AFileThatIsNotQueuedIsReportedWithItsReason) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string reason;  // on standard error; empty: none
    };
    // The first case succeeds although the test creates no such file: the name is enough for it to
    // be queued.
    const Case cases[] = {
        {{"addFileByName", "Mill 2", "Send", "O1000.NC"}, 0, ""},
        {{"addFileByName", "Mill 2", "Send", "/srv/nc/O1000.NC"},
         4,
         "FILE is a full path outside the folders of command \"Send\""},
        {{"addFileByName", "Mill 2", "Send", "../O1000.NC"}, 4, "\"../O1000.NC\" is not a file name inside"},
        {{"addFileByName", "Mill 9", "Send", "O1000.NC"},
         4,
         "no open document has a machine \"Mill 9\" with a command \"Send\""},
    };
    for (const Case& c : cases) {
        // Index 1 is the machine, so every case needs at least two arguments.
        SCOPED_TRACE(c.arguments.back() + " on " + c.arguments[1]);
        const ClientRun all = RunClient(server, c.arguments);
        const ClientRun output = RunClient(server, c.arguments, true);
        EXPECT_EQ(all.status, c.status) << all.output;
        EXPECT_EQ(output.status, c.status);
        // The tag is left open in the comparison, so the element may be empty or carry attributes.
        EXPECT_EQ(output.output.rfind("<DNCResponse><addFileByNameResponse", 0), 0u) << output.output;
        if (c.reason.empty()) {
            // Equal output with and without standard error means that nothing was written to
            // standard error.
            EXPECT_EQ(all.output, output.output);
        } else {
            EXPECT_NE(all.output.find("vexa-request: nothing was queued: " + c.reason), std::string::npos)
                << all.output;
            EXPECT_EQ(output.output.find("nothing was queued"), std::string::npos);
        }
    }
    const ClientRun help = RunClient(server, {"--help"}, true);
    EXPECT_NE(help.output.find("FILE is a file name inside the command's folders"), std::string::npos) << help.output;
}
