#pragma once
// The classes a cell-tree file (and a node clipboard block) may hold: every concrete node kind
// and the access entries inside node records. Node kinds of other layers register themselves
// here at start-up, before the first load.

#include <memory>
#include <string>

#include "celltree/cell_node_base.h"
#include "platform/archive.h"

class CRootNode;

platform::ArchiveClassRegistry& CellNodeClassRegistry();

// Registers a node kind (schema 1). Nodes made by the registry read their identity from the
// record instead of drawing new GUIDs first.
template <class Node>
void RegisterCellNodeClass(std::string name) {
    CellNodeClassRegistry().Register(std::move(name), 1, [] {
        CellNodeLoadConstruction loading;
        return std::unique_ptr<platform::ArchiveObject>(new Node());
    });
}

// Parent records nested inside one another, the root's own counted: deeper than any real plant. A
// stored tree that goes deeper is refused, so that a forged file cannot exhaust the stack; a tree
// is neither stored nor built deeper (FitsCellTreeDepth), so every saved document opens again.
// Each parent record below the untagged root is one archive object, with at most a few more
// inside a node record (access entries, a folder's protocol list): the archive's own bound is
// never the one that refuses a cell tree.
inline constexpr int kMaxCellTreeDepth = 256;
static_assert(kMaxCellTreeDepth + 4 <= static_cast<int>(platform::Archive::kMaxNestingDepth));

// Parent records from the root down to node, both included: the depth the loader counts for a node
// that takes children (a leaf kind adds none).
int CellTreeDepthOf(const CCellNodeBase* node);
// Parent records node and its subtree add below their place: 0 for a leaf kind.
int CellSubtreeDepth(const CCellNodeBase& node);
// Whether node with its subtree may stand below parent and the document still open once saved.
bool FitsCellTreeDepth(const CCellNodeBase& parent, const CCellNodeBase& node);

// Stores a tree below its root: the root's record without a class tag.
std::vector<uint8_t> StoreNodeTree(CRootNode& root);
// Loads a root record (no class tag) into a new root. Throws platform::ArchiveException for
// malformed, truncated or foreign data and platform::UserException after message 243; nothing
// of a failed load is kept.
std::unique_ptr<CRootNode> LoadNodeTree(platform::Archive& ar);
