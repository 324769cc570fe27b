#pragma once
// Process-wide state of Kestrun shared by the connection threads, the I/O workers and the
// watchdog: the shutdown signal and the per-connection records.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/unix_socket.h"

// The one signal that the host must end: set by finalize, by close in discard mode and by a
// failing I/O worker; never reset. Whoever waits for it together with state of its own (the I/O
// workers and their requesters) registers a wake-up; Set() calls each one after the flag is up,
// so a waiter that tests the flag under its own lock cannot miss it.
class ShutdownSignal {
public:
    void Set() {
        std::vector<std::function<void()>> wakeUps;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Set.exchange(true))
                return;
            wakeUps = m_WakeUps;
        }
        for (const auto& wakeUp : wakeUps)
            wakeUp();
    }
    bool IsSet() const { return m_Set.load(); }

    // `wakeUp` must take the waiter's lock before notifying it.
    void AddWakeUp(std::function<void()> wakeUp) {
        std::lock_guard lock(m_Mutex);
        m_WakeUps.push_back(std::move(wakeUp));
    }

private:
    std::mutex m_Mutex;
    std::atomic<bool> m_Set{false};
    std::vector<std::function<void()>> m_WakeUps;
};

// Reply states of a request: nobody has answered yet, the connection thread answers, the
// watchdog answers, the shutdown answers a read or write with 995. Exactly one side moves it away
// from kReplyNone.
inline constexpr int kReplyNone = 0;
inline constexpr int kReplyByConnection = 1;
inline constexpr int kReplyByWatchdog = 2;
inline constexpr int kReplyByShutdown = 3;

// One accepted connection. The fields the watchdog reads without a lock are atomic; the socket
// is read and changed only under `lock`.
struct ClientContext {
    std::mutex lock;
    std::shared_ptr<platform::UnixSocket> socket;

    std::atomic<bool> busy{false};
    std::atomic<uint64_t> deadline{0};  // monotonic milliseconds
    std::atomic<uint16_t> operation{0};
    std::atomic<uint32_t> requestId{0};
    std::atomic<bool> watched{false};
    std::atomic<int> replyState{kReplyNone};
    std::atomic<bool> endsHost{false};   // finalize, or close in discard mode
    std::atomic<bool> replySent{false};  // whoever claimed the reply has written it (or given up)

    // The connection thread writes the reply only while nobody else has claimed it.
    bool OwnsSocket() const {
        int state = replyState.load();
        return state == kReplyNone || state == kReplyByConnection;
    }
};

// The live connections; the watchdog works on snapshots.
class ContextList {
public:
    void Add(const std::shared_ptr<ClientContext>& context) {
        std::lock_guard lock(m_lock);
        m_Contexts.push_back(context);
    }
    void Remove(const std::shared_ptr<ClientContext>& context) {
        std::lock_guard lock(m_lock);
        m_Contexts.remove(context);
    }
    std::vector<std::shared_ptr<ClientContext>> Snapshot() const {
        std::lock_guard lock(m_lock);
        return {m_Contexts.begin(), m_Contexts.end()};
    }

private:
    mutable std::mutex m_lock;
    std::list<std::shared_ptr<ClientContext>> m_Contexts;
};
