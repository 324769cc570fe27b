// The machine's command queue with stand-in commands: the dependency rules, the held head that
// comes back once a tick, run limits, freeze and requeue, the request pipe's file and the
// remote-command processor's waits on a counted pause.

#include <gtest/gtest.h>

#include "celltree/queue_dependency.h"
#include "engine/machine/remote_command_text.h"
#include "foundation/call_after.h"
#include "foundation/registry_settings.h"
#include "machine_test_helpers.h"

using machine_test::FakeCommand;
using machine_test::MachineTest;

namespace {

class CommandQueueTest : public MachineTest {
protected:
    CommandQueueTest() {
        head = AddCommand("Head");
        send = AddCommand("Send");
        send->initialTransferFlags = 1;
        other = AddCommand("Other");
        named = AddCommand("Named");
    }

    void SetVerbose(bool on) {
        CreateRegistryKey(registry_settings::kDncKey);
        WriteRegistryUserText(registry_settings::kDncKey, "verboselog", on ? "ON" : "OFF");
        ResetRegistrySettingsCacheForTesting();
    }

    std::unique_ptr<CCommandNode> Request(CCellNodeBase* command, uint32_t runLimit = 0) {
        auto entry = std::make_unique<CCommandNode>();
        entry->SetCommand(command);
        entry->m_RunLimit = runLimit;
        return entry;
    }

    // The group node's lines, oldest first.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        char buffer[512];
        auto pos = machine->GetFirstMessagePosition();
        while (machine->GetNextMessage(pos, buffer, sizeof buffer))
            lines.emplace_back(buffer);
        std::reverse(lines.begin(), lines.end());
        return lines;
    }
    int CountLines(const std::string& part) {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    // Type-15 hints queued in the document (the queue is emptied).
    int TakeQueueHints() {
        int n = 0;
        while (auto hint = document->PopHint())
            n += hint->m_Type == HINT_COMMAND_QUEUE_CHANGED ? 1 : 0;
        return n;
    }

    ScopedCallAfterQueue ticks;
    FakeCommand* head = nullptr;
    FakeCommand* send = nullptr;
    FakeCommand* other = nullptr;
    FakeCommand* named = nullptr;
};

}  // namespace

// The dependency word of the head's command against what is active on the machine.
TEST_F(CommandQueueTest, DependencyTable) {
    CMachineNode elsewhere;
    auto foreignOwner = std::make_unique<FakeCommand>();
    FakeCommand* foreign = foreignOwner.get();
    elsewhere.AddTail(std::move(foreignOwner));
    foreign->active = true;

    FakeCommand* deleted = AddCommand("Deleted");
    const QueueDependency onDeleted = QueueDependency::OnCommand(deleted);
    machine->RemoveChild(deleted).reset();

    struct Case {
        const char* name;
        QueueDependency dependency;
        FakeCommand* activeOne;
        bool held;
    };
    const Case cases[] = {
        {"idle machine", QueueDependency(), nullptr, false},
        {"machine busy with an Other command", QueueDependency(), other, true},
        {"257 while an Other command runs", QueueDependency::NoTransfer(), other, false},
        {"257 while a send command runs", QueueDependency::NoTransfer(), send, true},
        {"named command busy", QueueDependency::OnCommand(named), named, true},
        {"named command idle, another busy", QueueDependency::OnCommand(named), send, false},
        {"named command deleted", onDeleted, send, false},
        {"named command of another machine", QueueDependency::OnCommand(foreign), send, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (FakeCommand* command : {head, send, other, named}) {
            command->active = command == c.activeOne;
            command->startRunCalls = 0;
        }
        machine->SetDependsOn(head, c.dependency);
        machine->PushCommandBack(Request(head));
        machine->RunCommandQueue();
        EXPECT_EQ(head->startRunCalls, c.held ? 0 : 1);
        EXPECT_EQ(machine->GetQueuedCommandCount(), c.held ? 1u : 0u);
        if (!c.held) {
            EXPECT_TRUE(machine->GetDependsOn(head).IsMachineIdle()) << "a release clears the word";
        }
        machine->ClearCommandQueue();
        ticks.Queue().Discard();
    }
}

// A head whose dependency stays busy: however many hints the drain delivers, the dispatcher is
// brought back once per timer tick, never from inside the same drain.
TEST_F(CommandQueueTest, HeldHeadComesBackOncePerTickWithoutAHintStorm) {
    SetVerbose(true);
    other->active = true;
    machine->PushCommandBack(Request(head));
    for (int i = 0; i < 50; ++i)
        machine->RunCommandQueue();
    EXPECT_EQ(TakeQueueHints(), 0) << "nothing is re-posted into the drain that is running";
    EXPECT_EQ(ticks.Queue().GetPendingCount(), 1u);
    EXPECT_EQ(CountLines("CMDQUEUE: Command on hold because dependency is busy: Head"), 50);

    EXPECT_EQ(ticks.Queue().Drain(), 1u);  // the next tick
    EXPECT_EQ(TakeQueueHints(), 1);
    EXPECT_EQ(ticks.Queue().GetPendingCount(), 0u);

    other->active = false;
    machine->RunCommandQueue();
    EXPECT_EQ(head->startRunCalls, 1);
    EXPECT_EQ(ticks.Queue().GetPendingCount(), 0u);
}

// RequeueBusyCommands: the busy commands are stopped and started again together in one pass,
// even send commands that are active at once; a later request waits for the next pass.
TEST_F(CommandQueueTest, RequeuedBusyCommandsStartTogetherInOnePass) {
    FakeCommand* send2 = AddCommand("Send 2");
    send2->initialTransferFlags = 1;
    FakeCommand* receive = AddCommand("Receive");
    receive->initialTransferFlags = 2;
    for (FakeCommand* c : {send, send2, receive})
        c->running = true;
    ASSERT_TRUE(machine->RequeueBusyCommands());
    for (FakeCommand* c : {send, send2, receive}) {
        EXPECT_GE(c->stopCalls, 1);
        EXPECT_TRUE(machine->GetDependsOn(c).IsNoTransfer());
        c->running = false;
    }
    EXPECT_EQ(machine->PeekCommand()->m_RunLimit, 2u);
    machine->PushCommandBack(Request(other));

    machine->RunCommandQueue();
    EXPECT_EQ(send->startRunCalls, 1);
    EXPECT_EQ(send2->startRunCalls, 1);
    EXPECT_EQ(receive->startRunCalls, 1);
    EXPECT_EQ(other->startRunCalls, 0);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 1u);

    for (FakeCommand* c : {send, send2, receive})
        c->running = false;
    EXPECT_FALSE(machine->RequeueBusyCommands()) << "nothing busy any more";
}

