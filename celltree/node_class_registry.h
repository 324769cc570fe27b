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

// Nesting of parent records deeper than any real plant: a stored tree that goes deeper is refused,
// so that a forged file cannot exhaust the stack.
inline constexpr int kMaxCellTreeDepth = 256;

// Stores a tree below its root: the root's record without a class tag.
std::vector<uint8_t> StoreNodeTree(CRootNode& root);
// Loads a root record (no class tag) into a new root. Throws platform::ArchiveException for
// malformed, truncated or foreign data and platform::UserException after message 243; nothing
// of a failed load is kept.
std::unique_ptr<CRootNode> LoadNodeTree(platform::Archive& ar);
