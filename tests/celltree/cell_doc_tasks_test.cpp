// Document task threads and the processing dialog: the action queue, the dialog model's texts
// and buttons, start-up, cancel and forced termination jobs, and the closing rules while a job
// or a transfer runs. The dialog runs headless; a scripted window presses Cancel where a test
// needs it. Every wait is on an event.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "celltree/cancel_dialog.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_task_events.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "platform/event.h"
#include "platform/worker_thread.h"
#include "support/group_message_lines.h"
#include "support/running_flag.h"

using namespace celltree_test;

namespace {

// Runs a cell document's background jobs and checks what the nodes, the dialog and the document
// report afterwards. The fixture puts a scripted window in place of a real one and builds a root,
// a cell, a machine and a watched task node. A test sets the node's flags or poll script, starts a
// job through the document and then reads counters and recorded dialog data. Where a walk is held,
// the window's tick callback releases it, so the job cannot end before the dialog is up. Other
// tests work the dialog model, the action queue and the running task counter directly.
constexpr uint32_t kMsgOpenTransfers = 115;

// The headless dialog, recording what it showed; onTick runs after each round of actions.
class ScriptedDialogWindow : public HeadlessCancelDialogWindow {
public:
    int RunModal(CCancelProcessDialog& dialog) override {
        ++runs;
        // The kind is known before the modal loop, but the title is read after it: the dialog
        // takes its title only while it runs, and keeps an empty one if it ends first.
        kinds.push_back(dialog.GetKind());
        const int result = HeadlessCancelDialogWindow::RunModal(dialog);
        titles.push_back(dialog.GetTitle());
        results.push_back(result);
        return result;
    }
    void Refresh(CCancelProcessDialog& dialog) override { texts.push_back(dialog.GetText()); }

    std::function<void(CCancelProcessDialog&)> onTick;
    int runs = 0;
    std::vector<int> kinds;
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    std::vector<int> results;

protected:
    void OnTick(CCancelProcessDialog& dialog) override {
        // Calling an empty std::function throws std::bad_function_call, and several tests leave
        // onTick unset.
        if (onTick)
            onTick(dialog);
    }
};

// A node whose walks the test watches: start-up and cancel may wait for the test, a cancel ends its run,
// polls answer a script (then 0), a forced end records how it was asked.
class TaskNode : public CCellParentNodeBase {
public:
    // The type decides which dialog a termination shows: with the default cell type TerminateNode
    // opens the kCancelKindCloseTask dialog, with CELLNODE_COMMAND the kCancelKindCloseGroup one.
    explicit TaskNode(int type = CELLNODE_CELL) : m_Type(type) {}
    std::string_view GetArchiveClassName() const override { return "TaskNode"; }
    int GetNodeType() const override { return m_Type; }
    bool IsRunning() const override { return running; }
    int Startup() override {
        ++startups;
        walkNice = OwnNiceValue();
        // The wait has no limit, so a test that sets holdWalks must also set release, normally
        // from onTick; otherwise the job and its dialog would never end.
        if (holdWalks)
            release.Wait(platform::kInfinite);
        return 0;
    }
    bool Cancel(platform::Event* cancel) override {
        ++cancels;
        walkNice = OwnNiceValue();
        // The hold comes before running is cleared, so the node still counts as running for as
        // long as the dialog waits on it.
        if (holdWalks)
            release.Wait(platform::kInfinite);
        // A null event counts as the wrong one instead of being dereferenced; the comparison asks
        // whether both refer to the same event, not whether either is set.
        cancelGotAbortEvent = cancel != nullptr && *cancel == GetAbortEvent();
        running = false;
        return true;
    }
    // Takes one answer from the front of the script per call. With {2, 1, 0} three polls answer 2,
    // 1 and 0, and later ones keep answering 0. The script is a plain vector changed by the
    // polling thread, so a test fills it before starting the job.
    int PollTasks(platform::Event*) override {
        ++polls;
        walkNice = OwnNiceValue();
        if (pollScript.empty())
            return 0;
        const int answer = pollScript.front();
        pollScript.erase(pollScript.begin());
        return answer;
    }
    void ForceTerminate(bool bLog) override {
        ++forcedEnds;
        // Keeps the flag of the latest call, which tells whether the end was forced after a Cancel
        // in the dialog.
        lastForceLog = bLog;
        running = false;
    }