// A refused request does not use up the pass: the next started one counts as the first.
TEST_F(CommandQueueTest, RefusedStartBeginsThePassAgain) {
    send->startAnswer = false;
    machine->PushCommandBack(Request(send, 5));
    machine->PushCommandBack(Request(head));
    machine->PushCommandBack(Request(other));
    machine->RunCommandQueue();
    EXPECT_EQ(send->started.size(), 1u);
    EXPECT_EQ(head->startRunCalls, 1);
    EXPECT_EQ(other->startRunCalls, 0) << "head carried no run limit";
    EXPECT_EQ(machine->GetQueuedCommandCount(), 1u);
}

// The request's delay, flags, files and parameters reach the command as they were queued.
TEST_F(CommandQueueTest, RequestReachesTheCommandWhole) {
    auto entry = Request(send);
    entry->m_Delay = 2000;
    entry->m_Flags = CMDNODE_EXTERNAL;
    entry->m_Files = {"A.NC", "B.NC"};
    entry->m_Parameters = {"X 5"};
    machine->PushCommandBack(std::move(entry));
    machine->RunCommandQueue();
    ASSERT_EQ(send->started.size(), 1u);
    EXPECT_EQ(send->started[0].delay, 2000u);
    EXPECT_EQ(send->started[0].flags, CMDNODE_EXTERNAL);
    EXPECT_EQ(send->started[0].files, (CellFileList{"A.NC", "B.NC"}));
    EXPECT_EQ(send->started[0].parameters, (std::list<std::string>{"X 5"}));
}

TEST_F(CommandQueueTest, PushFrontWithDependencyMakesTheOldHeadWait) {
    machine->PushCommandBack(Request(head));
    machine->PushCommandFront(Request(send), true);
    EXPECT_EQ(machine->GetDependsOn(head).Command().Resolve(), send);
    machine->PushCommandFront(Request(other), false);
    EXPECT_EQ(machine->GetDependsOn(send), QueueDependency()) << "without the option nothing changes";
    EXPECT_EQ(machine->PeekCommand()->GetCommand(), other);
}

