#pragma once
// Small job trees for the job tests: named nodes and file entries added as a folder's last child.

#include <memory>
#include <string>
#include <vector>

#include "jobs/job_nodes.h"

namespace jobs_test {

// A new Node named name as folder's last child.
template <class Node>
Node* AddJobNode(CParentNode& folder, const std::string& name) {
    auto node = std::make_unique<Node>();
    node->SetName(name);
    Node* raw = node.get();
    folder.AddChildTail(std::move(node));
    return raw;
}

// A new, unnamed file entry for path as folder's last child.
inline CChildNode* AddJobFile(CParentNode& folder, const std::string& path) {
    auto file = std::make_unique<CChildNode>();
    file->SetPath(path);
    CChildNode* raw = file.get();
    folder.AddChildTail(std::move(file));
    return raw;
}

// The names of a folder's children, in order.
inline std::vector<std::string> Names(const CParentNode& folder) {
    std::vector<std::string> names;
    for (const auto& child : folder.GetChildren())
        names.push_back(child->GetName());
    return names;
}

}  // namespace jobs_test