    // IsRunning answers from this flag, so assigning true is enough to make the document refuse to
    // close, without any job.
    RunningFlag running{this, false};
    bool holdWalks = false;
    // Manual reset: once set it stays set, so a release that comes before the walk reaches its
    // wait is not lost, and later walks pass straight through.
    platform::Event release{platform::EventReset::Manual, false};
    // The nice value of the thread that walked the node last (Linux keeps one per thread).
    static int OwnNiceValue() {
        // getpriority may return -1 as a real nice value, so only errno tells a failure apart, and
        // it has to be cleared first.
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        // Nice values run from -20 to 19, so -100 cannot be mistaken for one.
        return errno == 0 ? value : -100;
    }
    // Atomic because the task thread writes it while the test's thread reads it; -100 means that
    // no walk has stored a value yet.
    std::atomic<int> walkNice{-100};
    std::atomic<int> startups{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> cancelGotAbortEvent{false};
    std::vector<int> pollScript;
    std::atomic<int> polls{0};
    std::atomic<int> forcedEnds{0};
    std::atomic<bool> lastForceLog{false};

private:
    int m_Type;
};

class DocTasksTest : public CellTreeTest {
protected:
    DocTasksTest() : m_WindowScope(window) {
        // The root node exists only after OnNewDocument, so this has to come before any child is
        // added.
        doc.OnNewDocument();
        cell = AddChild<CCellNode>(*doc.GetRootNode(), "Cell 1");
        machine = AddChild<FakeMachineNode>(*cell, "Mill 1");
        task = AddChildNode(*cell, std::make_unique<TaskNode>(), "Task");
        // Attaching comes after the tree is built. Tests that add a node later call AttachNodes
        // again for that node.
        doc.AttachNodes(doc.GetRootNode());
    }

    template <class Node>
    Node* AddChildNode(CCellParentNodeBase& parent, std::unique_ptr<Node> node, const std::string& name) {
        node->SetName(name);
        // The raw pointer is taken before the move empties the unique_ptr; it stays usable as long
        // as the parent keeps the node.
        Node* raw = node.get();
        parent.AddTail(std::move(node));
        return raw;
    }

