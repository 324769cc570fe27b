#pragma once
// A command under a machine in a document, its device folder and its NC folder, for end-to-end
// runs through the test plug-ins. The machine records every notification the run passes to it,
// so tests can wait for one and check what the machine was told.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/machine/machine_log.h"
#include "engine/run/command_run.h"
#include "protocol_chain_test_helpers.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace engine_test {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string Pattern(size_t size, unsigned seed) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline constexpr int kRunTimeoutMs = 30000;

// A machine with the processors a run reports to: it records each notification and answers 0.
class RecordingMachine : public CMachineNode {
public:
    struct Note {
        int code;
        std::string text;
        bool isError;
    };

    int QueueMessageCommand(CCellNodeBase* command, int code, const std::string& text, bool isError) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            notes_.push_back({code, text, isError});
            arrived_.notify_all();
        }
        return passThrough ? CMachineNode::QueueMessageCommand(command, code, text, isError) : 0;
    }
    int ProcessRemoteCommands(CCellNodeBase* caller, const unsigned char* data, uint32_t length, int param) override {
        return passThrough ? CMachineNode::ProcessRemoteCommands(caller, data, length, param) : 1;
    }
    bool RequeueBusyCommands() override { return passThrough ? CMachineNode::RequeueBusyCommands() : false; }

    // The machine's own processors run after the notification is recorded.
    std::atomic<bool> passThrough{false};

    std::vector<Note> Notes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    void ClearNotes() {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.clear();
    }
    // The notifications with this code, in order.
    std::vector<Note> NotesWith(int code) const {
        std::vector<Note> found;
        for (const Note& note : Notes())
            if (note.code == code)
                found.push_back(note);
        return found;
    }
    // Waits until a notification with the code (and a text holding textPart) has arrived.
    bool WaitForNote(int code, const std::string& textPart = "") {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(kRunTimeoutMs), [&] {
            return std::any_of(notes_.begin(), notes_.end(), [&](const Note& n) {
                return n.code == code && n.text.find(textPart) != std::string::npos;
            });
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Note> notes_;
};

class CommandRunTest : public ChainTest {
protected:
    std::unique_ptr<CMachineNode> MakeMachine() override { return std::make_unique<RecordingMachine>(); }

    void SetUp() override {
        ChainTest::SetUp();
        // The machine goes into a document: log lines are kept there and hints are queued.
        doc_ = std::make_unique<CCellDoc>();
        doc_->OnNewDocument();
        mill_ = static_cast<RecordingMachine*>(machine_.get());
        doc_->GetRootNode()->AddTail(std::move(machine_));
        doc_->AttachNodes(doc_->GetRootNode());
        mill_->Delay = 0;
        nc_ = temp_.Join("nc");
        device_ = temp_.Join("device");
        std::filesystem::create_directories(nc_);
        std::filesystem::create_directories(device_);
        command_->StartupDirectory = nc_;
    }

    void TearDown() override {
        doc_.reset();
        ChainTest::TearDown();
    }

    CCommandRun& Run() { return *command_->m_Run; }

    // The device settings of a loopback (or last) protocol keeping files in the device folder.
    std::string Device(const std::string& more = "") const {
        return "dir=" + device_ + ";end=threadcomplete;idle_write=threadcomplete" + (more.empty() ? "" : ";" + more);
    }

    void AddProtocol(const PluginKind& kind, const std::string& settings = "") {
        command_->AddTail(MakeProtocolNode(kind, settings));
    }

    // A fresh chain of one protocol (its fault counters start again).
    void ReplaceProtocol(const PluginKind& kind, const std::string& settings = "") {
        command_->DestroyProtocolChain();
        command_->RemoveAllProtocols();
        AddProtocol(kind, settings);
    }

    // Starts a run and waits until it is idle again.
    bool RunToEnd(const std::vector<std::string>& files) {
        if (!Run().StartRunWithFiles(&files))
            return false;
        return Run().WaitForIdle(nullptr, kRunTimeoutMs) == 0;
    }

    // Cancels a run (a serving one waits for that) and waits until it is idle.
    bool CancelAndWait() {
        command_->Cancel(nullptr);
        return Run().WaitForIdle(nullptr, kRunTimeoutMs) == 0;
    }

    // Waits until the machine log holds a line with text (the log has no event: a bounded poll).
    bool WaitForLog(const std::string& text, int timeoutMs = kRunTimeoutMs) {
        return test_support::PollUntil([&] { return Logged(text); }, std::chrono::milliseconds(timeoutMs));
    }

    // The one way these tests remove a node: through the document. Refused while a command of the
    // subtree runs; the threads a finished run may still have are stopped before the node goes.
    bool DeleteNode(CCellNodeBase* node) {
        std::vector<CProtocolHeaderNode*> commands;
        CollectCommands(node, commands);
        for (CProtocolHeaderNode* command : commands)
            if (command->IsRunning() || command->WaitForIdle(nullptr, 0) != 0)
                return false;
        for (CProtocolHeaderNode* command : commands)
            command->StopRunThreads(false);
        doc_->UpdateNode(node, HINT_NODE_DELETED, nullptr);
        return true;
    }

    static void CollectCommands(CCellNodeBase* node, std::vector<CProtocolHeaderNode*>& out) {
        if (auto* command = dynamic_cast<CProtocolHeaderNode*>(node))
            out.push_back(command);
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            CollectCommands(node->GetNext(pos), out);
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        mill_->LockMessages();
        auto pos = mill_->GetFirstMessagePosition();
        char buffer[4096];
        while (mill_->GetNextMessage(pos, buffer, sizeof buffer))
            lines.emplace_back(buffer);
        mill_->UnlockMessages();
        std::reverse(lines.begin(), lines.end());
        return lines;
    }

    // Whether a log line holds text. The log cuts its lines at a fixed length and the paths in a
    // text are as long as the machine's temporary folder makes them: a cut line holds as much of
    // the text as fits (at least its first 16 characters).
    bool Logged(const std::string& text) {
        const std::vector<std::string> lines = LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return LineHolds(line, text); });
    }
    static bool LineHolds(const std::string& fullLine, const std::string& text) {
        static const size_t limit = FormatMachineLogLine(std::string(4096, 'x')).size();
        const size_t least = std::min<size_t>(text.size(), 16);
        if (fullLine.find(text) != std::string::npos)
            return true;
        if (fullLine.size() < limit)
            return false;
        const std::string line = fullLine.substr(0, limit - kErrorPipeTruncatedMarker.size());
        for (size_t at = 0; at + least <= line.size(); ++at) {
            if (line.compare(at, std::string::npos, text, 0, line.size() - at) == 0)
                return true;
        }
        return false;
    }

    void ExpectIdleAfterRun() {
        EXPECT_EQ(Run().GetRunFlags() & kRunInProgressBits, 0u);
        EXPECT_TRUE(command_->Activity().Pair(CommandActivityKind::Run).idle.IsSet());
        EXPECT_FALSE(command_->IsRunning());
        EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
    }

    test_support::ScopedTempDir temp_;
    // Received names may be redirected to the default data folder: it lies in the test's folder.
    test_support::ScopedEnv dataHome_{"XDG_DATA_HOME", temp_.Join("data")};
    test_support::ScopedEnv stateHome_{"XDG_STATE_HOME", temp_.Join("state")};
    test_support::ScopedEnv configHome_{"XDG_CONFIG_HOME", temp_.Join("config")};
    std::unique_ptr<CCellDoc> doc_;
    RecordingMachine* mill_ = nullptr;
    std::string nc_;
    std::string device_;
};

}  // namespace engine_test
