// Stored records of the job node classes, the job file and the job clipboard block.

#include "jobs/job_nodes.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "celltree/cell_node_base.h"

namespace {

// Written once for each class layer of a record, so a file entry carries it twice: before its name
// and before its path.
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kDocumentVersion = 1;
constexpr const char* kWrapperName = "Untitled";

using platform::ArchiveException;

// Takes a bare name so that a folder's block can be written without a folder object existing. The
// loading branch of SerializeVersionedText reads the same two values back, so the order here and
// there must agree.
void WriteNodeBlock(platform::Archive& ar, const std::string& name) {
    ar.WriteU32(kRecordVersion);
    ar.WriteString(name);
}

// A version word and a text: the node block (the name) and the file entry's own part (the path).
void SerializeVersionedText(platform::Archive& ar, std::string& text) {
    if (ar.IsStoring()) {
        WriteNodeBlock(ar, text);
    } else {
        ReadRecordVersion(ar, kRecordVersion);
        text = ar.ReadString();
    }
}

// Only folders and file entries belong in a job tree; any other registered class named in a
// file or block would otherwise be taken for a file entry.
void CheckJobTreeKind(CNode* node) {
    // A plain CNode is registered but fails this test too, and so does a null child, since both
    // casts then give null.
    if (AsJobFolder(node) == nullptr && AsJobFile(node) == nullptr)
        throw ArchiveException(ArchiveException::Cause::kWrongKind, "not a job folder or file entry");
}

}  // namespace

// ---- CNode ----------------------------------------------------------------------------------

void CNode::Serialize(platform::Archive& ar) { SerializeNodeBlock(ar); }

void CNode::SerializeNodeBlock(platform::Archive& ar) { SerializeVersionedText(ar, m_Name); }

// Writes by hand what CParentNode::Serialize stores: the child list, the name block, then the
// folder's own version. ReadJobClipboardBlock reads the result through a real CParentNode, so a
// change to that record layout has to be made in both places.
std::vector<uint8_t> CNode::CopyToGlobal() {
    // The wrapper folder's record is written around the node without the folder ever owning it,
    // so a write that throws cannot take the caller's node with it.
    auto ar = platform::Archive::ForStoring();
    const std::array<CNode*, 1> only{this};
    ar.WriteObjectList(only);
    WriteNodeBlock(ar, kWrapperName);
    ar.WriteU32(kRecordVersion);
    return ar.TakeBuffer();
}

bool CNode::IsJobFile() const { return dynamic_cast<const CChildNode*>(this) != nullptr; }

bool CNode::IsJobFolder() const { return dynamic_cast<const CParentNode*>(this) != nullptr; }

std::string CNode::GetPath() const {
    const auto* file = dynamic_cast<const CChildNode*>(this);
    return file != nullptr ? file->GetPathText() : std::string();
}

std::size_t CNode::GetChildCount() const { return 0; }

// Serves folders as well, since CParentNode overrides the count but not this. The list is walked
// from its head, so visiting 1000 children by index takes about 500,000 steps; GetNextChild or
// GetChildren suits long loops better.
const IJobTreeNode* CNode::GetChild(std::size_t index) const {
    const auto* folder = dynamic_cast<const CParentNode*>(this);
    if (folder == nullptr || index >= folder->GetChildren().size())
        return nullptr;
    return std::next(folder->GetChildren().begin(), static_cast<std::ptrdiff_t>(index))->get();
}

// ---- CChildNode -----------------------------------------------------------------------------

void CChildNode::Serialize(platform::Archive& ar) {
    // The name block comes before the path, giving version, name, version, path. CChildNodeBase
    // stores the two parts the other way round, so the readers are not interchangeable.
    SerializeNodeBlock(ar);
    SerializeVersionedText(ar, m_Path);
}

// ---- CParentNode ----------------------------------------------------------------------------

void CParentNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObjectList(m_Children);
        SerializeNodeBlock(ar);
        ar.WriteU32(kRecordVersion);
        return;
    }
    // The children are read into a local list and checked first. The present ones are dropped only
    // after the last read has succeeded, so an exception leaves the folder with the children it
    // had.
    std::vector<std::unique_ptr<CNode>> read = ar.ReadOwnedObjectList<CNode>();
    for (const std::unique_ptr<CNode>& child : read)
        CheckJobTreeKind(child.get());
    SerializeNodeBlock(ar);
    ReadRecordVersion(ar, kRecordVersion);
    m_Children.clear();
    // Going through AddChildTail keeps the stored order and points each child at this folder.
    for (std::unique_ptr<CNode>& child : read)
        AddChildTail(std::move(child));
}

