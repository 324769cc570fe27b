// The one removal path of the cell document: every way a node leaves the tree refuses busy
// subtrees, tells the views and leaves no reference behind (selection, targets, queued hints),
// and the gate that threads outliving the document post through.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "support/recording_engine_host.h"

using namespace celltree_test;

namespace {

// Counts its destructions, to see when a deleted node really goes.
template <class Base>
class Counted : public Base {
public:
    explicit Counted(int& deaths) : m_Deaths(deaths) {}
    ~Counted() override { ++m_Deaths; }

private:
    int& m_Deaths;
};

// Deletes the node of the first hint of the given type it sees, as a view's command would.
class DeletingView : public IDocumentView {
public:
    DeletingView(CCellDoc& doc, int type) : m_Doc(doc), m_Type(type) {}
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint == nullptr || hint->GetHint()->m_Type != m_Type || done)
            return;
        done = true;
        m_Doc.UpdateNode(hint->GetHint()->GetNode(), HINT_NODE_DELETED, this);
    }
    bool done = false;

private:
    CCellDoc& m_Doc;
    int m_Type;
};

// root -> cell -> machine -> command (a task node that runs when told) and
//         cell -> folder -> sub -> file.
class RemovalTest : public CellTreeTest {
protected:
    RemovalTest() : m_Host(host) {
        doc.OnNewDocument();
        cell = AddChild<CCellNode>(*doc.GetRootNode(), "cell");
        machine = AddChild<FakeMachineNode>(*cell, "machine");
        command = AddChild<Counted<FakeTaskNode>>(*machine, "command", commandDeaths);
        folder = AddChild<CFolderNode>(*cell, "folder");
        sub = AddChild<Counted<CFolderNode>>(*folder, "sub", subDeaths);
        file = AddChild<CFileNode>(*sub, "file");
        doc.AttachNodes(cell);
        connection = doc.AddView(&view);
    }

    void OnWorker(const std::function<void()>& work) { std::thread(work).join(); }

    bool IsChildOf(const CCellNodeBase* node, const CCellNodeBase* parent) {
        NodePosition pos = parent->GetHeadPosition();
        while (pos)
            if (parent->GetNext(pos) == node)
                return true;
        return false;
    }

    std::vector<int> SeenTypes() const {
        std::vector<int> types;
        for (const auto& seen : view.seen)
            types.push_back(seen.type);
        return types;
    }

    RecordingEngineHost host;
    CCellDoc doc;
    RecordingView view;
    ViewConnection connection;
    CCellNode* cell = nullptr;
    FakeMachineNode* machine = nullptr;
    FakeTaskNode* command = nullptr;
    CFolderNode* folder = nullptr;
    CFolderNode* sub = nullptr;
    CFileNode* file = nullptr;
    int commandDeaths = 0;
    int subDeaths = 0;

private:
    ScopedCellDocEngineHost m_Host;
};

}  // namespace

// A listing refresh empties a folder with DeleteAllChildren while the selection, the targets and
// a worker's queued hints still name nodes below it.
TEST_F(RemovalTest, DeleteAllChildrenLeavesNoReferenceBehind) {
    doc.UpdateNode(sub, HINT_SELECT_NODE, nullptr);
    doc.SetCommandTarget(sub, {"a.nc"});
    doc.SetListContextNode(file);
    doc.SetTaskTarget(file);
    OnWorker([&] {
        doc.PostHint(std::make_unique<CCellHint>(sub, HINT_COMMAND_QUEUE_CHANGED, 0), false);
        doc.QueueStateHint(file, 2);
        doc.PostHint(std::make_unique<CCellHint>(folder, HINT_UPDATE, 0), false);
    });
    view.seen.clear();

    ASSERT_TRUE(folder->DeleteAllChildren());

    EXPECT_EQ(subDeaths, 1);
    EXPECT_TRUE(folder->IsEmpty());
    EXPECT_EQ(doc.GetSelectedNode(), folder);
    EXPECT_EQ(doc.GetCommandTarget(), nullptr);
    EXPECT_TRUE(doc.GetCommandFiles().empty());
    EXPECT_EQ(doc.GetListContextNode(), nullptr);
    EXPECT_EQ(doc.GetTaskTarget(), nullptr);
    EXPECT_TRUE(doc.IsModified());
    // The views heard of it: the selection moved to the folder before the delete.
    EXPECT_EQ(SeenTypes(), (std::vector<int>{HINT_SELECT_NODE, HINT_NODE_DELETED}));
    EXPECT_EQ(view.seen[0].node, folder);

    // Only the hint about the surviving folder is left for the drain.
    view.seen.clear();
    EXPECT_EQ(doc.ProcessQueuedHints(), 1);
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].node, folder);
    EXPECT_TRUE(host.dispatched.empty());
}

