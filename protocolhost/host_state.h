#pragma once
// Process-wide state of Kestrun shared by the connection threads, the I/O workers and the
// watchdog: the shutdown signal and the per-connection records.

#include "platform/unix_socket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// The one signal that the host must end: set by finalize, by close in discard mode and by a
// failing I/O worker; never reset. The I/O workers wait under its lock, so setting it wakes them.
class ShutdownSignal {
public:
    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

    // For waits that combine the signal with state of their own (the I/O workers).
    std::mutex& Mutex() { return m_mutex; }
    std::condition_variable& Changed() { return m_changed; }
    bool IsSetLocked() const { return m_set; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Reply states of a request: nobody has answered yet, the connection thread answers, the
// watchdog answers. Exactly one side moves it away from kReplyNone.
inline constexpr int kReplyNone = 0;
inline constexpr int kReplyByConnection = 1;
inline constexpr int kReplyByWatchdog = 2;

// One accepted connection. The fields the watchdog reads without a lock are atomic; the socket
// is read and changed only under `lock`.
struct ClientContext {
    std::mutex lock;
    std::shared_ptr<platform::UnixSocket> socket;

    std::atomic<bool> busy{false};
    std::atomic<uint64_t> deadline{0}; // monotonic milliseconds
    std::atomic<uint16_t> operation{0};
    std::atomic<uint32_t> requestId{0};
    std::atomic<bool> watched{false};
    std::atomic<int> replyState{kReplyNone};
};

// The live connections; the watchdog works on snapshots.
class ContextList {
public:
    void Add(const std::shared_ptr<ClientContext>& context)
    {
        std::lock_guard lock(m_lock);
        m_contexts.push_back(context);
    }
    void Remove(const std::shared_ptr<ClientContext>& context)
    {
        std::lock_guard lock(m_lock);
        m_contexts.remove(context);
    }
    std::vector<std::shared_ptr<ClientContext>> Snapshot() const
    {
        std::lock_guard lock(m_lock);
        return {m_contexts.begin(), m_contexts.end()};
    }

private:
    mutable std::mutex m_lock;
    std::list<std::shared_ptr<ClientContext>> m_contexts;
};
