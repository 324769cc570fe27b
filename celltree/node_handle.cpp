/*
 * Keeps one locked table from number to live node: registering draws the next number, and
 * resolving looks it up, so a number taken out again finds nothing.
 */
#include "celltree/node_handle.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "celltree/cell_node_base.h"

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uint64_t, CCellNodeBase*> nodes;
};

HandleTable& Table() {
    // Never destroyed: nodes held by statics may be destroyed after this would be.
    static auto* table = new HandleTable;
    return *table;
}

// Starts at 1 because 0 is the number of an empty handle.
std::atomic<uint64_t> g_NextId{1};

}  // namespace

NodeHandle NodeHandle::Of(const CCellNodeBase* node) { return node == nullptr ? NodeHandle{} : node->GetHandle(); }

CCellNodeBase* NodeHandle::Resolve() const {
    if (m_Id == 0)
        return nullptr;
    HandleTable& table = Table();
    // Guards the lookup only, not the node's life afterwards; hence resolving belongs on the
    // tree's thread.
    std::lock_guard guard(table.lock);
    auto it = table.nodes.find(m_Id);
    return it == table.nodes.end() ? nullptr : it->second;
}

namespace node_handles {

uint64_t Register(CCellNodeBase* node) {
    // Relaxed order is enough: the number only has to be unique, and the lock orders the table
    // entry.
    const uint64_t id = g_NextId.fetch_add(1, std::memory_order_relaxed);
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    table.nodes.emplace(id, node);
    return id;
}

void Unregister(uint64_t id) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    table.nodes.erase(id);
}

std::size_t LiveCount() {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    return table.nodes.size();
}

}  // namespace node_handles