// A view deletes the node of the hint it is handling; the other views and the after-delivery
// step (the machine's dispatcher for a queue hint) must not reach the freed node.
TEST_F(RemovalTest, AViewDeletingTheNodeOfItsHintEndsTheDeliveryCleanly) {
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued hint" : "immediate hint");
        auto* target = AddChild<Counted<FakeTaskNode>>(*machine, "doomed", commandDeaths);
        doc.AttachNodes(target);
        commandDeaths = 0;
        DeletingView deleter(doc, HINT_COMMAND_QUEUE_CHANGED);
        RecordingView later;
        ViewConnection first = doc.AddView(&deleter);
        ViewConnection second = doc.AddView(&later);

        if (queued) {
            OnWorker([&] { doc.PostHint(std::make_unique<CCellHint>(target, HINT_COMMAND_QUEUE_CHANGED, 0), false); });
            doc.ProcessQueuedHints();
        } else {
            doc.UpdateNode(target, HINT_COMMAND_QUEUE_CHANGED, nullptr);
        }

        EXPECT_TRUE(deleter.done);
        EXPECT_EQ(commandDeaths, 1);
        EXPECT_FALSE(IsChildOf(target, machine));
        // The later view saw the delete (nested) and then the queue hint, whose node is gone.
        ASSERT_FALSE(later.seen.empty());
        EXPECT_EQ(later.seen.back().type, HINT_COMMAND_QUEUE_CHANGED);
        EXPECT_EQ(later.seen.back().node, nullptr);
        EXPECT_TRUE(host.dispatched.empty());
    }
}