// The child must not be null. Its parent is set before the move, because the pointer is empty
// afterwards. The returned position stays valid while other children come and go, as list
// iterators do, until this child itself is removed.
CParentNode::Position CParentNode::AddChildHead(std::unique_ptr<CNode> child) {
    child->SetParent(this);
    m_Children.push_front(std::move(child));
    return m_Children.begin();
}

CParentNode::Position CParentNode::AddChildTail(std::unique_ptr<CNode> child) {
    child->SetParent(this);
    m_Children.push_back(std::move(child));
    return std::prev(m_Children.end());
}

CParentNode::Position CParentNode::InsertChildAfter(Position position, std::unique_ptr<CNode> child) {
    if (!position)
        return AddChildHead(std::move(child));
    child->SetParent(this);
    // List insertion places an element before the given iterator, hence the step forward. After
    // the last child that step reaches the end, and the insertion becomes an append. The position
    // must come from this folder's own list.
    return m_Children.insert(std::next(*position), std::move(child));
}

// The child is taken by reference so that ownership moves only once the sibling has been found.
CParentNode::Position CParentNode::InsertChildAfterChild(const CNode* sibling, std::unique_ptr<CNode>& child) {
    const Position found = FindChildPosition(sibling);
    if (!found)
        return std::nullopt;
    return InsertChildAfter(found, std::move(child));
}

// Compares addresses among the direct children only; entries deeper in the tree are not found.
CParentNode::Position CParentNode::FindChildPosition(const CNode* child) {
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it)
        if (it->get() == child)
            return it;
    return std::nullopt;
}

CParentNode::Position CParentNode::GetFirstChildPosition() {
    if (m_Children.empty())
        return std::nullopt;
    return m_Children.begin();
}

// The position moves on before the child is returned, so the caller may remove that child and
// continue the walk. The end iterator is turned into an empty position, because an optional
// holding it would still test as true and the next call would dereference it.
CNode* CParentNode::GetNextChild(Position& position) {
    if (!position)
        return nullptr;
    CNode* child = (*position)->get();
    auto next = std::next(*position);
    position = next == m_Children.end() ? Position() : Position(next);
    return child;
}

std::unique_ptr<CNode> CParentNode::RemoveChild(const CNode* child) {
    const Position found = FindChildPosition(child);
    if (!found)
        return nullptr;
    // Ownership is moved out first, since erasing the element would otherwise destroy the node.
    // The node's parent pointer still names this folder afterwards; a caller that keeps the node
    // detached has to reset it.
    std::unique_ptr<CNode> removed = std::move(**found);
    m_Children.erase(*found);
    return removed;
}

std::vector<std::unique_ptr<CNode>> CParentNode::RemoveAllChildren() {
    std::vector<std::unique_ptr<CNode>> removed;
    // Reserving up front means no allocation can fail halfway through, with some children moved
    // and others not.
    removed.reserve(m_Children.size());
    for (std::unique_ptr<CNode>& child : m_Children)
        removed.push_back(std::move(child));
    m_Children.clear();
    return removed;
}

// Counts the steps up the parent pointers: a file entry in a folder directly below the top folder
// gives 2. Null gives 0, like the top folder.
std::size_t JobTreeLevelOf(const CNode* node) {
    std::size_t level = 0;
    for (const CNode* walk = node != nullptr ? node->GetParent() : nullptr; walk != nullptr; walk = walk->GetParent())
        ++level;
    return level;
}

std::size_t JobSubtreeDepth(const CNode& node) {
    std::size_t below = 0;
    if (const auto* folder = dynamic_cast<const CParentNode*>(&node))
        for (const auto& child : folder->GetChildren())
            below = std::max(below, JobSubtreeDepth(*child));
    return below + 1;
}

// The deepest entry ends up at the folder's level plus the subtree's depth: a folder holding one
// file entry has depth 2, so placed in a folder at level 2 it puts that file entry at level 4.
bool FitsJobTreeDepth(const CParentNode& folder, const CNode& node) {
    return JobTreeLevelOf(&folder) + JobSubtreeDepth(node) <= kMaxJobTreeDepth;
}

// The cast of a null pointer is null, so callers may pass null here and to AsJobFile without a
// check.
CParentNode* AsJobFolder(CNode* node) { return dynamic_cast<CParentNode*>(node); }

CChildNode* AsJobFile(CNode* node) { return dynamic_cast<CChildNode*>(node); }

// ---- The read-only family -------------------------------------------------------------------

void CNodeBase::Serialize(platform::Archive& ar) { SerializeNodeBlock(ar); }

void CNodeBase::SerializeNodeBlock(platform::Archive& ar) { SerializeVersionedText(ar, m_Name); }

