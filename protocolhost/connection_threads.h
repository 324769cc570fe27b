#pragma once
// The threads that serve connections. Every connection still gets a detached thread of its own
// for as long as it lasts; a thread that has finished one waits for the next instead of ending,
// so a request does not pay for starting and tearing down a thread. Starting a thread can block
// while a plug-in hangs inside the loader, so a thread that has a client never starts one itself:
// RunSoon hands that to a starter thread of its own.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class ConnectionThreads {
public:
    using Job = std::function<void()>;

    // Threads kept waiting beyond this number end after their connection.
    static constexpr size_t kMaxIdleThreads = 16;

    ConnectionThreads();

    // Starts the starter thread; before any client is served, since starting it later could
    // block like any other thread. Throws std::system_error when it cannot be started.
    void StartStarter();

    // Runs `job` on a waiting thread, or on a new one when none waits. Throws std::system_error
    // when a new thread cannot be started. The job must not throw.
    void Run(Job job);

    // Runs `job` on a waiting thread, or has the starter thread start one for it; never blocks
    // on starting a thread. A thread that cannot be started (or no starter) drops the job.
    void RunSoon(Job job);

    struct Pool;  // shared with the threads, which may outlive this object

private:
    std::shared_ptr<Pool> m_Pool;
};

// At most this many connections at once (the pipe's instance limit): a server that finds them all
// taken waits for one to end before it accepts the next client, who waits in the listen queue.
class ConnectionLimit {
public:
    static constexpr size_t kMaxConnections = 255;

    explicit ConnectionLimit(size_t limit = kMaxConnections) : m_Limit(limit) {}

    // Waits for a free place and takes it.
    void Take() {
        std::unique_lock lock(m_lock);
        m_Free.wait(lock, [&] { return m_Taken < m_Limit; });
        ++m_Taken;
    }
    void Give() {
        {
            std::lock_guard lock(m_lock);
            --m_Taken;
        }
        m_Free.notify_one();
    }

private:
    const size_t m_Limit;
    std::mutex m_lock;
    std::condition_variable m_Free;
    size_t m_Taken = 0;
};
