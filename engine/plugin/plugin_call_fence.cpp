/*
 * Keeps each thread's current fence and call depth; a scope starts its fence at depth zero, so its
 * first call leaves and enters, then restores both.
 */
#include "engine/plugin/plugin_call_fence.h"

namespace {
thread_local IPluginCallFence* t_Fence = nullptr;
thread_local int t_Depth = 0;
}  // namespace

IPluginCallFence* CurrentPluginCallFence() { return t_Fence; }

int& plugin_fence_detail::Depth() { return t_Depth; }

ScopedPluginCallFence::ScopedPluginCallFence(IPluginCallFence* fence) : m_Previous(t_Fence), m_PreviousDepth(t_Depth) {
    t_Fence = fence;
    t_Depth = 0;
}

ScopedPluginCallFence::~ScopedPluginCallFence() {
    t_Fence = m_Previous;
    t_Depth = m_PreviousDepth;
}