// The copy receives the parent pointer without entering that parent's child list, and no children
// or path are copied.
void CNodeBase::CopyFrom(const CNodeBase& other) {
    m_Name = other.m_Name;
    m_Parent = other.m_Parent;
}

// Follows the order of CParentNodeBase::Serialize, with the version first and the list last. That
// is the reverse of what CNode::CopyToGlobal writes and ReadJobClipboardBlock expects.
std::vector<uint8_t> CNodeBase::CopyToGlobal() {
    auto ar = platform::Archive::ForStoring();
    ar.WriteU32(kRecordVersion);
    WriteNodeBlock(ar, kWrapperName);
    const std::array<CNodeBase*, 1> only{this};
    ar.WriteObjectList(only);
    return ar.TakeBuffer();
}

void CChildNodeBase::Serialize(platform::Archive& ar) {
    SerializeVersionedText(ar, m_Path);
    SerializeNodeBlock(ar);
}

void CParentNodeBase::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kRecordVersion);
        SerializeNodeBlock(ar);
        ar.WriteObjectList(m_Children);
        return;
    }
    ReadRecordVersion(ar, kRecordVersion);
    SerializeNodeBlock(ar);
    // As in CParentNode, the old children go only after the whole list has been read.
    std::vector<std::unique_ptr<CNodeBase>> read = ar.ReadOwnedObjectList<CNodeBase>();
    m_Children.clear();
    for (std::unique_ptr<CNodeBase>& child : read)
        AddChildTail(std::move(child));
}

void CParentNodeBase::AddChildTail(std::unique_ptr<CNodeBase> child) {
    child->SetParent(this);
    m_Children.push_back(std::move(child));
}

std::unique_ptr<CNodeBase> CParentNodeBase::RemoveHeadChild() {
    if (m_Children.empty())
        return nullptr;
    std::unique_ptr<CNodeBase> removed = std::move(m_Children.front());
    m_Children.pop_front();
    return removed;
}

std::unique_ptr<CNodeBase> CParentNodeBase::RemoveChild(const CNodeBase* child) {
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if (it->get() == child) {
            std::unique_ptr<CNodeBase> removed = std::move(*it);
            // Erasing invalidates the iterator, so the function returns without advancing the
            // loop.
            m_Children.erase(it);
            return removed;
        }
    }
    return nullptr;
}

// ---- Files and blocks -----------------------------------------------------------------------

const platform::ArchiveClassRegistry& JobNodeClassRegistry() {
    // Built once, on the first call. Each string must equal what the class's GetArchiveClassName
    // returns.
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry classes;
        classes.Register<CNode>("CNode");
        classes.Register<CParentNode>("CParentNode");
        classes.Register<CChildNode>("CChildNode");
        classes.Register<CNodeBase>("CNodeBase");
        classes.Register<CParentNodeBase>("CParentNodeBase");
        classes.Register<CChildNodeBase>("CChildNodeBase");
        return classes;
    }();
    return registry;
}

void StoreJobDocument(CParentNode& root, platform::Archive& ar) {
    ar.WriteU32(kDocumentVersion);
    root.Serialize(ar);
}

std::vector<uint8_t> StoreJobDocument(CParentNode& root) {
    auto ar = platform::Archive::ForStoring();
    StoreJobDocument(root, ar);
    return ar.TakeBuffer();
}

// Mirrors StoreJobDocument: the version, then the root's record read directly into a new folder.
// If reading throws, the partly filled root is destroyed with its pointer.
std::unique_ptr<CParentNode> LoadJobDocument(std::span<const uint8_t> data) {
    auto ar = platform::Archive::ForLoading(data, JobNodeClassRegistry());
    ReadRecordVersion(ar, kDocumentVersion);
    auto root = std::make_unique<CParentNode>();
    root->Serialize(ar);
    return root;
}

// The wrapper is a local folder, so any children beyond the first are destroyed with it on return.
std::unique_ptr<CNode> ReadJobClipboardBlock(std::span<const uint8_t> block) {
    auto ar = platform::Archive::ForLoading(block, JobNodeClassRegistry());
    CParentNode wrapper;
    wrapper.Serialize(ar);
    CParentNode::Position first = wrapper.GetFirstChildPosition();
    if (!first)
        throw ArchiveException(ArchiveException::Cause::kBadData, "job block holds no node");
    std::unique_ptr<CNode> node = wrapper.RemoveChild(wrapper.GetNextChild(first));
    // RemoveChild leaves the parent pointing at the wrapper, which is about to go out of scope.
    node->SetParent(nullptr);
    return node;
}
