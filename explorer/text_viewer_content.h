#pragma once
// The viewer's raw content: one buffer sized for the last requested size (a quarter more, so a
// slightly longer text fits again), and the background load that fills it from a file in 64 KiB
// chunks on a thread of its own. The thread only writes above its read position and never
// reallocates; the content length and read position are shared under one lock. A new size, a new
// load or the end of the content cancels a running load and waits for its thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

class TextViewerContent {
public:
    // Taken when the buffer for a requested size cannot be had.
    static constexpr int64_t kFallbackCapacity = 32848;
    // Files whose requested size is above this load in the background, in chunks of this size.
    static constexpr int64_t kLoadChunk = 65536;

    TextViewerContent() = default;
    ~TextViewerContent();
    TextViewerContent(const TextViewerContent&) = delete;
    TextViewerContent& operator=(const TextViewerContent&) = delete;

    // Makes room for n bytes when the requested size is below n (the old content is dropped).
    // False when no buffer exists afterwards (requested size and capacity then 0).
    bool EnsureCapacity(int64_t n);
    bool HasBuffer() const { return m_Buffer != nullptr; }
    int64_t RequestedSize() const { return m_Requested; }
    int64_t Capacity() const { return m_Capacity; }
    // Bytes the buffer can hold besides the terminating NUL.
    int64_t Room() const { return m_Capacity > 0 ? m_Capacity - 1 : 0; }

    // The content; not while a background load runs.
    std::string_view Bytes() const;
    int64_t Length() const;
    // Replaces the content by bytes (cut to the room); the length kept.
    int64_t Assign(std::string_view bytes);
    // Appends bytes within the room; the length kept.
    int64_t Append(std::string_view bytes);
    void Clear();

    // Reads up to the requested size (within the room) from file in one call.
    int64_t ReadAll(std::FILE* file);
    // Starts the background load of file (which it then owns) and waits at most waitForStart for
    // the thread to begin.
    void StartLoad(std::FILE* file, std::chrono::milliseconds waitForStart);
    // Stops a running load at its next chunk and waits for its thread; the content read so far stays.
    void CancelLoad();

    struct LoadState {
        bool started = false;
        bool done = false;
        int64_t readPosition = 0;
    };
    LoadState GetLoadState() const;
    // Forgets the started and done signals of a finished load.
    void ResetLoadSignals();
    bool HasLoadThread() const { return m_Thread.joinable(); }
    // Waits for the thread of a finished (or cancelled) load.
    void JoinLoadThread();
    // Waits until a background load has signalled done; false on time-out.
    bool WaitForLoadDone(std::chrono::milliseconds timeout) const;

    // Allocations above this many bytes fail (tests of the fallback buffer); 0 = no limit.
    void SetAllocationLimitForTesting(int64_t bytes) { m_AllocationLimit = bytes; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void LoadThreadProc();
    std::unique_ptr<char[]> Allocate(int64_t bytes) const;

    std::unique_ptr<char[]> m_Buffer;
    int64_t m_Requested = 0;
    int64_t m_Capacity = 0;
    int64_t m_AllocationLimit = 0;

    // Shared with the loader thread.
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Signal;
    std::unique_ptr<std::FILE, FileCloser> m_File;
    int64_t m_Length = 0;
    int64_t m_ReadPosition = 0;
    bool m_Started = false;
    bool m_Done = false;
    bool m_Cancel = false;
    std::thread m_Thread;
};
