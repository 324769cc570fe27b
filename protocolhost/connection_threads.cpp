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

}  // namespace

struct ConnectionThreads::Pool {
    std::mutex lock;
    std::vector<std::shared_ptr<Waiter>> waiting;  // most recently parked last: its stack is warm
    // Jobs for the starter thread, which starts a thread for each; guarded by `lock`.
    std::vector<ConnectionThreads::Job> toStart;
    std::condition_variable startWanted;
    bool starterRunning = false;
};

namespace {

void ThreadLoop(std::shared_ptr<ConnectionThreads::Pool> pool, std::shared_ptr<Waiter> self) {
    std::unique_lock lock(pool->lock);
    if (!self->job)
        pool->waiting.push_back(self);  // a spare: it waits for work from the start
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

// Starts a thread for `job`, or a spare one when `job` is empty.
void StartThread(const std::shared_ptr<ConnectionThreads::Pool>& pool, ConnectionThreads::Job job) {
    auto waiter = std::make_shared<Waiter>();
    waiter->job = std::move(job);
    std::thread(ThreadLoop, pool, waiter).detach();
}

void StarterLoop(std::shared_ptr<ConnectionThreads::Pool> pool) {
    std::unique_lock lock(pool->lock);
    for (;;) {
        pool->startWanted.wait(lock, [&] { return !pool->toStart.empty(); });
        std::vector<ConnectionThreads::Job> jobs = std::move(pool->toStart);
        pool->toStart.clear();
        lock.unlock();
        for (auto& job : jobs) {
            try {
                StartThread(pool, std::move(job));
            } catch (...) {
                // no thread for it: the job is dropped
            }
        }
        lock.lock();
    }
}

}  // namespace

ConnectionThreads::ConnectionThreads() : m_Pool(std::make_shared<Pool>()) {}

void ConnectionThreads::RunSoon(Job job) {
    std::unique_lock lock(m_Pool->lock);
    if (!m_Pool->waiting.empty()) {
        std::shared_ptr<Waiter> waiter = std::move(m_Pool->waiting.back());
        m_Pool->waiting.pop_back();
        waiter->job = std::move(job);
        waiter->wake.notify_one();
        // The next hand-over finds a thread too: a spare is started now, while starting one
        // cannot yet be held up by a plug-in stuck in the loader.
        if (m_Pool->waiting.empty() && m_Pool->starterRunning) {
            m_Pool->toStart.push_back(nullptr);
            m_Pool->startWanted.notify_one();
        }
        return;
    }
    if (!m_Pool->starterRunning)
        return;
    m_Pool->toStart.push_back(std::move(job));
    m_Pool->startWanted.notify_one();
}

void ConnectionThreads::StartStarter() {
    std::lock_guard lock(m_Pool->lock);
    if (m_Pool->starterRunning)
        return;
    std::thread(StarterLoop, m_Pool).detach();
    m_Pool->starterRunning = true;
}

void ConnectionThreads::Run(Job job) {
    {
        std::lock_guard lock(m_Pool->lock);
        if (!m_Pool->waiting.empty()) {
            std::shared_ptr<Waiter> waiter = std::move(m_Pool->waiting.back());
            m_Pool->waiting.pop_back();
            waiter->job = std::move(job);
            waiter->wake.notify_one();
            return;
        }
    }
    StartThread(m_Pool, std::move(job));
}
