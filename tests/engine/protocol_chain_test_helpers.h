#pragma once
// A machine with one command whose protocol children name the test plug-ins, the plug-ins loaded
// into the program's library from a temporary Protocols folder, and one journal of every call
// the plug-ins see, in the order they saw them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "plugin_fixture.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"

namespace engine_test {

struct PluginKind {
    const char* file;
    uint32_t signature0;
    uint32_t layer;
    const char* name;
};

inline constexpr PluginKind kFirst{"test_first.so", 9002, 1, "Test First"};
inline constexpr PluginKind kMiddle{"test_middle.so", 9003, 2, "Test Middle"};
inline constexpr PluginKind kLast{"test_last.so", 9004, 4, "Test Last"};
inline constexpr PluginKind kHosted{"test_hosted.so", 9005, 2, "Test Hosted"};
inline constexpr PluginKind kLoop{"test_loop.so", 9001, 5, "Test Loopback"};
// The loopback with a settings page of its own.
inline constexpr PluginKind kPages{"test_pages.so", 9012, 5, "Test Pages"};
// The loopback as a protocol that asks the server for the file name (object type 74).
inline constexpr PluginKind kServer{"test_server.so", 74, 5, "Test Server Query"};

inline std::unique_ptr<CProtocolNode> MakeProtocolNode(const PluginKind& kind, const std::string& settings = "",
                                                       const std::string& storedPath = "") {
    auto node = std::make_unique<CProtocolNode>();
    CProtocolInfo& info = node->GetInfo();
    info.Version = 5;
    info.Build = 100;
    info.Signature[0] = kind.signature0;
    info.Signature[1] = 0x7E57;
    info.Signature[2] = 1;
    info.Signature[3] = 0;
    info.LayerFlags = kind.layer;
    info.Name = kind.name;
    info.DllName = storedPath.empty() ? std::string("/opt/elsewhere/") + kind.file : storedPath;
    if (!settings.empty())
        info.SetSettings(settings.data(), static_cast<uint32_t>(settings.size()));
    node->SetName(kind.name);
    return node;
}

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        theGlobal.InitPaths(folder_.Root() + "/Vexa");
        for (const PluginKind* kind : {&kFirst, &kMiddle, &kLast, &kHosted, &kLoop, &kServer})
            folder_.Add(kind->file);
        ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(folder_.Path()));
        for (const PluginKind* kind : {&kFirst, &kMiddle, &kLast, &kHosted, &kLoop, &kServer}) {
            auto module = std::make_unique<PluginModule>(folder_.Slash() + kind->file);
            ASSERT_TRUE(module->IsOpen());
            module->Control("");
            module->ClearJournal();
            module->SetSink(&ChainTest::Collect, this);
            modules_.push_back(std::move(module));
        }
        auto machine = MakeMachine();
        machine->SetName("Mill");
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName("Send");
        command_ = command.get();
        machine->AddTail(std::move(command));
        machine_ = std::move(machine);
    }

    void TearDown() override {
        // A call a test left blocked in a plug-in goes on, and its thread ends on its own.
        for (auto& module : modules_)
            module->ReleaseHung();
        machine_.reset();
        // Calls abandoned inside the plug-ins (slow devices deaf to cancels) come back before the
        // plug-ins are unloaded (a bounded poll: the calls have no event of their own).
        test_support::PollUntil([] { return CProtocolInstance::CallsInFlightInProcess() == 0; },
                                std::chrono::seconds(60));
        EXPECT_EQ(CProtocolInstance::CallsInFlightInProcess(), 0);
        for (auto& module : modules_)
            module->SetSink(nullptr, nullptr);
        modules_.clear();
        ResetProcessState();
    }

    // The machine the command sits under (a fake may record what the run tells it).
    virtual std::unique_ptr<CMachineNode> MakeMachine() { return std::make_unique<CMachineNode>(); }

    PluginModule& Module(const PluginKind& kind) {
        for (size_t i = 0; i < modules_.size(); ++i) {
            const PluginKind* kinds[] = {&kFirst, &kMiddle, &kLast, &kHosted, &kLoop, &kServer};
            if (kinds[i] == &kind)
                return *modules_[i];
        }
        return *modules_.front();
    }

    void AddProtocols(std::initializer_list<PluginKind> kinds) {
        for (const PluginKind& kind : kinds)
            command_->AddTail(MakeProtocolNode(kind));
    }

    std::vector<std::string> TakeJournal() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

    // The journal without instance numbers ("first#3 Open" -> "first Open").
    std::vector<std::string> TakeJournalPlain() {
        std::vector<std::string> lines = TakeJournal();
        for (std::string& line : lines) {
            const size_t hash = line.find('#');
            const size_t blank = line.find(' ');
            if (hash != std::string::npos && blank != std::string::npos && hash < blank)
                line.erase(hash, blank - hash);
        }
        return lines;
    }

    static void Collect(void* context, const char* line) {
        auto* self = static_cast<ChainTest*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(line);
        self->seen_.emplace_back(line);
        self->journalChanged_.notify_all();
    }

    // Waits until a journal line (of the whole test, taken or not) contains text; false after
    // timeoutMs (a limit for a broken test, never a pause).
    bool WaitForJournal(const std::string& text, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return journalChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& line : seen_)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }

    test_support::ScopedXdgFolders xdg_;
    test_support::ScopedRegistryDir registry_;
    FakeUserInterface ui_;
    ScopedUserInterface scopedUi_{ui_};
    ProtocolsFolder folder_;
    std::vector<std::unique_ptr<PluginModule>> modules_;
    std::unique_ptr<CMachineNode> machine_;
    CProtocolHeaderNode* command_ = nullptr;
    std::mutex mutex_;
    std::condition_variable journalChanged_;
    std::vector<std::string> lines_;
    std::vector<std::string> seen_;
};

}  // namespace engine_test
