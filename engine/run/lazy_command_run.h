#pragma once
#include <atomic>
#include <cstddef>
#include <memory>

class CCommandRun;
class IRunCommand;

// The run object of a command, made when it is first needed: most commands of a large document
// never run, and a run object with its events is about a kilobyte. Once made it stays until the
// command goes, so a pointer taken from here is good for the command's life. Reading whether it
// exists never makes it (the window thread's display asks that).
class CLazyCommandRun {
public:
    explicit CLazyCommandRun(IRunCommand* command) : m_Command(command) {}
    CLazyCommandRun(const CLazyCommandRun&) = delete;
    CLazyCommandRun& operator=(const CLazyCommandRun&) = delete;

    // The run, made when missing.
    CCommandRun& Get() const;
    CCommandRun* operator->() const { return &Get(); }
    CCommandRun& operator*() const { return Get(); }
    std::shared_ptr<CCommandRun> Shared() const;
    // The run when it was made, else null; never makes it.
    CCommandRun* get() const { return m_Made.load(std::memory_order_acquire); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

private:
    IRunCommand* m_Command;
    // Set once, under one lock that every command shares (a run is made once per command), and
    // published through m_Made: whoever sees m_Made set may read m_Run without the lock.
    mutable std::shared_ptr<CCommandRun> m_Run;
    mutable std::atomic<CCommandRun*> m_Made{nullptr};
};
