/*
 * Builds a small document tree around one machine and lets tests hang scripted commands below it.
 * A test sets a command's public fields to choose its answers, drives the machine, then reads the
 * call counters and recorded arguments. The tree owns the nodes, so the raw pointers given to
 * tests are good only while the document lives. Hints left by the fixture's own setup are drained
 * before the test body runs.
 */
#pragma once
// Shared pieces of the machine node tests: a stand-in command whose activity, idle answers and
// settings the test sets, and a fixture with a private registry folder, a recording user
// interface and a document.

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/cell_parent_node.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/plain_nodes.h"
#include "engine/machine/command_queue.h"
#include "engine/machine/machine_command.h"
#include "engine/machine/machine_node.h"
#include "foundation/settings.h"
#include "support/running_flag.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace machine_test {

class FakeCommand : public CCellParentNodeBase, public IMachineCommand {
public:
    std::string_view GetArchiveClassName() const override { return "FakeCommand"; }
    int GetNodeType() const override { return CELLNODE_COMMAND; }
    bool IsTask() const override { return true; }
    bool IsAccessible() const override { return accessible; }
    bool IsRunning() const override { return running; }
    // The two requests compare the whole value, 1 for send and 2 for receive, so a value of 3
    // answers no to both.
    bool IsSendRequested() const override { return initialTransferFlags == 1; }
    bool IsReceiveRequested() const override { return initialTransferFlags == 2; }
    int Startup() override {
        ++startupCalls;
        return startupAnswer;
    }
    // Cancel and Stop only record the call. The command stays running and active until
    // TerminateRun is called or the test clears the fields.
    bool Cancel(platform::Event*) override {
        ++cancelCalls;
        return true;
    }
    void Stop(bool bUser) override {
        ++stopCalls;
        lastStopUser = bUser;
    }
    void StartRun(CellFileList* files) override {
        ++startRunCalls;
        // The list is copied because the test inspects it later; a null pointer is recorded as an
        // empty list.
        startedFiles = files != nullptr ? *files : CellFileList{};
        running = true;
        active = true;
    }
    void AddFilesToRun(CellFileList*) override { ++addFilesCalls; }

    bool IsActive() const override { return active; }
    // Answers at once and ignores the timeout. An idle command returns 0 even when the cancel
    // event is set; only a nonzero answer turns into -1 then.
    int WaitForIdle(const platform::Event* hCancel, int) override {
        if (waitAnswer != 0 && hCancel != nullptr && hCancel->IsSet())
            return -1;
        return waitAnswer;
    }
    void TerminateRun() override {
        ++terminateCalls;
        running = false;
        active = false;
    }
    void SyncRunIdleWithBusy() override { ++syncCalls; }
    uint32_t GetInitialTransferFlags() const override { return initialTransferFlags; }
    uint32_t GetFlags2() const override { return flags2; }
    uint32_t GetFlags3() const override { return flags3; }
    uint32_t GetCommandIcon() const override { return icon; }
    uint32_t GetFlags1() const override { return flags1; }
    std::string GetRemoteKeyword() const override { return keyword; }
    bool StartCommand(CCommandNode& request) override {
        // The request is recorded before the answer is decided, so refused starts appear in
        // started too.
        started.push_back({request.m_Files, request.m_Parameters, request.m_Flags, request.m_Delay});
        if (!startAnswer)
            return false;
        // Passing null empties startedFiles, so the files of a StartCommand are found in started
        // instead.
        StartRun(nullptr);
        return true;
    }
    uint32_t GetTransferFlags() const override { return transferFlags; }
    bool IsUserCancelled() const override { return userCancelled; }
    bool CloseLastPort() override {
        ++closePortCalls;
        return true;
    }

    // What each StartCommand was given.
    struct Started {
        CellFileList files;
        std::list<std::string> parameters;
        uint32_t flags;
        uint32_t delay;
    };

    bool accessible = true;
    RunningFlag running{this, false};
    // Atomic, so another thread may read it while the test changes it.
    std::atomic<bool> active{false};
    int waitAnswer = 0;
    int startupAnswer = 0;
    uint32_t initialTransferFlags = 0;
    uint32_t flags2 = 0;
    uint32_t flags3 = 0;
    uint32_t icon = 0;
    uint32_t flags1 = 0;
    std::string keyword;
    bool startAnswer = true;
    uint32_t transferFlags = 0;
    bool userCancelled = false;
    int closePortCalls = 0;
    std::vector<Started> started;
    int startupCalls = 0;
    int cancelCalls = 0;
    int stopCalls = 0;
    bool lastStopUser = false;
    int startRunCalls = 0;
    int addFilesCalls = 0;
    int terminateCalls = 0;
    int syncCalls = 0;
    CellFileList startedFiles;
};

// A private registry and program folder, message boxes recorded, process state reset around the test,
// and a document holding root -> cell -> machine.
class MachineTest : public ::testing::Test {
protected:
    MachineTest() : m_UiScope(ui) {
        theGlobal.InitPaths(programFolder.Join("Vexa"));
        document = std::make_unique<CCellDoc>();
        document->OnNewDocument();
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell 1");
        auto node = std::make_unique<CMachineNode>();
        node->SetName("Mill 1");
        // The pointer is taken before the move below, which leaves node empty.
        machine = node.get();
        cell->AddTail(std::move(node));
        document->GetRootNode()->AddTail(std::move(cell));
        document->AttachNodes(document->GetRootNode());
        // Empties the hint queue, so a test sees only the hints it causes itself.
        while (document->PopHint()) {
        }
    }
    // Members are destroyed in reverse order, which would end m_UiScope before the document.
    // Resetting the document here lets it go while the recording user interface and the private
    // folders are still in place.
    ~MachineTest() override { document.reset(); }

    FakeCommand* AddCommand(const std::string& name) {
        auto command = std::make_unique<FakeCommand>();
        command->SetName(name);
        FakeCommand* raw = command.get();
        machine->AddTail(std::move(command));
        // Adding the node to the tree is followed by attaching it to the document, as the
        // constructor does for the first nodes.
        document->AttachNodes(raw);
        return raw;
    }

    // Display-state hints queued so far as (node, state), oldest first; the queue is emptied.
    std::vector<std::pair<CCellNodeBase*, int>> TakeStateHints() {
        std::vector<std::pair<CCellNodeBase*, int>> states;
        // Hints of other types are removed and dropped as well, so they cannot be examined after
        // this call.
        while (auto hint = document->PopHint())
            if (hint->m_Type == HINT_DISPLAY_STATE)
                states.emplace_back(hint->GetNode(), hint->m_Value);
        return states;
    }

    // Declared first and so destroyed last, after everything below that may touch process state.
    test_support::ScopedProcessState processState;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedTempDir programFolder;
    test_support::ScopedRegistryDir registry;
    celltree_test::RecordingUserInterface ui;
    std::unique_ptr<CCellDoc> document;
    // Not owned: it points into the document's tree.
    CMachineNode* machine = nullptr;

private:
    ScopedUserInterface m_UiScope;
};

}  // namespace machine_test
