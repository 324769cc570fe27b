#pragma once
// The job tree view's decisions without windows: where a new node goes, what a dropped path
// becomes (a disk folder mirrored as a job folder), and the search by name.

#include <memory>
#include <string>

#include "jobs/job_nodes.h"

namespace job_tree {

// Where a new node goes: at the head of folder (after null) or after a file entry in folder.
struct InsertionPoint {
    CParentNode* folder = nullptr;
    CNode* after = nullptr;
};

// A selected folder takes the node at its head, a selected file entry after itself; without a
// selection (or one outside the tree) the node goes to the head of the root.
InsertionPoint GetInsertionPoint(CParentNode* root, CNode* selected);

// A file entry named after the file name part of path.
std::unique_ptr<CChildNode> MakeFileEntry(const std::string& path);

// A job folder named after the last part of path holding its files (first) and then its
// subfolders, each group in name order. Links to folders are not followed, so a folder that links
// to itself cannot make the tree endless; an unreadable folder gives an empty job folder.
std::unique_ptr<CParentNode> MirrorFolder(const std::string& path);

// What a dropped path adds: a mirrored folder, a file entry, or nothing when nothing is there.
std::unique_ptr<CNode> NodeForPath(const std::string& path);

// Whether node matches a search: its name equals text without regard to case and its "has
// children" state is the wanted one (a folder with entries has children; an empty folder and a
// file entry have none).
bool Matches(const CNode& node, const std::string& text, bool wantChildren);

// The first match in start's subtree (start included, depth first), then in the subtrees of
// start's following siblings; null when none.
CNode* FindFrom(CNode* start, const std::string& text, bool wantChildren);

// The search of Find and Find File: from the selection (the root without one); when that found
// nothing and did not start at the root, asks (279) whether to search from the top; tells the
// user (280) when nothing was found. Null for an empty text or no match.
CNode* FindWithWrap(CParentNode* root, CNode* selected, const std::string& text, bool wantChildren);

}  // namespace job_tree