    std::vector<std::string> MachineLines() { return GroupMessageLines(*machine); }
    static bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
        // Looks for a part of a line, so a test need not know what else the line holds. An empty
        // list answers false.
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    ScriptedDialogWindow window;
    CCellDoc doc;
    // These pointers are borrowed: the nodes belong to the tree of doc and go with it.
    CCellNode* cell = nullptr;
    FakeMachineNode* machine = nullptr;
    TaskNode* task = nullptr;

private:
    // Declared after window, so it is built when the window already exists and destroyed while the
    // window is still alive.
    ScopedCancelDialogWindow m_WindowScope;
};

}  // namespace

// ---- Dialog texts and buttons ---------------------------------------------------------------------

TEST(CancelDialogTexts, ProgressTextByKindCountAndCancel) {
    const std::string name = "Mill 1";
    struct Case {
        int kind;
        int count;
        bool cancel;
        // A pointer, so that a case can say that there is no node at all; null is different from
        // an empty name.
        const std::string* node;
        const char* text;
        const char* why;
    };
    // The order of the tests inside the function shows here. A negative count or a pressed Cancel
    // wins over everything else, so {5, 2, true} gives the waiting text and not "2 left". The name
    // is used only when the count is exactly 1 and there is a node; {0, 1} without one falls back
    // to "1 left". Kinds 0 to 2 start, 3 to 5 close.
    const Case cases[] = {
        {0, -1, false, &name, "Run cancel request.\r\nWait for the termination of start", "starting, negative count"},
        {1, 3, true, nullptr, "Run cancel request.\r\nWait for the termination of start", "starting, Cancel pressed"},
        {2, 1, true, &name, "Run cancel request.\r\nWait for the termination of start", "kind 2 is a starting kind"},
        {3, -1, false, nullptr, "Cancel requested.\r\nWait for the termination of tasks cancel", "closing, negative"},
        {5, 2, true, &name, "Cancel requested.\r\nWait for the termination of tasks cancel", "closing, Cancel pressed"},
        {1, 1, false, &name, "Starting Mill 1.\r\nPress CANCEL to stop this start", "one task with a node"},
        {4, 1, false, &name, "Closing Mill 1.\r\nPress CANCEL to terminate this task without waiting ports to close",
         "closing one task with a node"},
        {0, 1, false, nullptr, "Starting tasks (1 left ...\r\nPress CANCEL to stop starting these tasks",
         "one task without a node counts"},
        {0, 7, false, &name, "Starting tasks (7 left ...\r\nPress CANCEL to stop starting these tasks",
         "several tasks"},
        {3, 0, false, nullptr,
         "Closing tasks (0 left ...\r\nPress CANCEL to terminate all tasks without waiting ports to close",
         "none left"},
        {5, 12, false, &name,
         "Closing tasks (12 left ...\r\nPress CANCEL to terminate all tasks without waiting ports to close",
         "several closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MakeCancelProgressText(c.kind, c.count, c.cancel, c.node), c.text);
    }
}

TEST(CancelDialogModel, TitlesButtonAndEndByKindAndAction) {
    struct Case {
        int kind;
        bool pressCancel;
        const char* title;
        bool cancelEnabled;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {0, false, "Starting background tasks ...", true, 0, "start all"},
        {1, false, "Starting background tasks ...", true, 0, "start a group"},
        {2, false, "Starting background tasks ...", true, 0, "the third starting kind"},
        {3, false, "Closing background tasks ...", true, 0, "cancel everything"},
        {4, true, "Closing background tasks ...", false, IDCANCEL, "Cancel disables the button and ends"},
        {5, true, "Closing background tasks ...", false, IDCANCEL, "cancel a task"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The event starts out set, so the check below can see that the constructor reset it.
        platform::Event cancel(platform::EventReset::Manual, true);
        CCancelProcessDialog dialog(cancel);
        EXPECT_FALSE(cancel.IsSet()) << "a new dialog resets the shared cancel event";
        dialog.SetKind(c.kind);
        // Before OnInitDialog a text is only kept as pending, so GetText still answers an empty
        // string.
        dialog.SetText("before the window");
        EXPECT_EQ(dialog.GetText(), "");
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.GetTitle(), c.title);
        EXPECT_EQ(dialog.GetText(), "before the window") << "the pending text shows with the window";
        if (c.pressCancel)
            dialog.OnCancel();
        EXPECT_EQ(dialog.IsCancelEnabled(), c.cancelEnabled);
        EXPECT_EQ(dialog.GetEndResult(), c.result);
        EXPECT_EQ(dialog.IsCancelSignalled(), c.pressCancel);
        // Sent after the possible Cancel: the cases that pressed it must keep the earlier text,
        // the others must show the new one.
        dialog.SetText("after");
        EXPECT_EQ(dialog.GetText(), c.pressCancel ? "before the window" : "after") << "no text is shown after Cancel";
    }
}

TEST_F(DocTasksTest, EndRequestedBeforeTheWindowEndsTheDialogAtOnce) {
    platform::Event cancel;
    auto dialog = std::make_shared<CCancelProcessDialog>(cancel);
    // Stands for a job that finishes before its window opens. DoModal must then return at once
    // with IDOK, since nobody pressed Cancel.
    dialog->RequestEnd();
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(dialog->GetTitle(), "") << "the dialog ended before taking its title";
    // With a timeout of 0 the wait succeeds only if the dialog was already marked destroyed when
    // DoModal returned.
    EXPECT_EQ(dialog->WaitDestroyed(0), platform::kWaitObject0);
}

// ---- Action queue ---------------------------------------------------------------------------------

TEST_F(DocTasksTest, ProgressAndTextActionsReplaceOnlyTheLastOfTheirType) {
    struct Case {
        std::vector<int> types;
        std::size_t queued;
        const char* why;
    };
    // A new progress or text action replaces the queue's last entry if that has the same type. In
    // progress, text, progress the last entry is a text when the third action arrives, so nothing
    // is replaced and all three stay.
    const Case cases[] = {
        {{kCancelActionProgress, kCancelActionProgress}, 1, "two progress actions leave the second"},
        {{kCancelActionShowText, kCancelActionShowText}, 1, "two texts leave the second"},
        {{kCancelActionShowText, kCancelActionProgress}, 2, "progress after a text removes nothing"},
        {{kCancelActionProgress, kCancelActionShowText, kCancelActionProgress}, 3, "only the last entry is compared"},
        {{kCancelActionCreate, kCancelActionCreate}, 2, "other types are never replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Posted from a worker: nothing is carried out at once.
        std::thread([&] {
            for (int type : c.types)
                CCellDoc::PostCancelDialogAction(type, 1, nullptr, nullptr);
        }).join();
        EXPECT_EQ(CCellDoc::GetQueuedCancelDialogActionCount(), c.queued);
        // Empties the queue and makes this thread the one that carries actions out, which is why
        // the next post is run at once and leaves the queue at 0.
        CCellDoc::RunCancelDialogActions();
        // Drops the dialog that the create case made, so that the next case starts without one.
        CCellDoc::PostCancelDialogAction(kCancelActionDestroy, 0, nullptr, nullptr);
        EXPECT_EQ(CCellDoc::GetQueuedCancelDialogActionCount(), 0u) << "this thread runs what it posts";
        EXPECT_EQ(CCellDoc::GetCurrentCancelDialog(), nullptr);
    }
}

TEST_F(DocTasksTest, NegativeProgressSetsTheAbortEventAndTextsTrackTheDialog) {
    CCellDoc::RunCancelDialogActions();  // this thread carries the actions out
    // For a create action the second argument is the dialog's kind and the node gives the name
    // used in the progress text.
    CCellDoc::PostCancelDialogAction(kCancelActionCreate, kCancelKindCloseGroup, machine, nullptr);
    // This shared_ptr keeps the dialog alive past the destroy action at the end, when the document
    // lets go of its own.
    std::shared_ptr<CCancelProcessDialog> dialog = CCellDoc::GetCurrentCancelDialog();
    ASSERT_NE(dialog, nullptr);
    CCellDoc::PostCancelDialogAction(kCancelActionCreate, kCancelKindStartAll, nullptr, nullptr);
    EXPECT_EQ(CCellDoc::GetCurrentCancelDialog(), dialog) << "a second create shares the dialog";
    // No modal loop runs in this test, so the window's steps are called by hand; before this one,
    // texts would stay pending.
    dialog->OnInitDialog();

    CCellDoc::PostCancelDialogAction(kCancelActionProgress, 1, nullptr, nullptr);
    EXPECT_EQ(dialog->GetText(),
              "Closing Mill 1.\r\nPress CANCEL to terminate this task without waiting ports to close");
    const std::string text = "Mill 1 - Send";
    CCellDoc::PostCancelDialogAction(kCancelActionShowText, 0, nullptr, &text);
    EXPECT_EQ(dialog->GetText(), text);
    EXPECT_FALSE(GetAbortEvent().IsSet());
    // A count of -1 is the request to abort: it sets the application's abort event and also
    // switches the dialog to the waiting text.
    CCellDoc::PostCancelDialogAction(kCancelActionProgress, -1, nullptr, nullptr);
    EXPECT_TRUE(GetAbortEvent().IsSet());
    EXPECT_EQ(dialog->GetText(), "Cancel requested.\r\nWait for the termination of tasks cancel");

    dialog->OnCancel();
    // Without the Cancel before it, a count of 3 would show "Closing tasks (3 left".
    CCellDoc::PostCancelDialogAction(kCancelActionProgress, 3, nullptr, nullptr);
    EXPECT_EQ(dialog->GetText(), "Cancel requested.\r\nWait for the termination of tasks cancel")
        << "after Cancel no progress text is shown";
    EXPECT_TRUE(CCellDoc::IsCancelRequested());
    dialog->OnDestroy();
    CCellDoc::PostCancelDialogAction(kCancelActionDestroy, 0, nullptr, nullptr);
    EXPECT_EQ(CCellDoc::GetCurrentCancelDialog(), nullptr);
}

// ---- Jobs -----------------------------------------------------------------------------------------

TEST_F(DocTasksTest, StartupAllRunsTheWalkOnATaskThreadBehindTheDialog) {
    // The walk waits until the dialog is up: a job that ends first closes the dialog untitled.
    task->holdWalks = true;
    window.onTick = [&](CCancelProcessDialog&) { task->release.Set(); };
    // Returns after the dialog has closed. The job closes it here, so the walk is over when the
    // counters are read.
    doc.StartupAll();
    EXPECT_EQ(task->startups, 1);
    ASSERT_EQ(window.runs, 1);
    EXPECT_EQ(window.kinds[0], kCancelKindStartAll);
    EXPECT_EQ(window.titles[0], "Starting background tasks ...");
    EXPECT_EQ(window.results[0], IDOK) << "ended by the job, not by Cancel";
    EXPECT_EQ(CCellDoc::GetCurrentCancelDialog(), nullptr);
    EXPECT_EQ(doc.GetTaskTarget(), nullptr) << "the job clears its target";
}

// Start-up, cancel and forced-end jobs run on threads below the windows' priority; the thread
// that asked keeps its own.
TEST_F(DocTasksTest, TaskThreadsRunBelowNormalPriority) {
    const int own = TaskNode::OwnNiceValue();
    // If the nice value could not be read, the comparisons below would mean nothing.
    ASSERT_NE(own, -100);
    // Linux has no nice value above 19, so a test run already at 19 expects 19 again.
    const int below = std::min(own + platform::kBelowNormalNiceSteps, 19);
    struct Case {
        const char* job;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"start-up", [&] { doc.StartupAll(); }},
        {"cancel",
         [&] {
             // Gives the cancel walk a running node to end; TaskNode::Cancel clears the flag
             // again.
             task->running = true;
             doc.CancelAll();
         }},
        {"forced end", [&] { EXPECT_EQ(doc.TerminateNode(task), 1); }},
    };
    for (const Case& c : cases) {
        // Every case expects the same value, so the one left by the previous job is wiped first;
        // otherwise a job that never walked the node would pass.
        task->walkNice = -100;
        c.run();
        // Waiting here keeps one job from overlapping the next and makes sure the walk has stored
        // its value.
        ASSERT_TRUE(doc.WaitForTaskThreads(platform::kInfinite)) << c.job;
        EXPECT_EQ(task->walkNice.load(), below) << c.job;
        EXPECT_EQ(TaskNode::OwnNiceValue(), own) << c.job;
    }
}

TEST_F(DocTasksTest, StartupGroupNeedsASelectedCell) {
    // With a machine selected nothing is started and no dialog opens. The task node hangs under
    // the cell, so selecting the cell reaches it.
    doc.SetSelectedNode(machine);
    doc.StartupGroup();
    EXPECT_EQ(window.runs, 0);
    EXPECT_EQ(task->startups, 0);

    doc.SetSelectedNode(cell);
    doc.StartupGroup();
    EXPECT_EQ(window.runs, 1);
    EXPECT_EQ(window.kinds[0], kCancelKindStartGroup);
    EXPECT_EQ(task->startups, 1);
}

TEST_F(DocTasksTest, CancelAllWhileTasksRunEndsThemWithTheAbortEvent) {
    task->running = true;
    // Holds the cancel until the dialog's first tick, so that the dialog is up long enough to take
    // its title.
    task->holdWalks = true;
    window.onTick = [&](CCancelProcessDialog&) { task->release.Set(); };
    EXPECT_FALSE(doc.CanCloseDocument());
    doc.CancelAll();
    EXPECT_EQ(task->cancels, 1);
    EXPECT_TRUE(task->cancelGotAbortEvent) << "the nodes cancel with the application's abort event";
    EXPECT_FALSE(task->running);
    ASSERT_EQ(window.runs, 1);
    EXPECT_EQ(window.kinds[0], kCancelKindCloseAll);
    EXPECT_EQ(window.titles[0], "Closing background tasks ...");
    EXPECT_TRUE(doc.CanCloseDocument());
}

TEST_F(DocTasksTest, CancelJobWithAbortSetLeavesTheTargetButStillEndsTheDialog) {
    // With the abort event already set the job skips its walk, so no node is cancelled. It still
    // ends the dialog, but unlike a finished start-up it leaves the task target at the root.
    GetAbortEvent().Set();
    doc.CancelAll();
    EXPECT_EQ(task->cancels, 0);
    // at() throws when no dialog ran, so the test fails instead of reading past the end.
    EXPECT_EQ(window.results.at(0), IDOK);
    EXPECT_EQ(doc.GetTaskTarget(), doc.GetRootNode());
}

TEST_F(DocTasksTest, CloseAndRemovalRefusedWhileAJobRuns) {
    task->holdWalks = true;
    // The tick callback can run many times. Checking once keeps the list of messages at a fixed
    // length.
    bool checked = false;
    window.onTick = [&](CCancelProcessDialog&) {
        if (checked)
            return;
        checked = true;
        // The start-up walk is under way on its thread.
        EXPECT_TRUE(doc.HasRunningTaskThreads());
        EXPECT_FALSE(doc.CanCloseDocument());
        EXPECT_FALSE(doc.SaveModified());
        EXPECT_EQ(doc.DeleteNode(machine, nullptr), CCellDoc::RemoveResult::kBusy);
        // Set last, because each check above needs the walk still held on its thread.
        task->release.Set();
    };
    doc.StartupAll();
    EXPECT_TRUE(checked);
    // One message from CanCloseDocument and one from SaveModified; the refused DeleteNode answers
    // kBusy without showing this one.
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{kMsgOpenTransfers, kMsgOpenTransfers}));
    // The dialog may close a little before the task thread is gone, and the document stays closed
    // to closing until then.
    ASSERT_TRUE(doc.WaitForTaskThreads(60000));
    EXPECT_TRUE(doc.CanCloseDocument());
}