// A new task pre-empts the machine: serving tasks come back behind it, a transfer in progress is
// dropped, a task whose user cancelled is dropped with its line.
TEST_F(CommandQueueTest, FreezeAndRequeueAroundANewTask) {
    SetVerbose(true);
    machine->MultipleTasks = 1;
    FakeCommand* serving = AddCommand("Serving");
    serving->transferFlags = 0x2 | 0x8;
    FakeCommand* cancelled = AddCommand("Cancelled");
    cancelled->transferFlags = 0x4;
    cancelled->userCancelled = true;
    send->transferFlags = 0x1;
    for (FakeCommand* c : {serving, cancelled, send})
        c->running = true;
    FakeCommand* target = AddCommand("Target");
    target->initialTransferFlags = 1;  // a send: it cannot run beside the others

    CellFileList files{"P1.NC"};
    CCellNodeBase* named_ = nullptr;
    machine->OnTaskCommand(11006, &files, &named_);
    EXPECT_EQ(named_, target);
    for (FakeCommand* c : {serving, cancelled, send})
        EXPECT_GE(c->stopCalls, 1) << c->GetName();
    EXPECT_EQ(target->startRunCalls, 0);

    std::vector<std::string> queued;
    while (auto entry = machine->TakeCommand())
        queued.push_back(entry->GetCommand()->GetName() + (entry->m_Files.empty() ? "" : ":" + entry->m_Files[0]));
    EXPECT_EQ(queued, (std::vector<std::string>{"Target:P1.NC", "Serving"}));
    EXPECT_EQ(machine->GetDependsOn(serving).Command().Resolve(), target);
    EXPECT_EQ(CountLines("CMDQUEUE: Dropping command on user-cancel: Cancelled"), 1);
    EXPECT_EQ(CountLines("Cancelling task Send for this node."), 0) << "a send in progress is not requeued";
    EXPECT_EQ(CountLines("Queueing task Target with parameter P1.NC"), 1);
}

// Task 11102 on a machine whose third task is idle only names that task.
TEST_F(CommandQueueTest, CancelOfAnIdleTaskOnlyNamesIt) {
    CCellNodeBase* target = nullptr;
    machine->OnTaskCommand(11102, nullptr, &target);
    EXPECT_EQ(target, other);
    EXPECT_EQ(other->stopCalls, 0);
}

// The request pipe's file goes first and waits for nothing but itself; on a busy machine every
// busy command is requeued to start again with it.
TEST_F(CommandQueueTest, FileFromThePipeGoesFirst) {
    machine->PushCommandBack(Request(other));
    machine->QueueFileForCommand(send, "O1234.NC");
    CCommandNode* first = machine->PeekCommand();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCommand(), send);
    EXPECT_EQ(first->m_Flags, CMDNODE_EXTERNAL);
    EXPECT_EQ(first->m_Files, CellFileList{"O1234.NC"});
    EXPECT_EQ(machine->GetDependsOn(other).Command().Resolve(), send);
    EXPECT_EQ(TakeQueueHints(), 1);

    machine->ClearCommandQueue();
    named->running = true;
    machine->QueueFileForCommand(send, "O5.NC");
    EXPECT_GE(named->stopCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 2u);
    EXPECT_TRUE(machine->GetDependsOn(named).IsNoTransfer());
}

// ---- Remote commands and message-triggered commands ---------------------------------------------

TEST_F(CommandQueueTest, CommandProgramQueuesKeywordsBehindTheCaller) {
    SetVerbose(true);
    machine->ParaDelimiter = ",";
    send->keyword = "LOAD";
    other->keyword = "LOADX";  // after LOAD in child order: LOAD takes its lines
    named->keyword = "SAVE";
    const std::string text = "N10 (LOAD A,,B,) X1\r\nLOADX 5\nSAVE\nnothing here\n";
    EXPECT_EQ(machine->ProcessRemoteCommands(head, reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<uint32_t>(text.size()), 0),
              1);
    std::vector<std::pair<std::string, CellFileList>> queued;
    std::vector<std::list<std::string>> parameters;
    while (auto entry = machine->TakeCommand()) {
        EXPECT_EQ(entry->m_Flags, CMDNODE_EXTERNAL);
        EXPECT_EQ(entry->m_Delay, machine->Delay);
        queued.emplace_back(entry->GetCommand()->GetName(), entry->m_Files);
        parameters.push_back(entry->m_Parameters);
    }
    // LOAD A and LOADX 5 name one command: one request with both files.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0], (std::pair<std::string, CellFileList>{"Send", {"A", "X 5"}}));
    EXPECT_EQ(parameters[0], (std::list<std::string>{"B"}));
    EXPECT_EQ(queued[1].first, "Named");
    EXPECT_TRUE(queued[1].second.empty());
    EXPECT_EQ(machine->GetDependsOn(named).Command().Resolve(), send);
    EXPECT_EQ(machine->GetDependsOn(send).Command().Resolve(), send) << "its last entry followed itself";
    EXPECT_EQ(CountLines("MCHCMD: Command Not Queued. Data added to current task: Send"), 1);
    EXPECT_EQ(CountLines("Queueing task SAVE with parameter <no parameter information available>"), 1);
}

