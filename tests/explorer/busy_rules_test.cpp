// What the edit rules answer while runs start and end: every node's Rename, Delete, Copy, Drag and
// Properties answers against those of the walk over its subtree that IsBusy used to make.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"

namespace busy_rules_test {

using celltree_test::AddChild;

// IsBusy as the walk answered it: the node runs or one of its children is busy; a folder never is.
bool WalkedBusy(const CCellNodeBase& node) {
    // Asked before anything else, so a run below a folder makes neither the folder nor, through
    // it, the nodes above busy.
    if (dynamic_cast<const CFolderNode*>(&node) != nullptr)
        return false;
    if (node.IsRunning())
        return true;
    // GetNext returns the child at pos and moves pos on, so it may be called only once per round.
    for (NodePosition pos = node.GetHeadPosition(); pos;)
        if (WalkedBusy(*node.GetNext(pos)))
            return true;
    return false;
}

// The rules of each node kind with the walk in place of IsBusy.
struct Answers {
    // Both functions that build an Answers fill it by position, so the order of these fields must
    // match theirs.
    bool busy, rename, remove, copy, drag, properties;
    bool operator==(const Answers&) const = default;
};

// Lets a failed EXPECT_EQ print the answers by name.
std::ostream& operator<<(std::ostream& out, const Answers& a) {
    return out << "busy " << a.busy << ", rename " << a.rename << ", delete " << a.remove << ", copy " << a.copy
               << ", drag " << a.drag << ", properties " << a.properties;
}

// Starts from the plain rule that a busy node refuses everything, then corrects the answers that
// depend on more than the node's own subtree.
Answers WalkedAnswers(const CCellNodeBase& node) {
    const bool busy = WalkedBusy(node);
    Answers a{busy, !busy, !busy, !busy, !busy, false};
    // Properties also look upwards: a run in the node or an ancestor closes them, even where the
    // subtree below is idle.
    a.properties = !busy && !node.IsSelfOrAncestorRunning() && CanShowNodeProperties(node);
    const CCellNodeBase* machine = node.GetAncestorOfType(CELLNODE_MACHINE);
    const bool machineBusy = machine != nullptr && WalkedBusy(*machine);
    // While "Send" runs, "Receive" is idle but "Mill 1" is busy, so "Receive" can be renamed yet
    // not deleted, copied or dragged. A scheduled file asks just its machine before a drag, and
    // folders and files can be dragged at any time. Without a machine above, machineBusy is false.
    if (dynamic_cast<const CProtocolHeaderNode*>(&node) != nullptr)
        a.remove = a.copy = a.drag = !busy && !machineBusy;
    else if (dynamic_cast<const CScheduleFileNode*>(&node) != nullptr)
        a.drag = !machineBusy;
    else if (dynamic_cast<const CFolderNode*>(&node) != nullptr || dynamic_cast<const CFileNode*>(&node) != nullptr)
        a.drag = true;
    return a;
}

// The same six answers from the rules under test. A command that gives no answer for the node
// counts as disabled.
Answers RuleAnswers(const CCellNodeBase& node, const CCellDoc& doc) {
    return {node.IsBusy(),  node.CanRename(), node.CanDelete(),
            node.CanCopy(), node.CanDrag(),   IsTreeCommandEnabled(tree_cmd::kProperties, &node, doc).value_or(false)};
}

// Sets the command's own run bits and leaves the machine's task count alone; the tests raise and
// lower that separately.
void StartRun(CProtocolHeaderNode* command) { command->m_Run->SetRunFlagBits(kRunInProgressBits); }

// root > cell "Cell A" > machine "Mill 1" (commands "Send" and "Receive", schedule "Shift" with
// "p.nc"), machine "Lathe" (command "Load"); folder "Programs" > machine "Stored" (command "Old"),
// a machine a stored file may hold inside a folder.
class BusyRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        theGlobal.Reset();
        doc.OnNewDocument();
        root = doc.GetRootNode();
        cell = AddChild<CCellNode>(*root, "Cell A");
        mill = AddChild<CMachineNode>(*cell, "Mill 1");
        send = AddChild<CProtocolHeaderNode>(*mill, "Send");
        receive = AddChild<CProtocolHeaderNode>(*mill, "Receive");
        schedule = AddChild<CScheduleNode>(*mill, "Shift");
        scheduled = AddChild<CScheduleFileNode>(*schedule, "p.nc");
        lathe = AddChild<CMachineNode>(*cell, "Lathe");
        load = AddChild<CProtocolHeaderNode>(*lathe, "Load");
        programs = AddChild<CFolderNode>(*root, "Programs");
        stored = AddChild<CMachineNode>(*programs, "Stored");
        old = AddChild<CProtocolHeaderNode>(*stored, "Old");
        doc.AttachNodes(root);
        // The count belongs to the class, not to this document, so the tests compare with this
        // starting value instead of with 0.
        marksBefore = CCellNodeBase::CountRunningMarks();
    }
    void TearDown() override { theGlobal.Reset(); }

    // Collected afresh on each call, parents before children, because the steps move and destroy
    // nodes. The std::function gives the lambda a name to call itself by.
    std::vector<CCellNodeBase*> AllNodes() {
        std::vector<CCellNodeBase*> nodes;
        std::function<void(CCellNodeBase*)> walk = [&](CCellNodeBase* node) {
            nodes.push_back(node);
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                walk(node->GetNext(pos));
        };
        walk(root);
        return nodes;
    }

    // Every node's answers equal the walk's; returns how many nodes were busy.
    int CheckEveryNode() {
        // Counts the walk's answers, not the rules', so the number checks the step independently
        // of what is being tested.
        int busy = 0;
        for (CCellNodeBase* node : AllNodes()) {
            SCOPED_TRACE(node->GetName());
            const Answers walked = WalkedAnswers(*node);
            EXPECT_EQ(RuleAnswers(*node, doc), walked);
            busy += walked.busy ? 1 : 0;
        }
        return busy;
    }

    FakeUserInterface ui;
    ScopedUserInterface install{ui};
    CCellDoc doc;
    // Borrowed pointers: the tree owns the nodes, and a pointer dangles once its node is
    // destroyed.
    CRootNode* root = nullptr;
    CCellNode* cell = nullptr;
    CMachineNode* mill = nullptr;
    CProtocolHeaderNode* send = nullptr;
    CProtocolHeaderNode* receive = nullptr;
    CScheduleNode* schedule = nullptr;
    CScheduleFileNode* scheduled = nullptr;
    CMachineNode* lathe = nullptr;
    CProtocolHeaderNode* load = nullptr;
    CFolderNode* programs = nullptr;
    CMachineNode* stored = nullptr;
    CProtocolHeaderNode* old = nullptr;
    size_t marksBefore = 0;
};

