#include "protocolhost/connection_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One waiting thread: the job it is handed, guarded by the pool's lock.
struct Waiter {
    std::condition_variable wake;
    ConnectionThreads::Job job;
};

} // namespace

struct ConnectionThreads::Pool {
    std::mutex lock;
    std::vector<Waiter*> waiting; // most recently parked last: its stack is still warm
};

namespace {

void ThreadLoop(std::shared_ptr<ConnectionThreads::Pool> pool, ConnectionThreads::Job job)
{
    Waiter self;
    for (;;) {
        job();
        job = nullptr;
        std::unique_lock lock(pool->lock);
        if (pool->waiting.size() >= ConnectionThreads::kMaxIdleThreads)
            return;
        pool->waiting.push_back(&self);
        self.wake.wait(lock, [&] { return self.job != nullptr; });
        job = std::move(self.job);
        self.job = nullptr;
    }
}

} // namespace

ConnectionThreads::ConnectionThreads() : m_pool(std::make_shared<Pool>()) {}

void ConnectionThreads::Run(Job job)
{
    {
        std::unique_lock lock(m_pool->lock);
        if (!m_pool->waiting.empty()) {
            Waiter* waiter = m_pool->waiting.back();
            m_pool->waiting.pop_back();
            waiter->job = std::move(job);
            // Under the lock: once it is released the waiter may run the job and end.
            waiter->wake.notify_one();
            return;
        }
    }
    std::thread(ThreadLoop, m_pool, std::move(job)).detach();
}
