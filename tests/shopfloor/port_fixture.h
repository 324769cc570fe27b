/*
 * Records what a port reports to its owner so that a test can wait for it. Each callback takes the
 * mutex, stores its event and wakes the shared condition variable; the WaitFor methods block on
 * that variable until their condition holds or 20 seconds pass. The readers hand out copies made
 * under the same mutex, so a test may call them while a transfer is still running. Nothing is ever
 * reset, so counts run from the construction of the object.
 */
#pragma once
// Shared pieces of the shop-floor tests: a callback that records the port's status codes and
// data and lets a test wait for them, and small file helpers.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "shopfloor/com_callback.h"

class RecordingCallback : public CComCallback {
public:
    void OnPortEvent(int code, const char* text) override {
        std::lock_guard lock(lock_);
        codes_.push_back(code);
        // A null text is stored as an empty string, because a std::string cannot be built from a
        // null pointer. One text is pushed per code, so both vectors share their indexes.
        texts_.push_back(text != nullptr ? text : "");
        changed_.notify_all();
    }
    void OnReadData(uint32_t, uint32_t count, uint32_t, const uint8_t* data) override {
        std::lock_guard lock(lock_);
        received_.append(reinterpret_cast<const char*>(data), count);
        changed_.notify_all();
    }
    void OnReadIdle() override {
        std::lock_guard lock(lock_);
        ++idles_;
        changed_.notify_all();
    }
    void OnWriteStart(const std::string& path, uint32_t size) override {
        std::lock_guard lock(lock_);
        writeStarts_.push_back(path + ":" + std::to_string(size));
        changed_.notify_all();
    }
    void OnReadEnd() override {
        std::lock_guard lock(lock_);
        ++readEnds_;
        changed_.notify_all();
    }

    // Waits (bounded generously) until `code` has been reported `times` times.
    bool WaitForCode(int code, int times = 1) {
        // The condition is tested before the first wait, so a code reported earlier returns at
        // once. The result is false only if the count is still too low after the time limit.
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return CountLocked(code) >= times; });
    }
    bool WaitForReceived(size_t size) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= size; });
    }
    bool WaitForIdles(int count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return idles_ >= count; });
    }
    bool WaitForWriteStarts(size_t count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return writeStarts_.size() >= count; });
    }
    int Count(int code) const {
        std::lock_guard lock(lock_);
        return CountLocked(code);
    }
    std::string TextOf(int code) const {
        std::lock_guard lock(lock_);
        for (size_t i = 0; i < codes_.size(); ++i)
            if (codes_[i] == code)
                return texts_[i];
        // Differs from the empty string, which means that the code came without text. When a code
        // came several times, the loop above returns the text of the first.
        return "<none>";
    }
    std::string Received() const {
        std::lock_guard lock(lock_);
        return received_;
    }
    std::vector<std::string> WriteStarts() const {
        std::lock_guard lock(lock_);
        return writeStarts_;
    }

private:
    // The caller must hold lock_. The wait conditions run with it held, and calling Count there
    // would lock the non-recursive mutex twice.
    int CountLocked(int code) const {
        int n = 0;
        for (int c : codes_)
            n += c == code;
        return n;
    }
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> codes_;
    std::vector<std::string> texts_;
    std::string received_;
    std::vector<std::string> writeStarts_;
    int idles_ = 0;
    int readEnds_ = 0;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file on
    // return. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