TEST_F(DocTasksTest, CloseRefusedWhileATransferRuns) {
    // No job is started here: a node that reports a running transfer is enough for both refusals,
    // each with its own message.
    task->running = true;
    EXPECT_FALSE(doc.CanCloseDocument());
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{kMsgOpenTransfers, kMsgOpenTransfers}));
    task->running = false;
    EXPECT_TRUE(doc.CanCloseDocument());
}

TEST_F(DocTasksTest, TerminateNodePollsUntilIdleThenForcesTheEnd) {
    // The termination polls again while the answer is above 0, so these three answers give three
    // polls, and the forced end follows once.
    task->pollScript = {2, 1, 0};
    EXPECT_EQ(doc.TerminateNode(task), 1);
    EXPECT_EQ(task->polls, 3);
    EXPECT_EQ(task->forcedEnds, 1);
    EXPECT_FALSE(task->lastForceLog) << "nobody pressed Cancel";
    EXPECT_EQ(window.kinds.at(0), kCancelKindCloseTask);
    EXPECT_FALSE(GetAbortEvent().IsSet());
}

TEST_F(DocTasksTest, CancelPressedDuringTerminationForcesTheEndAndLogsIt) {
    auto command = std::make_unique<TaskNode>(CELLNODE_COMMAND);
    command->SetName("Send");
    command->pollScript = std::vector<int>(1000, 1);  // never idle by itself
    TaskNode* send = command.get();
    machine->AddTail(std::move(command));
    // The fixture attached the tree before this command was added, so the new node is attached on
    // its own.
    doc.AttachNodes(send);
    window.onTick = [](CCancelProcessDialog& dialog) { dialog.OnCancel(); };

    EXPECT_EQ(doc.TerminateNode(send), 1);
    // The dialog closed at the Cancel; the termination goes on until its thread ends.
    ASSERT_TRUE(doc.WaitForTaskThreads(60000));
    EXPECT_EQ(window.kinds.at(0), kCancelKindCloseGroup) << "a command's termination is kind 4";
    EXPECT_EQ(window.results.at(0), IDCANCEL);
    EXPECT_EQ(send->forcedEnds, 1);
    // The line goes to the log of the machine that holds the command, not to the command itself.
    EXPECT_TRUE(AnyContains(MachineLines(), "USER Forced Termination of Protocol: Send"));
    EXPECT_FALSE(GetAbortEvent().IsSet()) << "the termination clears the abort event when it ends";
}

