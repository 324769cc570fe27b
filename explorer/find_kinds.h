#pragma once
// The kinds the Find dialog offers (string id, node type) and the drop restriction a dragging
// view hands the cell tree: the rules of the explorer's small dialogs without their windows.

#include <cstdint>
#include <optional>
#include <span>

#include "celltree/node_handle.h"

class CCellNodeBase;

struct CellFindKind {
    uint32_t stringId;
    int nodeType;
};

// Group, Machine, Command, Schedule, Folder, Live Folder, Zip Folder, in that order.
std::span<const CellFindKind> CellFindKinds();
// The kind's string id for a node type; none for a type the dialog does not offer.
std::optional<uint32_t> FindKindStringForType(int nodeType);
// The node type of a kind's string id; none for an id not in the table.
std::optional<int> FindKindTypeForString(uint32_t stringId);

// Where a drop may land while a file or folder node is dragged: the node the sender restricts
// drops to (none: anywhere). A cell admits drops only on nodes below it, any other node only on
// itself.
class CDropOnlyOn {
public:
    CDropOnlyOn() = default;
    explicit CDropOnlyOn(const CCellNodeBase* node);
    const CCellNodeBase* GetNode() const { return m_Node.Resolve(); }
    bool IsRestricted() const { return static_cast<bool>(m_Node); }
    bool AdmitsDropOn(const CCellNodeBase* target) const;

private:
    NodeHandle m_Node;
};
