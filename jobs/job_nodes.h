#pragma once
// The tree of a job document: folders (CParentNode) owning an ordered list of entries, and file
// entries (CChildNode) naming an NC file. A second, read-only family with the same data
// (CNodeBase, CParentNodeBase, CChildNodeBase) exists only so that archives naming it still read.
//
// Job files and pasted blocks are outside input. They are read with a registry of these six
// classes only, and a job folder accepts only job folders and file entries as its children, so
// an archive naming another class is refused instead of being used as the wrong kind of node.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/cell_clipboard.h"
#include "platform/archive.h"

class CParentNode;
class CParentNodeBase;

// The clipboard format name of a job node block.
inline constexpr std::string_view kJobClipboardFormatName = "ZJobV100";

class CNode : public platform::ArchiveObject, public IJobTreeNode {
public:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    std::string_view GetArchiveClassName() const override { return "CNode"; }
    void Serialize(platform::Archive& ar) override;

    std::string GetName() const override { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    CParentNode* GetParent() const { return m_Parent; }
    // Does not touch any child list.
    void SetParent(CParentNode* parent) { m_Parent = parent; }

    // The clipboard and drag block of this node with its subtree: the node as the only child of
    // an "Untitled" folder record. The node itself is left as it is, also when writing throws.
    std::vector<uint8_t> CopyToGlobal();

    // What the cell tree's conversion asks of a job entry.
    bool IsJobFile() const override;
    bool IsJobFolder() const override;
    std::string GetPath() const override;
    std::size_t GetChildCount() const override;
    const IJobTreeNode* GetChild(std::size_t index) const override;

protected:
    void SerializeNodeBlock(platform::Archive& ar);

private:
    std::string m_Name = "Untitled";
    CParentNode* m_Parent = nullptr;
};

class CChildNode : public CNode {
public:
    std::string_view GetArchiveClassName() const override { return "CChildNode"; }
    void Serialize(platform::Archive& ar) override;

    using CNode::GetPath;
    // Leaves out untouched when it is null.
    void GetPath(std::string* out) const {
        if (out != nullptr)
            *out = m_Path;
    }
    const std::string& GetPathText() const { return m_Path; }
    void SetPath(std::string path) { m_Path = std::move(path); }

private:
    std::string m_Path;
};

class CParentNode : public CNode {
public:
    using ChildList = std::list<std::unique_ptr<CNode>>;
    // A place in the child list; empty for "none".
    using Position = std::optional<ChildList::iterator>;

    std::string_view GetArchiveClassName() const override { return "CParentNode"; }
    void Serialize(platform::Archive& ar) override;

    // Adding sets the child's parent to this folder and answers the new position.
    Position AddChildHead(std::unique_ptr<CNode> child);
    Position AddChildTail(std::unique_ptr<CNode> child);
    // After position; at the head for an empty position.
    Position InsertChildAfter(Position position, std::unique_ptr<CNode> child);
    // After sibling. When sibling is not a child here nothing changes, child stays with the caller
    // and the answer is empty.
    Position InsertChildAfterChild(const CNode* sibling, std::unique_ptr<CNode>& child);
    Position FindChildPosition(const CNode* child);

    Position GetFirstChildPosition();
    // The child at position, position advanced (empty after the last).
    CNode* GetNextChild(Position& position);
    // Removing hands the child to the caller (null when it is not a child here).
    std::unique_ptr<CNode> RemoveChild(const CNode* child);
    std::vector<std::unique_ptr<CNode>> RemoveAllChildren();

    const ChildList& GetChildren() const { return m_Children; }
    std::size_t GetChildCount() const override { return m_Children.size(); }

private:
    ChildList m_Children;
};

// Every entry of a job file is one archive object below the untagged top folder, so an entry may
// stand at most this many levels below the top folder: the reader refuses deeper ones, and they
// are neither stored nor added.
inline constexpr std::size_t kMaxJobTreeDepth = platform::Archive::kMaxNestingDepth;
// Levels from the top folder down to node (0 for the top folder itself).
std::size_t JobTreeLevelOf(const CNode* node);
// Levels node and its subtree take: 1 for a file entry or an empty folder.
std::size_t JobSubtreeDepth(const CNode& node);
// Whether node with its subtree may stand in folder and the job still open once saved.
bool FitsJobTreeDepth(const CParentNode& folder, const CNode& node);

// A job folder or file entry of node; null for any other kind.
CParentNode* AsJobFolder(CNode* node);
CChildNode* AsJobFile(CNode* node);

// ---- The read-only family ------------------------------------------------------------------

class CNodeBase : public platform::ArchiveObject {
public:
    CNodeBase() = default;
    CNodeBase(const CNodeBase&) = delete;
    CNodeBase& operator=(const CNodeBase&) = delete;

    std::string_view GetArchiveClassName() const override { return "CNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    CParentNodeBase* GetParent() const { return m_Parent; }
    void SetParent(CParentNodeBase* parent) { m_Parent = parent; }
    // Copies the name and the parent pointer.
    virtual void CopyFrom(const CNodeBase& other);
    // The block of this node: version, an "Untitled" folder's node block, a list of this node.
    std::vector<uint8_t> CopyToGlobal();

protected:
    void SerializeNodeBlock(platform::Archive& ar);

private:
    std::string m_Name = "Untitled";
    CParentNodeBase* m_Parent = nullptr;
};

class CChildNodeBase : public CNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "CChildNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    const std::string& GetPath() const { return m_Path; }
    void SetPath(std::string path) { m_Path = std::move(path); }

private:
    std::string m_Path;
};

class CParentNodeBase : public CNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "CParentNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    void AddChildTail(std::unique_ptr<CNodeBase> child);
    // Removing hands the child to the caller; null when there is none.
    std::unique_ptr<CNodeBase> RemoveHeadChild();
    std::unique_ptr<CNodeBase> RemoveChild(const CNodeBase* child);
    const std::list<std::unique_ptr<CNodeBase>>& GetChildren() const { return m_Children; }

private:
    std::list<std::unique_ptr<CNodeBase>> m_Children;
};

// ---- Files and blocks ----------------------------------------------------------------------

// The six classes a job file or a job block may hold.
const platform::ArchiveClassRegistry& JobNodeClassRegistry();

// A job file: the document version, then the root folder's record without a class tag.
void StoreJobDocument(CParentNode& root, platform::Archive& ar);
std::vector<uint8_t> StoreJobDocument(CParentNode& root);
// Reads a job file's bytes into a new root. Throws platform::ArchiveException for malformed,
// truncated or foreign data and platform::UserException after the newer-version message; an
// older version marks the settings object's file converted.
std::unique_ptr<CParentNode> LoadJobDocument(std::span<const uint8_t> data);
// The node a job block holds (the wrapper folder's first child), detached and owned by the
// caller. Throws as LoadJobDocument, and for a block that holds no node.
std::unique_ptr<CNode> ReadJobClipboardBlock(std::span<const uint8_t> block);
