#pragma once
// Window tests whose document's commands send through a test plug-in (the loopback, mostly).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cell_frame_test.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"
#include "shell/ui/cancel_process_dialog.h"
#include "support/poll_until.h"

// The command node sends its start-up file (written into nc) or the files it is given to the
// device folder, its machine without a send delay; with stall every write blocks until the run
// is cancelled. Null when node is no command.
inline CProtocolHeaderNode* PrepareLoopbackCommand(CCellNodeBase* node, const std::string& nc,
                                                   const std::string& device, const std::string& file, bool stall) {
    auto* command = dynamic_cast<CProtocolHeaderNode*>(node);
    if (command == nullptr)
        return nullptr;
    dynamic_cast<CMachineNode*>(command->GetParent())->Delay = 0;
    command->StartupDirectory = nc;
    command->StartupFile = file;
    command->SetInitialTransferFlags(kTransferSend);
    command->AddTail(engine_test::MakeProtocolNode(
        engine_test::kLoop,
        "dir=" + device + ";end=threadcomplete;idle_write=threadcomplete" + (stall ? ";delay_ms=600000" : "")));
    std::ofstream(nc + "/" + file, std::ios::binary) << std::string(5000, 'G');
    return command;
}

// "Cell A" with "Mill 1" (command "Send A") and "Mill 2" (command "Send B"); mill1, when given,
// points at Mill 1 so a test can add to it.
inline std::unique_ptr<CCellNode> MakeTwoMillCell(CMachineNode** mill1 = nullptr) {
    auto cell = std::make_unique<CCellNode>();
    cell->SetName("Cell A");
    for (const auto& [machineName, commandName] : {std::pair{"Mill 1", "Send A"}, std::pair{"Mill 2", "Send B"}}) {
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName(machineName);
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName(commandName);
        machine->AddTail(std::move(command));
        if (mill1 != nullptr && std::string(machineName) == "Mill 1")
            *mill1 = machine.get();
        cell->AddTail(std::move(machine));
    }
    return cell;
}

// A test plug-in loaded, an "nc" folder of files to send and a "device" folder they arrive in;
// runs a test left going end before the documents close.
class PluginCommandTest : public CellFrameTest {
protected:
    static constexpr int kRunTimeoutMs = 30000;

    explicit PluginCommandTest(const engine_test::PluginKind& plugin) : m_Plugin(plugin) {}

    void SetUp() override {
        CellFrameTest::SetUp();
        protocols.Add(m_Plugin.file);
        ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
        std::filesystem::create_directories(nc);
        std::filesystem::create_directories(device);
    }

    void TearDown() override {
        std::function<void(CCellNodeBase*)> stop = [&](CCellNodeBase* node) {
            if (auto* command = dynamic_cast<CProtocolHeaderNode*>(node)) {
                if (command->IsRunning())
                    command->Stop(true);
                command->WaitForIdle(nullptr, kRunTimeoutMs);
            }
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                stop(node->GetNext(pos));
        };
        for (wxDocument* open : manager->GetDocumentsVector())
            if (auto* cell = dynamic_cast<CCellDocument*>(open); cell != nullptr && cell->GetModel().GetRootNode())
                stop(cell->GetModel().GetRootNode());
        CellFrameTest::TearDown();
    }

    void Deliver() {
        DrainCellDocumentHints();
        ProcessPendingEvents();
    }

    bool WaitIdle(CProtocolHeaderNode* command) {
        return test_support::PollUntil(
            [&] {
                Deliver();
                return !command->IsRunning();
            },
            std::chrono::milliseconds(kRunTimeoutMs));
    }

    test_support::ScopedTempDir temp;
    const std::string nc = temp.Join("nc");
    const std::string device = temp.Join("device");
    engine_test::ProtocolsFolder protocols;
    ScopedEngineServices engine;

private:
    const engine_test::PluginKind& m_Plugin;
};

// The loopback plug-in loaded, the processing dialog in a window.
class LoopbackCommandTest : public PluginCommandTest {
protected:
    LoopbackCommandTest() : PluginCommandTest(engine_test::kLoop) {}

    CProtocolHeaderNode* PrepareCommand(const std::string& name, const std::string& file, bool stall) {
        return PrepareLoopbackCommand(FindNode(name), nc, device, file, stall);
    }

    CWxCancelDialogWindow cancelWindow;
    ScopedCancelDialogWindow cancelScope{cancelWindow};
};
