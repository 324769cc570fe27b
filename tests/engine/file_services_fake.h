// A command for the file-service tests: a plain node with the file services, its settings in a
// struct, its log lines, send list and receive queue recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_node_base.h"
#include "engine/files/command_file_services.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Plays both roles a file-service test needs, the command's node and its file services, so
// CommandNode simply returns the object itself. Calls on the services change plain lists and
// counters that a test then inspects, and log lines pass through LogMessage into the log. The
// methods that touch the settings, the log, the send list or the receive queue take one mutex, and
// the getters return copies.
class FakeFileCommand : public CCellNodeBase, public CCommandFileServices {
public:
    FakeFileCommand() { m_BusyRetryPauseMs = 1; }

    CCellNodeBase& CommandNode() override { return *this; }
    const CCellNodeBase& CommandNode() const override { return *this; }
    CommandFileSettings GetFileSettings() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return settings;
    }
    void ClearSendList() override {
        std::lock_guard<std::mutex> lock(mutex_);
        sendList.clear();
    }
    void AppendToSendList(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sendList.push_back(path);
    }
    void ClearReceiveQueue() override {
        std::lock_guard<std::mutex> lock(mutex_);
        receiveQueue.clear();
    }
    void AppendToReceiveQueue(const std::string& name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        receiveQueue.push_back(name);
    }
    // Counts the call only; the send list and receive queue stay as they were.
    void RemoveExcludedFiles() override { ++removeExcludedCalls; }
    // Notes the requested pause and returns at once, so a retry costs no real waiting.
    void WaitBusyRetryPause(uint32_t ms) override { pauses.push_back(ms); }

    int LogMessage(std::string_view text, int) override {
        // The hook is copied under the lock but called after its release: std::mutex is not
        // recursive, so a hook that calls Log() or Logged() would otherwise deadlock.
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log.emplace_back(text);
            hook = onLog;
        }
        if (hook)
            hook(std::string(text));
        return 0;
    }

    std::vector<std::string> Log() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log;
    }
    std::vector<std::string> SendList() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sendList;
    }
    // Matches a whole line, not a part of one: "abc" is not found in "abcd".
    bool Logged(const std::string& line) const {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(mutex_);
        log.clear();
    }

    CommandFileSettings settings;
    std::vector<std::string> receiveQueue;
    std::vector<uint32_t> pauses;
    int removeExcludedCalls = 0;
    // Called after each log line is recorded (on the logging thread).
    std::function<void(const std::string&)> onLog;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log;
    std::vector<std::string> sendList;
};

// Writes a file (creating nothing else).
void WriteTestFile(const std::string& path, const std::string& content = "G0 X0\n");
void MakeTestDir(const std::string& path);
