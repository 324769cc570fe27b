#pragma once
// InstalledService<I>: the one process-wide slot of an application service (the user interface,
// the document window host, the engine host, the dialog factories...). The program installs its
// implementation once at start-up with a Scope that lives as long as the program; tests install
// fakes the same way, one Scope per fixture. Scopes nest: the end of a Scope puts back whatever
// was installed before it, also when a test fails half way.
//
// With nothing installed, Get() answers the service's null implementation (NullServiceOf<I>,
// defined next to the interface): it never blocks, never shows anything and never goes ahead
// with anything; each interface's header says what it answers.
//
// Get() may be called from any thread. Install and remove on the main thread while no other
// thread uses the service: at start-up, at exit, around a test.

#include <atomic>

// The null implementation of a service; each interface specialises it in its own files.
template <class Interface>
Interface& NullServiceOf();

template <class Interface>
class InstalledService {
public:
    static Interface& Get() {
        Interface* installed = Slot().load(std::memory_order_acquire);
        return installed != nullptr ? *installed : NullServiceOf<Interface>();
    }
    static bool IsInstalled() { return Slot().load(std::memory_order_acquire) != nullptr; }

    class Scope {
    public:
        explicit Scope(Interface& service) : m_Previous(Slot().exchange(&service, std::memory_order_acq_rel)) {}
        ~Scope() { Slot().store(m_Previous, std::memory_order_release); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Interface* m_Previous;
    };

private:
    static std::atomic<Interface*>& Slot() {
        static std::atomic<Interface*> slot{nullptr};
        return slot;
    }
};
