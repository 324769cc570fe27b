// Hints: immediate delivery, the queue with its coalescing, the drain limits and node deletion.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/cell_task_events.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "support/recording_engine_host.h"

using namespace celltree_test;

namespace {

// One object plays both host roles, so the fixture can register it twice and read timer runs,
// dispatched machines and polls from the same place.
class CountingHost : public ICellDocWindowHost, public RecordingEngineHost {
public:
    void RunTimerRoutine() override { ++timerRuns; }
    int timerRuns = 0;
};

// Counts the start-up walks that reach it (they run on a document task thread).
class StartupCounter : public CCellNode {
public:
    int Startup() override {
        ++startups;
        return 0;
    }
    std::atomic<int> startups{0};
};

// Counts its destructions, to see when a deleted node really goes.
class CountedFile : public CFileNode {
public:
    // The counter is held by reference, so the node must be destroyed before the caller's int goes
    // out of scope. The tests delete the node within their own body for that reason.
    explicit CountedFile(int& deaths) : m_Deaths(deaths) {}
    ~CountedFile() override { ++m_Deaths; }

private:
    int& m_Deaths;
};

// The hosts are registered by the last members, before the constructor body creates the new
// document, and are unregistered first on destruction, while the document, the view and the host
// object still exist.
class HintsTest : public CellTreeTest {
protected:
    HintsTest() : m_WindowHost(host), m_EngineHost(host) {
        doc.OnNewDocument();
        connection = doc.AddView(&view);
        cell = AddChild<CCellNode>(*doc.GetRootNode(), "cell");
        starter = AddChild<StartupCounter>(*doc.GetRootNode(), "starter");
        // Attaching once covers both nodes added above. Nodes that a test adds later need their
        // own call.
        doc.AttachNodes(doc.GetRootNode());
    }

    // Posts from a thread that is not the document's, so the hints are queued instead of
    // delivered. The join makes sure they are all in the queue on return, and the value numbers
    // them from 0.
    void PostFromWorker(int type, int count = 1) {
        std::thread([&] {
            for (int i = 0; i < count; ++i)
                doc.PostHint(std::make_unique<CCellHint>(cell, type, i), false);
        }).join();
    }

    // Empties the queue without delivering anything, so the view sees none of these hints. The
    // loop ends at the null that an empty queue returns.
    std::vector<int> QueuedTypes() {
        std::vector<int> types;
        while (std::unique_ptr<CCellHint> hint = doc.PopHint())
            types.push_back(hint->m_Type);
        return types;
    }

    CountingHost host;
    CCellDoc doc;
    RecordingView view;
    ViewConnection connection;
    CCellNode* cell = nullptr;
    StartupCounter* starter = nullptr;

private:
    ScopedCellDocWindowHost m_WindowHost;
    ScopedCellDocEngineHost m_EngineHost;
};

}  // namespace

// A progress hint replaces the last queued hint only if that one has the same type. For 8, 9, 9,
// 10 the second 9 finds a 9 at the tail and takes its place, giving 8, 9, 10; for 9, 4, 9 the tail
// is 4, so both stay.
TEST_F(HintsTest, ProgressHintsCoalesceOnlyAtTheTail) {
    struct Case {
        std::vector<int> posted;
        std::vector<int> queued;
        const char* why;
    };
    const Case cases[] = {
        {{9, 9}, {9}, "equal read progress at the tail is replaced"},
        {{12, 12, 12}, {12}, "equal write progress at the tail is replaced"},
        {{9, 12, 9}, {9, 12, 9}, "progress of the other direction in between keeps both"},
        {{9, 4, 9}, {9, 4, 9}, "any other hint in between keeps both"},
        {{8, 9, 9, 10}, {8, 9, 10}, "start and done hints stay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (int type : c.posted)
            PostFromWorker(type);
        // Reading the types also empties the queue, so the tail left by one case cannot merge with
        // the first hint of the next.
        EXPECT_EQ(QueuedTypes(), c.queued);
    }
    // The newer progress hint is the one kept.
    PostFromWorker(9, 3);
    std::unique_ptr<CCellHint> kept = doc.PopHint();
    ASSERT_NE(kept, nullptr);
    // The three hints carried the values 0, 1 and 2; keeping 2 shows that the last one replaced
    // the others.
    EXPECT_EQ(kept->m_Value, 2);
}

// Views get a second word with each hint. It is 0 for immediate delivery; after a drain it depends
// on the type: the state and command queue hints carry the queued word, the write data and log
// line hints carry 0.
TEST_F(HintsTest, ImmediateAndQueuedDeliveryWords) {
    doc.PostHint(std::make_unique<CCellHint>(cell, HINT_DISPLAY_STATE, 8), false);
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].lHint, 0u);  // delivered at once: 0 whatever the type
    EXPECT_EQ(view.seen[0].value, 8);

    // Queued on the document's own thread: still queued, delivered by the next drain.
    doc.QueueStateHint(cell, 3);
    EXPECT_EQ(view.seen.size(), 1u);
    PostFromWorker(HINT_WRITE_DATA);
    PostFromWorker(HINT_LOG_LINE);
    PostFromWorker(HINT_COMMAND_QUEUE_CHANGED);
    EXPECT_EQ(view.seen.size(), 1u);  // a worker's hints wait for the drain
    // Four hints: the state hint queued on this thread and the three from workers, delivered in
    // the order they were queued.
    EXPECT_EQ(doc.ProcessQueuedHints(), 4);
    ASSERT_EQ(view.seen.size(), 5u);
    EXPECT_EQ(view.seen[1].type, HINT_DISPLAY_STATE);
    EXPECT_EQ(view.seen[1].lHint, kQueuedHintWord);
    EXPECT_EQ(view.seen[2].lHint, 0u);
    EXPECT_EQ(view.seen[3].lHint, 0u);
    EXPECT_EQ(view.seen[4].lHint, kQueuedHintWord);
}

