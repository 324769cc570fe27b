// A machine's state follows its children's: the rule, and the document applying it as it
// delivers a state hint, before any view reads a state.

#include "celltree/machine_state_rule.h"

#include <gtest/gtest.h>

#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "support/recording_engine_host.h"

using namespace celltree_test;

namespace {

class Hosts : public ICellDocWindowHost, public RecordingEngineHost {};

// Records, with each state hint, the state its node's machine had when the view saw it.
class MachineReadingView : public IDocumentView {
public:
    explicit MachineReadingView(const CCellNodeBase& machine) : m_Machine(machine) {}
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint != nullptr && hint->GetHint() != nullptr && hint->GetHint()->m_Type == HINT_DISPLAY_STATE)
            machineStates.push_back(m_Machine.GetState());
    }
    std::vector<int> machineStates;

private:
    const CCellNodeBase& m_Machine;
};

class MachineStateRuleTest : public CellTreeTest {
protected:
    MachineStateRuleTest() : m_WindowHost(hosts), m_EngineHost(hosts) {
        doc.OnNewDocument();
        machine = AddChild<FakeMachineNode>(*doc.GetRootNode(), "machine");
        first = AddChild<FakeTaskNode>(*machine, "first");
        second = AddChild<FakeTaskNode>(*machine, "second");
        loose = AddChild<FakeTaskNode>(*doc.GetRootNode(), "loose");
        doc.AttachNodes(doc.GetRootNode());
    }

    Hosts hosts;
    CCellDoc doc;
    FakeMachineNode* machine = nullptr;
    FakeTaskNode* first = nullptr;
    FakeTaskNode* second = nullptr;
    FakeTaskNode* loose = nullptr;

private:
    ScopedCellDocWindowHost m_WindowHost;
    ScopedCellDocEngineHost m_EngineHost;
};

}  // namespace

TEST(MachineStateRule, WhenAMachineFollowsItsChildren) {
    struct Case {
        int m, c;
        bool update;
    };
    const Case cases[] = {
        {2, 2, false},                               // equal
        {0, 2, true},  {5, 1, true},  {8, 0, true},  // machine in none of 1, 2, 3, 9
        {1, 0, true},  {9, 8, true},  {3, 8, true},  // children idle or done
        {1, 3, true},  {3, 2, true},                 // both in 1..3
        {9, 2, false}, {2, 9, false}, {1, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldUpdateMachineState(c.m, c.c), c.update) << c.m << " " << c.c;
}

TEST(MachineStateRule, FollowChildStatesTakesTheGreatestChildState) {
    struct Case {
        int machineState;
        std::vector<int> childStates;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {0, {2, 5, 1}, 5, "the greatest child state, wherever it stands"},
        {5, {}, 0, "no children: idle"},
        {1, {0, 0}, 0, "a colour goes when every child is idle"},
        {2, {3, 1}, 3, "a colour follows another colour"},
        {9, {5, 2}, 9, "several runs stay while a child runs"},
        {9, {8, 0}, 8, "several runs end when the children are done"},
        {4, {4}, 4, "already the same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeMachineNode machine;
        for (int state : c.childStates) {
            auto child = std::make_unique<FakeTaskNode>();
            child->SetState(state);
            machine.AddTail(std::move(child));
        }
        machine.SetState(c.machineState);
        EXPECT_EQ(FollowChildStates(machine), c.expected != c.machineState);
        EXPECT_EQ(machine.GetState(), c.expected);
    }
}

TEST_F(MachineStateRuleTest, TheMachineMovesBeforeTheViewsSeeAChildsState) {
    MachineReadingView reader(*machine);
    ViewConnection readerConnection = doc.AddView(&reader);
    first->SetState(5);
    doc.PostStateHint(first, 5, nullptr);
    EXPECT_EQ(machine->GetState(), 5);
    // Queued from the document's own thread: the machine moves when the drain delivers it.
    second->SetState(6);
    doc.QueueStateHint(second, 6);
    EXPECT_EQ(machine->GetState(), 5);
    doc.ProcessQueuedHints();
    EXPECT_EQ(reader.machineStates, (std::vector<int>{5, 6}));
}

TEST_F(MachineStateRuleTest, OnlyAChildsStateHintMovesAMachine) {
    machine->SetState(7);
    first->SetState(2);
    // The machine's own hint and a node outside any machine leave the machine as it is.
    doc.PostStateHint(machine, 7, nullptr);
    loose->SetState(3);
    doc.PostStateHint(loose, 3, nullptr);
    doc.PostHint(std::make_unique<CCellHint>(first, HINT_UPDATE, 0), false);
    EXPECT_EQ(machine->GetState(), 7);
    doc.PostStateHint(first, 2, nullptr);
    EXPECT_EQ(machine->GetState(), 2);
}
