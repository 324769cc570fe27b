#pragma once
// The threads that serve connections. Every connection still gets a detached thread of its own
// for as long as it lasts; a thread that has finished one waits for the next instead of ending,
// so a request does not pay for starting and tearing down a thread.

#include <functional>
#include <memory>

class ConnectionThreads {
public:
    using Job = std::function<void()>;

    // Threads kept waiting beyond this number end after their connection.
    static constexpr size_t kMaxIdleThreads = 16;

    ConnectionThreads();

    // Runs `job` on a waiting thread, or on a new one when none waits. Throws std::system_error
    // when a new thread cannot be started. The job must not throw.
    void Run(Job job);

    // Makes sure one thread is waiting, so the next Run needs no new thread. Called before
    // waiting for a client: starting a thread can block while a plug-in hangs inside the loader,
    // and it must not then hold up a client already accepted.
    void KeepOneWaiting();

    struct Pool; // shared with the threads, which may outlive this object

private:
    std::shared_ptr<Pool> m_pool;
};