// One pass handles at most 1001 hints, or 101 while a stop is requested. From 5000, the first pass
// leaves 3999, the second 3898, and the tick with its two passes 1896.
TEST_F(HintsTest, DrainLimits) {
    PostFromWorker(HINT_UPDATE, 5000);
    EXPECT_EQ(doc.ProcessQueuedHints(), 1001);
    GetStopRequestEvent().Set();
    EXPECT_EQ(doc.ProcessQueuedHints(), 101);
    // The event must be reset before the tick, or its two passes would be held to 101 hints each.
    GetStopRequestEvent().Reset();
    DrainCellDocumentHints();  // two passes per tick
    EXPECT_EQ(doc.GetQueuedHintCount(), 5000u - 1001 - 101 - 2002);
    // Ordinary hints never start the nodes; that takes the start-up marker used in the next test.
    EXPECT_EQ(starter->startups, 0);
}

// The marker is queued first and lifts the limit for the pass that meets it: the marker and 3000
// updates make 3001 in one go. A later drain finds nothing and must not start the nodes again.
TEST_F(HintsTest, StartupMarkerLiftsTheLimitAndStartsOnce) {
    doc.ScheduleAutoStartup();
    PostFromWorker(HINT_UPDATE, 3000);
    EXPECT_EQ(doc.ProcessQueuedHints(), 3001);
    EXPECT_EQ(starter->startups, 1);
    EXPECT_EQ(doc.GetQueuedHintCount(), 0u);
    EXPECT_EQ(doc.ProcessQueuedHints(), 0);
    EXPECT_EQ(starter->startups, 1);

    // With start-up ignored, no marker is queued at all.
    theGlobal.SetIgnoreStartup(1);
    doc.ScheduleAutoStartup();
    EXPECT_EQ(doc.GetQueuedHintCount(), 0u);
}

TEST_F(HintsTest, DeletingTheSelectionSelectsTheParentFirst) {
    int deaths = 0;
    auto owned = std::make_unique<CountedFile>(deaths);
    // Ownership moves to the cell, so this pointer dangles after the deletion. From then on it is
    // only compared as an address and never dereferenced.
    CountedFile* file = owned.get();
    cell->AddTail(std::move(owned));
    doc.AttachNodes(file);
    doc.UpdateNode(file, HINT_SELECT_NODE, nullptr);
    EXPECT_EQ(doc.GetSelectedNode(), file);
    doc.SetCommandTarget(file, {"/nc/a"});
    PostFromWorker(HINT_UPDATE);  // a queued hint about a node that goes away
    std::thread([&] { doc.PostHint(std::make_unique<CCellHint>(file, HINT_READ_DATA, 0), false); }).join();
    // Drops the hints of the set-up, so that the indexes below count only what the deletion sends.
    view.seen.clear();

    // The view must leave the node while it still exists: the selection moves to the parent, then
    // the delete hint is delivered, and only then is the node destroyed. The command target that
    // named it is cleared too.
    doc.UpdateNode(file, HINT_NODE_DELETED, nullptr);
    ASSERT_EQ(view.seen.size(), 2u);
    EXPECT_EQ(view.seen[0].type, HINT_SELECT_NODE);
    EXPECT_EQ(view.seen[0].node, cell);
    EXPECT_EQ(view.seen[1].type, HINT_NODE_DELETED);
    EXPECT_EQ(view.seen[1].node, file);
    EXPECT_EQ(deaths, 1);  // destroyed with the delete hint, after its delivery
    EXPECT_EQ(doc.GetSelectedNode(), cell);
    EXPECT_EQ(doc.GetCommandTarget(), nullptr);
    EXPECT_EQ(cell->GetChildCount(), 0u);
    EXPECT_TRUE(doc.IsModified());
    // Hints about the deleted node never reach the views.
    EXPECT_EQ(QueuedTypes(), (std::vector<int>{HINT_UPDATE}));
}

