#pragma once
// NodeHandle: how anything that outlives a call names a node (queued hints and requests, views'
// item data, workers). Every node gets a number when it is made; the number is never reused, and
// once the node is destroyed its handle resolves to nothing. Resolving gives a plain pointer that
// is good only for the current step on the thread that owns the tree (the document's thread):
// never keep it, keep the handle.
#include <cstddef>
#include <cstdint>
#include <functional>

class CCellNodeBase;

class NodeHandle {
public:
    NodeHandle() = default;
    // The handle of node; an empty handle for null.
    static NodeHandle Of(const CCellNodeBase* node);

    // The node while it exists, else null.
    CCellNodeBase* Resolve() const;
    // The node as T while it exists and is a T, else null.
    template <class T>
    T* ResolveAs() const {
        return dynamic_cast<T*>(Resolve());
    }
    // Whether the node still exists.
    bool IsAlive() const { return Resolve() != nullptr; }

    uint64_t Id() const { return m_Id; }
    explicit operator bool() const { return m_Id != 0; }
    friend bool operator==(NodeHandle a, NodeHandle b) { return a.m_Id == b.m_Id; }

private:
    friend class CCellNodeBase;
    explicit NodeHandle(uint64_t id) : m_Id(id) {}
    uint64_t m_Id = 0;
};

template <>
struct std::hash<NodeHandle> {
    std::size_t operator()(NodeHandle h) const noexcept { return std::hash<uint64_t>{}(h.Id()); }
};

// The live-node table behind the handles (one per process).
namespace node_handles {
// Gives node a new number and enters it; called by the node's constructor.
uint64_t Register(CCellNodeBase* node);
// Removes the number; called by the node's destructor. Its handles resolve to null from then on.
void Unregister(uint64_t id);
// How many nodes exist (tests and leak checks).
std::size_t LiveCount();
}  // namespace node_handles