TEST_F(CommandQueueTest, CancelOnlyTextStopsTheFirstRunningKeywordCommand) {
    send->keyword = "LOAD";
    other->keyword = "RUN";
    other->running = true;
    const std::string text = "CANCEL now\n";
    EXPECT_EQ(machine->ProcessRemoteCommands(head, reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<uint32_t>(text.size()), 0),
              0);
    EXPECT_EQ(other->stopCalls, 1);
    EXPECT_EQ(send->stopCalls, 0);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
}

// A command that will not stop: 50 polls 100 ms apart on the pause (no real time passes), then
// the ports of the other commands are closed and the wait is done once more.
TEST_F(CommandQueueTest, CommandThatWillNotStopHasItsPortClosed) {
    SetVerbose(true);
    std::vector<uint32_t> pauses;
    machine->SetPause([&pauses](uint32_t ms) { pauses.push_back(ms); });
    send->keyword = "LOAD";
    other->waitAnswer = 1;  // never idle
    const std::string text = "LOAD A\n";
    ASSERT_EQ(machine->ProcessRemoteCommands(head, reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<uint32_t>(text.size()), 0),
              1);
    EXPECT_EQ(pauses.size(), 98u);
    EXPECT_EQ(pauses.front(), 100u);
    EXPECT_EQ(CountLines("MCHCMD: Cancelling took 5.00s"), 1);
    EXPECT_EQ(CountLines("MCHCMD: Cancelling took too long. Nuking COM ports..."), 1);
    EXPECT_EQ(CountLines("MCHCMD: Nuked ports took 5.00s to release threads"), 1);
    EXPECT_EQ(head->closePortCalls, 0) << "never the caller's own port";
    for (FakeCommand* c : {send, other, named})
        EXPECT_EQ(c->closePortCalls, 1);
}

TEST_F(CommandQueueTest, MessageTextQueuesTheSendMachineErrorsCommandFirst) {
    machine->m_ResultMessages[13] = "ERR \\FileName at \\FilePath";
    named->flags1 = 0x2;
    machine->PushCommandBack(Request(other));
    EXPECT_EQ(machine->QueueMessageCommand(head, 7, "C:/NC/P1.NC", false), 0) << "no text for 7";
    EXPECT_EQ(machine->QueueMessageCommand(head, 13, "/nc/P1.NC", true), 0) << "not in the file-error map";
    EXPECT_EQ(machine->QueueMessageCommand(head, 13, "/nc/P1.NC", false), 1);
    CCommandNode* first = machine->PeekCommand();
    ASSERT_EQ(first->GetCommand(), named);
    EXPECT_EQ(first->m_Flags, CMDNODE_MESSAGE);
    ASSERT_FALSE(first->m_Parameters.empty());
    EXPECT_EQ(first->m_Parameters.front(), "ERR P1.NC at /nc");
    EXPECT_EQ(machine->GetDependsOn(other).Command().Resolve(), named);

    named->flags1 = 0;
    EXPECT_EQ(machine->QueueMessageCommand(head, 13, "x", false), 0) << "no Send Machine Errors command";
}

TEST(RemoteCommandText, LinesParametersAndPlaceholders) {
    std::string line;
    size_t position = 0;
    const std::string text = "A\r\nB";
    std::vector<std::string> lines;
    while (ReadTextLine(text.data(), text.size(), &position, &line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "", "B"}));

    std::list<std::string> pieces;
    EXPECT_TRUE(SplitParameters(" A,,B, ", ",", &pieces));
    EXPECT_EQ(pieces, (std::list<std::string>{"A", "B"}));
    EXPECT_FALSE(SplitParameters("   ", ",", &pieces));
    EXPECT_TRUE(SplitParameters(" PART1.NC ", "", &pieces));
    EXPECT_EQ(pieces, std::list<std::string>{"PART1.NC"});

    struct Case {
        const char* pattern;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"\\FileName", "", "\\FileName"},
        {"[\\FileName|\\FilePath|\\STRINGNAME]", "/nc/P1.NC", "[P1.NC|/nc|/nc/P1.NC]"},
        {"x\\FileName", "/nc/", "xFileName"},  // an empty value keeps the name without its backslash
        {"\\FileSize", "/no/such/file", "0"},
        {"\\FileFullName!", "/a/\\FileFullName", "/a/\\FileFullName!"},  // never searched again
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandMessagePlaceholders(c.pattern, c.file), c.expected) << c.pattern;
}
