#pragma once
// Nodes on the clipboard and in drag and drop: the format of each node type, the transfer block
// (a root record whose only child is the node with its whole subtree), the data source that
// makes the block only when a receiver asks for it, the paste of a block under a node that
// accepts it, and the conversion of job-document entries into cell nodes.
//
// A block is outside input: any program can offer bytes under these format names. Reading one
// refuses anything but exactly one node of the announced kind, and pasting refuses a node (or a
// node inside it) that its new parent does not accept. The window program puts blocks on the
// toolkit's clipboard under the format names; nothing here touches a window.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/node_handle.h"

class CCellDoc;
class CCellNodeBase;
class CCellParentNodeBase;
namespace platform {
class Archive;
}

// A format name registered with the process's format table gets a lasting id (0xC000 and up);
// the same name always gets the same id. Null or empty names get 0.
uint32_t RegisterClipboardFormatName(std::string_view name);
// The name of a registered id; empty for any other.
std::string GetClipboardFormatName(uint32_t id);

class CCellClipboardFormats {
public:
    static constexpr int kFormatCount = 17;
    // The registered names in table order (the last is the shop floor's).
    static const std::array<const char*, kFormatCount> kFormatNames;
    // The node type of each of the first sixteen entries.
    static const std::array<int, kFormatCount - 1> kFormatNodeTypes;

    // Registers the seventeen names in table order and keeps their ids.
    bool RegisterFormats();
    // The id of the node type's format; 0 for codes other than 1..16 and before registration.
    uint32_t GetFormat(int nodeType) const;
    uint32_t GetShopFormat() const { return m_Ids[kFormatCount - 1]; }
    int GetStartPosition() const { return 1; }
    // Entries 1..16 in table order; after 16 (and for any other position) pos becomes 0.
    uint32_t GetNextFormat(int& pos) const;
    // The node type of a node format id; 0 for the shop format and any other id.
    int GetNodeType(uint32_t id) const;

private:
    std::array<uint32_t, kFormatCount> m_Ids{};
};

// The program's formats (the application object registers them at start-up).
CCellClipboardFormats& GetCellClipboardFormats();

// The transfer block of node with its subtree, made from the node's state now. The node stays
// where it is. A schedule's database password is left out of a block.
std::vector<uint8_t> MakeClipboardBlock(CCellNodeBase* node);
// Whether the archive is storing a transfer block (records leave their secrets out).
bool IsStoringClipboardBlock(const platform::Archive& ar);
// The node a block holds, detached and owned by the caller; null with the reason in error for a
// block that is damaged, cut short, holds anything but exactly one node, or (expectedType not 0)
// a node of another type.
std::unique_ptr<CCellNodeBase> ReadClipboardBlock(const std::vector<uint8_t>& block, int expectedType,
                                                  std::string* error);
// Whether parent accepts node and every node below node accepts its own children.
bool IsContainmentAllowed(const CCellNodeBase& parent, const CCellNodeBase& node);

enum class PasteMode { Copy, Move };

struct PasteResult {
    CCellNodeBase* node = nullptr;  // the inserted node; null when refused
    std::string error;              // why it was refused
};

// Reads a block offered under formatId and inserts its node under target (after `after`, first
// when null). Refused when the format is not a node format, the block does not hold a node of
// that format's type, or target does not accept it. With PasteMode::Move the source node then
// leaves the tree through the document's delete path (a source that is gone or busy stays).
PasteResult PasteClipboardBlock(CCellDoc& document, CCellParentNodeBase* target, CCellNodeBase* after,
                                uint32_t formatId, const std::vector<uint8_t>& block, PasteMode mode = PasteMode::Copy,
                                NodeHandle source = {});

// The data source of one node for the clipboard and drag and drop: it announces the node's format
// and makes the block only when a receiver asks for it, so the data is the node as it is then.
class CCellOleDataSource {
public:
    // With both given: offers the format of the node's type; with either null: forgets both.
    void SetNode(CCellDoc* document, CCellNodeBase* node);
    // The announced format (0 when none).
    uint32_t GetOfferedFormat() const { return m_Format; }
    // False when no node is held (or it is gone) or the request is for another format; else the
    // block made now.
    bool OnRenderData(uint32_t requestedFormat, std::vector<uint8_t>& medium) const;

private:
    CCellDoc* m_Document = nullptr;
    NodeHandle m_Node;
    uint32_t m_Format = 0;
};

// What a job document's tree entry offers to the conversion (the job documents implement it).
class IJobTreeNode {
public:
    virtual ~IJobTreeNode() = default;
    virtual bool IsJobFile() const = 0;    // a job file entry (CChildNode)
    virtual bool IsJobFolder() const = 0;  // a job folder (CParentNode)
    virtual std::string GetName() const = 0;
    virtual std::string GetPath() const = 0;  // files only
    virtual std::size_t GetChildCount() const = 0;
    virtual const IJobTreeNode* GetChild(std::size_t index) const = 0;
};

// A job file becomes a file node (path and name), a job folder a folder node with its entries
// converted in order (entries that convert to nothing are left out); anything else null.
std::unique_ptr<CCellNodeBase> ConvertJobNode(const IJobTreeNode* jobNode);
