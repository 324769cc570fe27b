#pragma once
// A stand-in node's "runs" flag: setting it marks the node running or idle, as a real run's start
// and end do (CCellNodeBase::SetRunningMark), so IsBusy of the node and its ancestors follows it.
// Used in place of a plain bool by test nodes that override IsRunning.
#include <atomic>

#include "celltree/cell_node_base.h"

class RunningFlag {
public:
    RunningFlag(CCellNodeBase* node, bool running) : m_Node(node) { *this = running; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
    RunningFlag& operator=(bool running) {
        m_Running.store(running);
        m_Node->SetRunningMark(running);
        return *this;
    }
    operator bool() const { return m_Running.load(); }

private:
    CCellNodeBase* m_Node;
    std::atomic<bool> m_Running{false};
};
