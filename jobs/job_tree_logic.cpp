/*
 * Decides where new entries go in a job tree, builds entries from disk paths and searches entries
 * by name. Building returns nodes owned by the caller and not yet attached to the tree, while
 * searching returns bare pointers to nodes the tree still owns. Mirroring a folder and searching a
 * subtree both recurse once per folder level. Only the wrapping search talks to the user; the
 * other functions work without prompts.
 */
#include "jobs/job_tree_logic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/path_utils.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "jobs/job_doc.h"

namespace fs = std::filesystem;

namespace job_tree {

namespace {

constexpr uint32_t kMsgSearchFromTop = 279;
constexpr uint32_t kMsgNotFound = 280;

// Trailing separators go first, so "/jobs/plates/" is cut to "/jobs/plates" before the name is
// taken. The size check keeps a lone "/" from becoming empty, and the trimmed path stands in when
// there is no name part.
std::string LastPart(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    std::string name;
    GetFileNameFromPath(trimmed, name);
    return name.empty() ? trimmed : name;
}

// Tests the node before its children, so a matching folder wins over a match inside it.
CNode* FindInSubtree(CNode* node, const std::string& text, bool wantChildren) {
    if (Matches(*node, text, wantChildren))
        return node;
    if (CParentNode* folder = AsJobFolder(node))
        for (const auto& child : folder->GetChildren())
            if (CNode* found = FindInSubtree(child.get(), text, wantChildren))
                return found;
    return nullptr;
}

}  // namespace

InsertionPoint GetInsertionPoint(CParentNode* root, CNode* selected) {
    if (selected != nullptr && IsJobNodeWithin(selected, root)) {
        if (CParentNode* folder = AsJobFolder(selected))
            return {folder, nullptr};
        if (AsJobFile(selected) != nullptr && selected->GetParent() != nullptr)
            return {selected->GetParent(), selected};
    }
    // Also reached for a selected entry that is neither a folder nor a file entry with a parent.
    return {root, nullptr};
}

std::unique_ptr<CChildNode> MakeFileEntry(const std::string& path) {
    auto entry = std::make_unique<CChildNode>();
    std::string name;
    GetFileNameFromPath(path, name);
    entry->SetName(name);
    entry->SetPath(path);
    return entry;
}

std::unique_ptr<CParentNode> MirrorFolder(const std::string& path) {
    auto folder = std::make_unique<CParentNode>();
    folder->SetName(LastPart(path));
    std::vector<std::string> files;
    std::vector<std::string> subfolders;
    std::error_code error;
    // The error-code overloads report failures without throwing. A failed step ends the loop but
    // keeps the entries gathered so far.
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        // Looks at the link itself rather than its target, which is what lets links be told apart
        // below. A failure here skips only this entry.
        const fs::file_status own = it->symlink_status(statusError);
        if (statusError)
            continue;
        if (fs::is_directory(own)) {
            subfolders.push_back(it->path().string());
        } else if (fs::is_symlink(own)) {
            // A link to a folder is not followed; a link to a file is a file like any other.
            if (!fs::is_directory(it->status(statusError)))
                files.push_back(it->path().string());
        } else {
            files.push_back(it->path().string());
        }
    }
    // Directory iteration has no specified order, so both groups are collected first and sorted
    // before anything is added.
    std::sort(files.begin(), files.end(), LessNoCase());
    std::sort(subfolders.begin(), subfolders.end(), LessNoCase());
    for (const std::string& file : files)
        folder->AddChildTail(MakeFileEntry(file));
    for (const std::string& subfolder : subfolders)
        folder->AddChildTail(MirrorFolder(subfolder));
    return folder;
}

std::unique_ptr<CNode> NodeForPath(const std::string& path) {
    std::error_code error;
    // This status follows links, so a path that is itself a link to a folder is mirrored, unlike
    // such links found inside a mirrored folder.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return nullptr;
    if (fs::is_directory(status))
        return MirrorFolder(path);
    return MakeFileEntry(path);
}

bool Matches(const CNode& node, const std::string& text, bool wantChildren) {
    const auto* folder = dynamic_cast<const CParentNode*>(&node);
    const bool hasChildren = folder != nullptr && folder->GetChildCount() > 0;
    return hasChildren == wantChildren && EqualsNoCase(node.GetName(), text);
}

// Siblings before start and anything outside its parent are not visited; FindWithWrap covers those
// by searching again from the root.
CNode* FindFrom(CNode* start, const std::string& text, bool wantChildren) {
    if (start == nullptr)
        return nullptr;
    if (CNode* found = FindInSubtree(start, text, wantChildren))
        return found;
    CParentNode* parent = start->GetParent();
    if (parent == nullptr)
        return nullptr;
    // If start is not in its parent's list the position is empty, the skip below does nothing and
    // the loop does not run.
    CParentNode::Position position = parent->FindChildPosition(start);
    parent->GetNextChild(position);  // start itself
    while (position)
        if (CNode* found = FindInSubtree(parent->GetNextChild(position), text, wantChildren))
            return found;
    return nullptr;
}

CNode* FindWithWrap(CParentNode* root, CNode* selected, const std::string& text, bool wantChildren) {
    if (root == nullptr || text.empty())
        return nullptr;
    CNode* start = selected != nullptr && IsJobNodeWithin(selected, root) ? selected : root;
    CNode* found = FindFrom(start, text, wantChildren);
    // A search that began at the root has already covered the whole tree, so there is nothing to
    // ask.
    if (found == nullptr && start != root) {
        // Declining returns at once, so the not-found message is not shown after a refusal.
        if (theGlobal.MessageBoxById(kMsgSearchFromTop, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return nullptr;
        found = FindFrom(root, text, wantChildren);
    }
    if (found == nullptr)
        theGlobal.MessageBoxById(kMsgNotFound, MB_OK);
    return found;
}

}  // namespace job_tree