TEST_F(DocTasksTest, CancelSelectedCommandLogsOnItsMachineThenTerminates) {
    auto command = std::make_unique<TaskNode>(CELLNODE_COMMAND);
    command->SetName("Receive");
    command->running = true;
    TaskNode* receive = command.get();
    machine->AddTail(std::move(command));
    doc.AttachNodes(receive);
    doc.SetSelectedNode(receive);

    // Two jobs run one after the other, each with its own dialog: first the cancel, then the
    // termination. The forced end comes even though the node is idle by then, but without a Cancel
    // it leaves no log line.
    doc.CancelSelectedTask();
    EXPECT_EQ(receive->cancels, 1);
    EXPECT_EQ(receive->forcedEnds, 1);
    EXPECT_TRUE(AnyContains(MachineLines(), "USER Cancels Protocol: Receive"));
    EXPECT_FALSE(AnyContains(MachineLines(), "USER Forced Termination")) << "no Cancel was pressed";
    EXPECT_EQ(window.kinds, (std::vector<int>{kCancelKindCloseTask, kCancelKindCloseGroup}));
}

TEST_F(DocTasksTest, StopAllCancelsAndTerminatesEveryDocument) {
    // A second open document shows that the stop reaches every document and not just the
    // fixture's.
    CCellDoc other;
    other.OnNewDocument();
    TaskNode* busy = AddChildNode(*other.GetRootNode(), std::make_unique<TaskNode>(), "Busy");
    other.AttachNodes(other.GetRootNode());
    busy->running = true;
    busy->pollScript = {1, 0};
    task->running = true;

    EXPECT_FALSE(CancelAllCellDocuments()) << "nobody pressed Cancel";
    EXPECT_TRUE(GetStopRequestEvent().IsSet());
    EXPECT_EQ(task->cancels, 1);
    EXPECT_EQ(busy->cancels, 1);
    // The script {1, 0} needs two polls before the node reads as idle; more are allowed, as a
    // finished script keeps answering 0.
    EXPECT_GE(busy->polls, 2);
    EXPECT_EQ(busy->forcedEnds, 1);
    EXPECT_EQ(task->forcedEnds, 1);
    EXPECT_EQ(window.kinds, (std::vector<int>{kCancelKindCloseAll, kCancelKindCloseAll, kCancelKindCloseAll}));

    // The stop request stays set after the stop; starting everything again is what clears it.
    StartupAllCellDocuments();
    EXPECT_FALSE(GetStopRequestEvent().IsSet());
    EXPECT_EQ(task->startups, 1);
}

TEST_F(DocTasksTest, RunningTaskCounterNeverGoesBelowZero) {
    doc.DecrementRunningTasks();
    EXPECT_EQ(doc.GetRunningTaskCount(), 0);
    doc.IncrementRunningTasks();
    doc.IncrementRunningTasks();
    EXPECT_FALSE(doc.IsIdle());
    // Two tasks minus five would be -3; the counter stops at 0 and returns that.
    EXPECT_EQ(doc.AddRunningTasks(-5), 0);
    EXPECT_TRUE(doc.IsIdle());
    doc.IncrementRunningTasks();
    doc.ResetRunningTasks();
    EXPECT_TRUE(doc.IsIdle());
}

TEST_F(DocTasksTest, PollAllTasksAnswersMinusOneOnAbort) {
    task->pollScript = {3};
    EXPECT_EQ(doc.PollAllTasks(), 3);
    // The script is used up, so a normal poll would now answer 0. The -1 therefore comes from the
    // abort event alone.
    GetAbortEvent().Set();
    EXPECT_EQ(doc.PollAllTasks(), -1);
}