// "A busy node is never deleted": whichever path asks, a subtree with something running stays.
TEST_F(RemovalTest, BusySubtreesAreRefusedOnEveryPath) {
    auto* protocol = AddChild<CFileNode>(*command, "protocol");
    doc.AttachNodes(protocol);
    command->running = true;
    struct Case {
        const char* what;
        std::function<bool()> remove;  // true when the path reports a removal
        bool tellsUser;
    };
    const Case cases[] = {
        {"the views' delete of the running command",
         [&] {
             doc.UpdateNode(command, HINT_NODE_DELETED, nullptr);
             return !IsChildOf(command, machine);
         },
         true},
        {"the views' delete of the cell above it",
         [&] {
             doc.UpdateNode(cell, HINT_NODE_DELETED, nullptr);
             return !IsChildOf(cell, doc.GetRootNode());
         },
         true},
        {"a child of the running command",
         [&] { return doc.DeleteNode(protocol, nullptr) == CCellDoc::RemoveResult::kRemoved; }, false},
        {"every child of the running command", [&] { return command->DeleteAllChildren(); }, false},
        {"every child of the machine", [&] { return machine->DeleteAllChildren(); }, false},
        {"every child of the root", [&] { return doc.GetRootNode()->DeleteAllChildren(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.stringIds.clear();
        view.seen.clear();
        EXPECT_FALSE(c.remove());
        EXPECT_EQ(commandDeaths, 0);
        EXPECT_TRUE(IsChildOf(protocol, command));
        EXPECT_TRUE(view.seen.empty());
        EXPECT_EQ(ui.stringIds, c.tellsUser ? std::vector<uint32_t>{115} : std::vector<uint32_t>{});
    }

    // Once the run ended the same requests go through.
    command->running = false;
    EXPECT_TRUE(command->DeleteAllChildren());
    EXPECT_EQ(doc.DeleteNode(command, nullptr), CCellDoc::RemoveResult::kRemoved);
    EXPECT_EQ(commandDeaths, 1);
}

// A worker asked for a delete while the command was idle; a run started before the drain.
TEST_F(RemovalTest, ADeleteQueuedBeforeARunStartedIsDroppedOnceTheNodeRuns) {
    OnWorker([&] { doc.UpdateNode(command, HINT_NODE_DELETED, nullptr); });
    EXPECT_TRUE(IsChildOf(command, machine));  // nothing changes off the document's thread
    command->running = true;
    doc.ProcessQueuedHints();
    EXPECT_TRUE(IsChildOf(command, machine));
    EXPECT_EQ(commandDeaths, 0);
    EXPECT_TRUE(ui.stringIds.empty());  // nobody asked the user: no box from the drain

    command->running = false;
    OnWorker([&] { doc.UpdateNode(command, HINT_NODE_DELETED, nullptr); });
    doc.ProcessQueuedHints();
    EXPECT_EQ(commandDeaths, 1);
}

// Requests queued by workers name their node by handle: a node deleted meanwhile is not
// selected, deleted twice or handed to the views.
TEST_F(RemovalTest, QueuedRequestsForADeletedNodeAreDropped) {
    OnWorker([&] {
        doc.UpdateNode(sub, HINT_SELECT_NODE, nullptr);
        doc.UpdateNode(sub, HINT_NODE_DELETED, nullptr);
        EXPECT_EQ(doc.DeleteNode(sub, nullptr), CCellDoc::RemoveResult::kWrongThread);
    });
    doc.UpdateNode(folder, HINT_SELECT_NODE, nullptr);
    const NodeHandle subHandle = sub->GetHandle();
    ASSERT_EQ(doc.DeleteNode(sub, nullptr), CCellDoc::RemoveResult::kRemoved);
    view.seen.clear();
    EXPECT_EQ(doc.ProcessQueuedHints(), 0);  // both requests went with the node
    EXPECT_EQ(doc.GetSelectedNode(), folder);
    EXPECT_TRUE(view.seen.empty());
    EXPECT_EQ(subDeaths, 1);
    EXPECT_EQ(doc.DeleteNode(subHandle.Resolve(), nullptr), CCellDoc::RemoveResult::kNotInTree);
}

TEST_F(RemovalTest, NodesOutsideTheTreeAreNotTheDocumentsToDelete) {
    CFolderNode loose;
    AddChild<CFileNode>(loose, "file");
    EXPECT_EQ(doc.DeleteNode(doc.GetRootNode(), nullptr), CCellDoc::RemoveResult::kNotInTree);
    EXPECT_EQ(doc.DeleteNode(nullptr, nullptr), CCellDoc::RemoveResult::kNotInTree);
    EXPECT_EQ(doc.DeleteNode(loose.GetAt(loose.GetHeadPosition()), nullptr), CCellDoc::RemoveResult::kNotInTree);
    // A tree of no document deletes its own children directly.
    EXPECT_TRUE(loose.DeleteAllChildren());
    EXPECT_TRUE(loose.IsEmpty());
}

// A thread that outlives the document (abandoned in a plug-in call) posts through the gate.
TEST(CellDocGateTest, PostsReachAnOpenDocumentAndAreDroppedAfterItCloses) {
    auto doc = std::make_unique<CCellDoc>();
    doc->OnNewDocument();
    CCellNode* cell = AddChild<CCellNode>(*doc->GetRootNode(), "cell");
    doc->AttachNodes(cell);
    std::shared_ptr<CellDocGate> gate = doc->GetGate();

    std::thread([&] {
        EXPECT_TRUE(gate->PostHint(std::make_unique<CCellHint>(cell, HINT_NAME_CHANGED, 0)));
        EXPECT_TRUE(gate->UpdateNode(cell->GetHandle(), HINT_SELECT_NODE));
        EXPECT_TRUE(gate->AddRunningTasks(1));
    }).join();
    EXPECT_EQ(doc->GetQueuedHintCount(), 2u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetRunningTaskCount(), 1);
    doc->ProcessQueuedHints();
    EXPECT_EQ(doc->GetSelectedNode(), cell);

    const NodeHandle cellHandle = cell->GetHandle();
    doc.reset();
    EXPECT_FALSE(gate->IsOpen());
    std::thread([&] {
        EXPECT_FALSE(gate->PostHint(std::make_unique<CCellHint>(nullptr, HINT_LOG_LINE, 0)));
        EXPECT_FALSE(gate->UpdateNode(cellHandle, HINT_NODE_DELETED));
        EXPECT_FALSE(gate->AddRunningTasks(-1));
    }).join();
    EXPECT_FALSE(cellHandle.IsAlive());
}

TEST(ViewConnectionTest, DestroyingTheConnectionRemovesTheView) {
    CCellDoc doc;
    doc.OnNewDocument();
    RecordingView view;
    {
        ViewConnection connection = doc.AddView(&view);
        EXPECT_TRUE(connection.IsConnected());
        EXPECT_FALSE(doc.AddView(&view).IsConnected());  // one connection per view
        ViewConnection moved = std::move(connection);
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_EQ(doc.GetViewCount(), 1u);
        doc.UpdateNode(doc.GetRootNode(), HINT_UPDATE, nullptr);
        EXPECT_EQ(view.seen.size(), 1u);
    }
    EXPECT_EQ(doc.GetViewCount(), 0u);
    doc.UpdateNode(doc.GetRootNode(), HINT_UPDATE, nullptr);
    EXPECT_EQ(view.seen.size(), 1u);

    // A connection may outlive its document.
    auto other = std::make_unique<CCellDoc>();
    ViewConnection late = other->AddView(&view);
    other.reset();
    EXPECT_FALSE(late.IsConnected());
}

// Workers post hints and update requests by handle through the gate while the document's thread
// deletes and adds nodes and drains; then the document closes under the still-posting workers.
// Under the sanitizers nothing may touch a freed node or a freed document.
TEST(CellDocStressTest, WorkersPostWhileNodesComeAndGoAndTheDocumentCloses) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 300;
    auto doc = std::make_unique<CCellDoc>();
    doc->OnNewDocument();
    RecordingView view;
    ViewConnection connection = doc->AddView(&view);
    std::shared_ptr<CellDocGate> gate = doc->GetGate();

    // Handles the workers pick from; the document's thread publishes them.
    std::mutex lock;
    std::vector<NodeHandle> handles;
    auto addFolder = [&] {
        CFolderNode* folder = AddChild<CFolderNode>(*doc->GetRootNode(), "folder");
        doc->AttachNodes(folder);
        std::lock_guard<std::mutex> guard(lock);
        handles.push_back(folder->GetHandle());
    };
    for (int i = 0; i < 8; ++i)
        addFolder();

    std::atomic<int> refusedAfterClose{0};
    std::atomic<bool> closed{false};
    std::atomic<int> round{0};
    std::atomic<long> posts{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const int types[] = {HINT_UPDATE, HINT_DISPLAY_STATE, HINT_SELECT_NODE, HINT_NODE_DELETED, HINT_LOG_LINE};
            int lastRound = -1;
            int postedThisRound = 0;
            for (unsigned i = 0;; ++i) {
                const bool wasClosed = closed.load();
                if (!wasClosed) {
                    // A few posts per round of the document's thread keep the queue small.
                    const int current = round.load();
                    if (current != lastRound) {
                        lastRound = current;
                        postedThisRound = 0;
                    } else if (postedThisRound >= 8) {
                        std::this_thread::yield();
                        continue;
                    }
                    ++postedThisRound;
                }
                NodeHandle target;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    target = handles[(i * 7 + static_cast<unsigned>(w)) % handles.size()];
                }
                const int type = types[i % 5];
                const bool taken = type == HINT_SELECT_NODE || type == HINT_NODE_DELETED
                                       ? gate->UpdateNode(target, type)
                                       : gate->PostHint(std::make_unique<CCellHint>(target, type, static_cast<int>(i)));
                posts.fetch_add(1);
                if (wasClosed) {
                    EXPECT_FALSE(taken);
                    if (refusedAfterClose.fetch_add(1) > 50 * kWorkers)
                        return;
                }
            }
        });
    }
    for (int r = 0; r < kRounds; ++r) {
        // Every round overlaps fresh posts from the workers.
        const long before = posts.load();
        round.store(r + 1);  // a new round after `before` was read: the workers post again
        while (posts.load() < before + kWorkers)
            std::this_thread::yield();
        if (r % 3 == 0) {
            NodePosition head = doc->GetRootNode()->GetHeadPosition();
            if (head)
                doc->DeleteNode(doc->GetRootNode()->GetAt(head), nullptr);
        }
        addFolder();
        doc->ProcessQueuedHints();
        if (CCellNodeBase* selected = doc->GetSelectedNode()) {
            EXPECT_TRUE(selected == doc->GetRootNode() || selected->GetParent() == doc->GetRootNode());
        }
    }
    EXPECT_FALSE(view.seen.empty());
    connection.Disconnect();
    doc.reset();
    closed.store(true);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_GT(refusedAfterClose.load(), 50 * kWorkers);
}
