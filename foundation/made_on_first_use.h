#pragma once
// A part of an object that most objects never need (a command's run state, say), made by
// whichever thread first asks for it and kept until the holder goes, so a reference taken from
// Get stays good for the holder's life. Peek answers without making it.
#include <atomic>
#include <memory>

template <class T>
class CMadeOnFirstUse {
public:
    CMadeOnFirstUse() = default;
    ~CMadeOnFirstUse() { delete m_Made.load(std::memory_order_acquire); }
    CMadeOnFirstUse(const CMadeOnFirstUse&) = delete;
    CMadeOnFirstUse& operator=(const CMadeOnFirstUse&) = delete;

    // The part, made when missing (safe from any thread: a loser of the race drops its copy).
    T& Get() const {
        if (T* made = Peek())
            return *made;
        auto fresh = std::make_unique<T>();
        T* expected = nullptr;
        if (m_Made.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return *fresh.release();
        return *expected;
    }
    // The part when it was made, else null.
    T* Peek() const { return m_Made.load(std::memory_order_acquire); }

private:
    mutable std::atomic<T*> m_Made{nullptr};
};
