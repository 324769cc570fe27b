// The group node's kept log lines and its log-line hints.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"

using namespace celltree_test;

namespace {

// One cell below the root and one connected view. The connection is declared after the document
// and the view, so it is destroyed first, while both still exist.
class GroupNodeTest : public CellTreeTest {
protected:
    GroupNodeTest() {
        auto root = std::make_unique<CRootNode>();
        // The raw pointer stays valid after the root is moved into the document, because moving
        // the unique_ptr changes the owner and not the node's address.
        cell = AddChild<CCellNode>(*root, "cell");
        doc.SetRootNode(std::move(root));
        connection = doc.AddView(&view);
    }

    // Walks the kept lines from the newest on and copies each one. The message lock is held for
    // the whole walk, so the position cannot be upset by a thread that logs in between.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        cell->LockMessages();
        CCellGroupNode::MessagePosition pos = cell->GetFirstMessagePosition();
        char buffer[256];
        while (cell->GetNextMessage(pos, buffer, sizeof(buffer)))
            lines.emplace_back(buffer);
        cell->UnlockMessages();
        return lines;
    }

    CCellDoc doc;
    RecordingView view;
    ViewConnection connection;
    CCellNode* cell = nullptr;
};

}  // namespace

TEST_F(GroupNodeTest, KeepsTheNewest80LinesNewestFirst) {
    for (int i = 1; i <= 81; ++i)
        cell->LogMessage("line " + std::to_string(i), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 80u);
    EXPECT_EQ(cell->GetMessageCount(), 80);
    EXPECT_EQ(lines.front(), "line 81");
    EXPECT_EQ(lines.back(), "line 2");
    EXPECT_EQ(view.seen.size(), 81u);
    EXPECT_EQ(view.seen.back().lHint, 0u);
    EXPECT_EQ(view.seen.back().value, cell->GetState());
}

TEST_F(GroupNodeTest, EmptyLineKeepsNothingButPostsAHintWithoutData) {
    // A log hint carries the node's state as its value; 5 makes that visible in the queued hint
    // below.
    cell->SetState(5);
    // From another thread the hint waits in the queue: a log line without data.
    std::thread([&] { cell->LogMessage("", 0); }).join();
    EXPECT_EQ(cell->GetMessageCount(), 0);
    std::unique_ptr<CCellHint> queued = doc.PopHint();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->m_Type, HINT_LOG_LINE);
    EXPECT_EQ(queued->GetNode(), cell);
    EXPECT_EQ(queued->m_Value, 5);
    EXPECT_EQ(queued->GetData(), nullptr);

    // On the document's thread such a hint is a flush request: every view refreshes.
    cell->LogMessage("", 0);
    EXPECT_EQ(cell->GetMessageCount(), 0);
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].type, 0);  // no hint object: refresh everything
}

TEST_F(GroupNodeTest, NodeWithoutDocumentDropsLines) {
    CCellNode detached;
    detached.LogMessage("lost", 0);
    EXPECT_EQ(detached.GetMessageCount(), 0);
}

TEST_F(GroupNodeTest, LongLineIsCutToTheBuffer) {
    const std::string line(300, 'x');
    cell->LogMessage(line, 0);
    cell->LockMessages();
    CCellGroupNode::MessagePosition pos = cell->GetFirstMessagePosition();
    char buffer[256];
    // The filler shows that the call itself writes the terminator: of the 300 characters, 255 fit
    // and the last byte must change from 'z' to zero.
    std::fill(std::begin(buffer), std::end(buffer), 'z');
    ASSERT_TRUE(cell->GetNextMessage(pos, buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
    EXPECT_EQ(buffer[255], '\0');
    // Position 0 marks the end of the walk, so the next call returns false; a null buffer is
    // refused as well.
    EXPECT_EQ(pos, 0u);
    EXPECT_FALSE(cell->GetNextMessage(pos, buffer, sizeof(buffer)));
    EXPECT_FALSE(cell->GetNextMessage(pos, nullptr, 10));
    cell->UnlockMessages();
}

// With 3 lines trimming changes nothing. With 80, m0 to m79, it removes just m0, which leaves 79
// lines and room for one more.
TEST_F(GroupNodeTest, TrimDropsTheOldestOnlyAtTheLimit) {
    for (int i = 0; i < 3; ++i)
        cell->AddMessage("m" + std::to_string(i));
    cell->TrimMessages();
    EXPECT_EQ(cell->GetMessageCount(), 3);
    for (int i = 3; i < 80; ++i)
        cell->AddMessage("m" + std::to_string(i));
    cell->TrimMessages();
    EXPECT_EQ(cell->GetMessageCount(), 79);
    EXPECT_EQ(Lines().back(), "m1");
}

// Many engine threads log at once while the GUI thread reads: the list never passes 80 lines
// and every walk sees whole lines.
TEST_F(GroupNodeTest, ConcurrentLoggersKeepAConsistentList) {
    // 8 threads with 400 lines each log 3200 lines, far above the limit, so the final count must
    // be exactly 80 however the threads interleave.
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    std::atomic<bool> go{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([&, t] {
            // The loggers spin until the flag is set, so that they start close together and really
            // compete for the list.
            while (!go.load()) {
            }
            for (int i = 0; i < kLinesEach; ++i)
                cell->LogMessage("thread " + std::to_string(t) + " line " + std::to_string(i), 0);
        });
    }
    go.store(true);
    int walks = 0;
    for (; walks < 200; ++walks) {
        // Each walk takes its own snapshot while lines are still being added. A torn or
        // half-written line would most likely fail the prefix check.
        const std::vector<std::string> lines = Lines();
        ASSERT_LE(lines.size(), 80u);
        for (const std::string& line : lines)
            ASSERT_EQ(line.rfind("thread ", 0), 0u) << line;
    }
    for (std::thread& thread : loggers)
        thread.join();
    EXPECT_EQ(cell->GetMessageCount(), 80);
    EXPECT_EQ(Lines().size(), 80u);
    // Hints from other threads wait in the queue for the document's thread.
    EXPECT_GT(doc.GetQueuedHintCount(), 0u);
}
