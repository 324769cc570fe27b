/*
 * Translates between the Find dialog's string ids and node types through one fixed table, and
 * decides whether a dragged item may land on a node, resolving the restricting node's handle
 * afresh for each question.
 */
#include "explorer/find_kinds.h"

#include <array>

#include "celltree/cell_node_base.h"
#include "celltree/cell_node_type.h"

namespace {

// Keep ids and types unique: both lookups return the first match, so a duplicate would stay
// hidden.
constexpr std::array<CellFindKind, 7> kKinds = {{{10202, CELLNODE_CELL},
                                                 {10203, CELLNODE_MACHINE},
                                                 {10204, CELLNODE_COMMAND},
                                                 {10205, CELLNODE_SCHEDULE},
                                                 {10206, CELLNODE_FOLDER},
                                                 {10207, CELLNODE_LIVEFOLDER},
                                                 {10208, CELLNODE_ZIPFOLDER}}};

}  // namespace

std::span<const CellFindKind> CellFindKinds() { return kKinds; }

std::optional<uint32_t> FindKindStringForType(int nodeType) {
    for (const CellFindKind& kind : kKinds)
        if (kind.nodeType == nodeType)
            return kind.stringId;
    return std::nullopt;
}

std::optional<int> FindKindTypeForString(uint32_t stringId) {
    for (const CellFindKind& kind : kKinds)
        if (kind.stringId == stringId)
            return kind.nodeType;
    return std::nullopt;
}

CDropOnlyOn::CDropOnlyOn(const CCellNodeBase* node) {
    if (node != nullptr)
        m_Node = NodeHandle::Of(node);
}

bool CDropOnlyOn::AdmitsDropOn(const CCellNodeBase* target) const {
    if (!m_Node)
        return true;
    const CCellNodeBase* only = m_Node.Resolve();
    // A restriction whose node has gone refuses drops; it does not turn into no restriction.
    if (only == nullptr || target == nullptr)
        return false;
    if (only->GetNodeType() != CELLNODE_CELL)
        return target == only;
    // Starting at the parent keeps the cell itself out: a machine directly under the cell is
    // admitted, the cell is not.
    for (const CCellNodeBase* up = target->GetParent(); up != nullptr; up = up->GetParent())
        if (up == only)
            return true;
    return false;
}