// Deletion is ignored for the root, for a node outside the document and for null: no hint reaches
// the view and the document stays unmodified.
TEST_F(HintsTest, UpdateNodeRules) {
    doc.SetModifiedFlag(false);
    doc.UpdateNode(doc.GetRootNode(), HINT_NODE_DELETED, nullptr);
    CFileNode detached;
    doc.UpdateNode(&detached, HINT_NODE_DELETED, nullptr);
    doc.UpdateNode(nullptr, HINT_NODE_DELETED, nullptr);
    EXPECT_TRUE(view.seen.empty());
    EXPECT_FALSE(doc.IsModified());

    struct Case {
        int type;
        int delivered;
        bool modifies;
    };
    // The name and modified hints are passed on and mark the document as modified. Types with no
    // handling of their own here, such as 99, arrive as a plain update and leave the flag alone.
    const Case cases[] = {{HINT_UPDATE, HINT_UPDATE, false},
                          {HINT_MODIFIED, HINT_MODIFIED, true},
                          {HINT_NAME_CHANGED, HINT_NAME_CHANGED, true},
                          {HINT_DISPLAY_STATE, HINT_UPDATE, false},
                          {HINT_LOG_LINE, HINT_UPDATE, false},
                          {99, HINT_UPDATE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Flag and view are cleared for each row, or a modifying row would make the later ones
        // look modified as well.
        doc.SetModifiedFlag(false);
        view.seen.clear();
        doc.UpdateNode(cell, c.type, nullptr);
        ASSERT_EQ(view.seen.size(), 1u);
        EXPECT_EQ(view.seen[0].type, c.delivered);
        EXPECT_EQ(doc.IsModified(), c.modifies);
    }
}

// The hint is posted for the command, but the dispatcher must be given the machine above it,
// followed by one search poll.
TEST_F(HintsTest, CommandQueueHintRunsTheMachineDispatcher) {
    FakeMachineNode* machine = AddChild<FakeMachineNode>(*cell, "m");
    FakeTaskNode* command = AddChild<FakeTaskNode>(*machine, "c");
    doc.AttachNodes(machine);
    doc.UpdateNode(command, HINT_COMMAND_QUEUE_CHANGED, nullptr);
    EXPECT_EQ(host.dispatched, (std::vector<CCellNodeBase*>{machine}));
    EXPECT_EQ(host.polls, 1);
    // Not below a machine: the step ends before the search poll.
    doc.UpdateNode(cell, HINT_COMMAND_QUEUE_CHANGED, nullptr);
    EXPECT_EQ(host.dispatched.size(), 1u);
    EXPECT_EQ(host.polls, 1);
}

// A log line hint without data, posted on the document's thread, refreshes every view first and
// then drains the queue. The view therefore sees three hints, the refresh and the two waiting
// updates, and the timer routine runs once.
TEST_F(HintsTest, FlushRequestRefreshesAndDrains) {
    PostFromWorker(HINT_UPDATE, 2);
    doc.PostHint(std::make_unique<CCellHint>(cell, HINT_LOG_LINE, 0), false);
    ASSERT_EQ(view.seen.size(), 3u);
    EXPECT_EQ(view.seen[0].type, 0);  // refresh everything
    EXPECT_EQ(view.seen[1].type, HINT_UPDATE);
    EXPECT_EQ(host.timerRuns, 1);
    EXPECT_EQ(doc.GetQueuedHintCount(), 0u);
}

// The length is given explicitly, so the zero byte in the middle survives and all 3 bytes are
// kept. A terminator follows at index 3, outside the counted length. Empty text, or a null pointer
// even with a length, clears the data.
TEST_F(HintsTest, HintDataIsACopy) {
    CCellHint hint(cell, HINT_READ_DATA, 0);
    const char bytes[] = {'a', '\0', 'b'};
    hint.SetData(bytes, sizeof(bytes));
    ASSERT_NE(hint.GetData(), nullptr);
    EXPECT_EQ(hint.GetDataLength(), 3u);
    EXPECT_EQ(hint.GetData()[2], 'b');
    EXPECT_EQ(hint.GetData()[3], '\0');
    hint.SetText("");
    EXPECT_EQ(hint.GetData(), nullptr);
    hint.SetData(nullptr, 5);
    EXPECT_EQ(hint.GetData(), nullptr);
}

// A worker never changes the tree itself: its deletion waits for the drain on the document's thread.
TEST_F(HintsTest, DeletionFromAWorkerHappensOnTheDocumentThread) {
    int deaths = 0;
    auto owned = std::make_unique<CountedFile>(deaths);
    CountedFile* file = owned.get();
    cell->AddTail(std::move(owned));
    doc.AttachNodes(file);
    std::thread([&] { doc.UpdateNode(file, HINT_NODE_DELETED, nullptr); }).join();
    // The worker has already been joined, so the unchanged tree shows that the request is only
    // queued and not merely late.
    EXPECT_EQ(cell->GetChildCount(), 1u);
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(view.seen.empty());
    EXPECT_EQ(doc.ProcessQueuedHints(), 1);
    EXPECT_EQ(cell->GetChildCount(), 0u);
    EXPECT_EQ(deaths, 1);
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].type, HINT_NODE_DELETED);
    EXPECT_EQ(view.seen[0].lHint, 0u);  // carried out as an immediate delivery
}
