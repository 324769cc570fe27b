#include "protocolhost/connection_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One thread of the pool; `job` is guarded by the pool's lock.
struct Waiter {
    std::condition_variable wake;
    ConnectionThreads::Job job;
};

} // namespace

struct ConnectionThreads::Pool {
    std::mutex lock;
    std::vector<std::shared_ptr<Waiter>> waiting; // most recently parked last: its stack is warm
};

namespace {

void ThreadLoop(std::shared_ptr<ConnectionThreads::Pool> pool, std::shared_ptr<Waiter> self)
{
    std::unique_lock lock(pool->lock);
    for (;;) {
        self->wake.wait(lock, [&] { return self->job != nullptr; });
        ConnectionThreads::Job job = std::move(self->job);
        self->job = nullptr;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        if (pool->waiting.size() >= ConnectionThreads::kMaxIdleThreads)
            return;
        pool->waiting.push_back(self);
    }
}

// Starts a thread for `job`, or a waiting one when `job` is empty (it is listed before it runs).
void StartThread(const std::shared_ptr<ConnectionThreads::Pool>& pool, ConnectionThreads::Job job)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->job = std::move(job);
    bool spare = waiter->job == nullptr;
    if (spare) {
        std::lock_guard lock(pool->lock);
        pool->waiting.push_back(waiter);
    }
    try {
        std::thread(ThreadLoop, pool, waiter).detach();
    } catch (...) {
        if (spare) {
            std::lock_guard lock(pool->lock);
            std::erase(pool->waiting, waiter);
        }
        throw;
    }
}

} // namespace

ConnectionThreads::ConnectionThreads() : m_pool(std::make_shared<Pool>()) {}

void ConnectionThreads::KeepOneWaiting()
{
    {
        std::lock_guard lock(m_pool->lock);
        if (!m_pool->waiting.empty())
            return;
    }
    StartThread(m_pool, nullptr);
}

void ConnectionThreads::Run(Job job)
{
    {
        std::lock_guard lock(m_pool->lock);
        if (!m_pool->waiting.empty()) {
            std::shared_ptr<Waiter> waiter = std::move(m_pool->waiting.back());
            m_pool->waiting.pop_back();
            waiter->job = std::move(job);
            waiter->wake.notify_one();
            return;
        }
    }
    StartThread(m_pool, std::move(job));
}