TEST_F(BusyRulesTest, EveryRuleAnswersAsTheWalkWhileRunsStartAndEnd) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int busyNodes;  // by the walk: a check that the step did what it says
    };
    // The steps build on each other and cannot be reordered. "Send" running makes itself, "Mill
    // 1", "Cell A" and the root busy, 4 nodes; "Receive" adds one, 5. "Old" adds just itself and
    // "Stored", 2, since "Programs" stops it. Moving "Lathe" to the root frees "Cell A", so 6
    // becomes 5.
    const Step steps[] = {
        {"all idle", [] {}, 0},
        {"a command inside a folder runs alone: the folder keeps it from the root", [&] { StartRun(old); }, 2},
        {"it ends", [&] { old->m_Run->ClearRunFlagBits(kRunInProgressBits); }, 0},
        {"a command's run starts", [&] { StartRun(send); }, 4},
        {"its machine counts the task", [&] { mill->IncrementRunningTasks(); }, 4},
        {"a second command of the machine starts", [&] { StartRun(receive); }, 5},
        {"the first run's read side ends", [&] { send->m_Run->ClearRunFlagBits(kRunReadInProgress); }, 5},
        {"its write side ends", [&] { send->m_Run->ClearRunFlagBits(kRunWriteInProgress); }, 5},
        {"the first run ends", [&] { send->m_Run->ClearRunFlagBits(kRunInProgress); }, 4},
        {"another machine's command starts", [&] { StartRun(load); }, 6},
        {"that machine counts it", [&] { lathe->IncrementRunningTasks(); }, 6},
        {"a machine inside a folder runs: the folder keeps it to itself", [&] { StartRun(old); }, 8},
        {"and counts it", [&] { stored->IncrementRunningTasks(); }, 8},
        {"the first machine's count ends", [&] { mill->DecrementRunningTasks(); }, 8},
        {"the second command of the first machine ends", [&] { receive->m_Run->ClearRunFlagBits(kRunInProgressBits); },
         6},
        {"a running machine is moved to the root", [&] { root->AddTail(cell->RemoveChild(lathe)); }, 5},
        {"the run under the folder is stopped for good", [&] { old->m_Run->TerminateRun(); }, 4},
        {"its machine's count is reset", [&] { stored->ResetRunningTasks(); }, 3},
        {"the moved machine's run ends", [&] { load->m_Run->ClearRunFlagBits(kRunInProgressBits); }, 2},
        {"and its count", [&] { lathe->DecrementRunningTasks(); }, 0},
    };
    for (const Step& step : steps) {
        // Names the step when one of the comparisons in it fails.
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(CheckEveryNode(), step.busyNodes);
    }
    EXPECT_EQ(CCellNodeBase::CountRunningMarks(), marksBefore) << "a mark outlived its run";
}

TEST_F(BusyRulesTest, ARunningNodeThatGoesTakesItsMarkAlong) {
    StartRun(load);
    lathe->IncrementRunningTasks();
    EXPECT_TRUE(root->IsBusy());
    // One mark for the command's run and one for the machine's task count.
    EXPECT_EQ(CCellNodeBase::CountRunningMarks(), marksBefore + 2);
    // RemoveChild hands over the machine and reset destroys it with its command in mid-run. From
    // here on lathe and load must not be used; the checks below go by root.
    cell->RemoveChild(lathe).reset();
    EXPECT_EQ(CCellNodeBase::CountRunningMarks(), marksBefore);
    EXPECT_FALSE(root->IsBusy());
    EXPECT_EQ(CheckEveryNode(), 0);
}

}  // namespace busy_rules_test
