/*
 * Turns a cell node into a block of bytes and back, and ties each kind of node to a registered
 * format id. CCellOleDataSource holds only a handle and calls MakeClipboardBlock when data is
 * requested; PasteClipboardBlock maps the format id to a node type, reads the block, checks
 * containment and inserts the node. RegisterFormats has to run before either side works, since
 * until then the format lookups give 0, which both treat as no format.
 */
#include "celltree/cell_clipboard.h"

#include <map>
#include <mutex>

#include "celltree/cell_doc.h"
#include "celltree/node_class_registry.h"
#include "celltree/node_removal.h"
#include "celltree/plain_nodes.h"
#include "platform/archive.h"

namespace {

constexpr uint32_t kFirstRegisteredFormat = 0xC000;

// Both maps describe the same pairs and change together under the lock. The transparent comparison
// lets ids be searched with a string_view without building a string.
struct FormatTable {
    std::mutex lock;
    std::map<std::string, uint32_t, std::less<>> ids;
    std::map<uint32_t, std::string> names;
};

FormatTable& Formats() {
    static FormatTable table;
    return table;
}

// Set as the archive's context while a transfer block is stored.
struct ClipboardBlockMarker {};

}  // namespace

uint32_t RegisterClipboardFormatName(std::string_view name) {
    if (name.empty())
        return 0;
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> lock(table.lock);
    if (auto it = table.ids.find(name); it != table.ids.end())
        return it->second;
    // The count of names so far is the offset: the first name gets 0xC000, the third 0xC002. Ids
    // stay unique because entries are not removed, and the count is read before the new name goes
    // in.
    const uint32_t id = kFirstRegisteredFormat + static_cast<uint32_t>(table.ids.size());
    table.ids.emplace(std::string(name), id);
    table.names.emplace(id, std::string(name));
    return id;
}

std::string GetClipboardFormatName(uint32_t id) {
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.names.find(id);
    return it != table.names.end() ? it->second : std::string();
}

// ---- Format table -------------------------------------------------------------------------------

const std::array<const char*, CCellClipboardFormats::kFormatCount> CCellClipboardFormats::kFormatNames = {
    "ZCellRootV100",     "ZCellBuildingV100", "ZCellCellV100",     "ZCellMachineV100",      "ZCellStatusV100",
    "ZCellProtHeadV100", "ZCellProtocolV100", "ZCellScheduleV100", "ZCellScheduleFileV100", "ZCellFolderV100",
    "ZCellFileV100",     "ZLiveFolderV100",   "ZLiveFileV100",     "ZZipFolderV100",        "ZZipFileV100",
    "ZUrlV100",          "ZShopV100"};

// Matched by index with kFormatNames and m_Ids, so a change of order in one table needs the same
// change in the other. The shop format comes last in the names because it has no node type here.
const std::array<int, CCellClipboardFormats::kFormatCount - 1> CCellClipboardFormats::kFormatNodeTypes = {
    CELLNODE_ROOT,          CELLNODE_BUILDING,  CELLNODE_CELL,     CELLNODE_MACHINE,
    CELLNODE_STATUS,        CELLNODE_COMMAND,   CELLNODE_PROTOCOL, CELLNODE_SCHEDULE,
    CELLNODE_SCHEDULE_FILE, CELLNODE_FOLDER,    CELLNODE_FILE,     CELLNODE_LIVEFOLDER,
    CELLNODE_LIVEFILE,      CELLNODE_ZIPFOLDER, CELLNODE_ZIPFILE,  CELLNODE_URL};

bool CCellClipboardFormats::RegisterFormats() {
    for (int i = 0; i < kFormatCount; ++i)
        m_Ids[static_cast<size_t>(i)] = RegisterClipboardFormatName(kFormatNames[static_cast<size_t>(i)]);
    return true;
}

uint32_t CCellClipboardFormats::GetFormat(int nodeType) const {
    for (size_t i = 0; i < kFormatNodeTypes.size(); ++i)
        if (kFormatNodeTypes[i] == nodeType)
            return m_Ids[i];
    return 0;
}

// Positions are one-based: pos 1 reads slot 0 and moves on to 2, pos 16 reads slot 15 and sets pos
// to 0, which ends the walk. The shop format's slot is therefore not visited.
uint32_t CCellClipboardFormats::GetNextFormat(int& pos) const {
    if (pos < 1 || pos > kFormatCount - 1) {
        pos = 0;
        return 0;
    }
    const uint32_t id = m_Ids[static_cast<size_t>(pos - 1)];
    pos = pos == kFormatCount - 1 ? 0 : pos + 1;
    return id;
}

int CCellClipboardFormats::GetNodeType(uint32_t id) const {
    // Unregistered slots hold 0 as well; without this test, id 0 would match the first of them and
    // pass for a root node.
    if (id == 0)
        return 0;
    for (size_t i = 0; i < kFormatNodeTypes.size(); ++i)
        if (m_Ids[i] == id)
            return kFormatNodeTypes[i];
    return 0;
}

CCellClipboardFormats& GetCellClipboardFormats() {
    static CCellClipboardFormats formats;
    return formats;
}

// ---- Transfer block -----------------------------------------------------------------------------

std::vector<uint8_t> MakeClipboardBlock(CCellNodeBase* node) {
    if (node == nullptr)
        return {};
    ClipboardBlockMarker marker;
    CRootNode wrapper;
    auto ar = platform::Archive::ForStoring();
    // Must come before the store, because records look for the marker while they are written. Only
    // its type matters, and it has to outlive the storing.
    ar.SetDocument(&marker);
    wrapper.StoreWithOnlyChild(ar, node);
    return ar.TakeBuffer();
}

bool IsStoringClipboardBlock(const platform::Archive& ar) {
    return ar.IsStoring() && ar.GetDocument<ClipboardBlockMarker>() != nullptr;
}

std::unique_ptr<CCellNodeBase> ReadClipboardBlock(const std::vector<uint8_t>& block, int expectedType,
                                                  std::string* error) {
    // Stores the reason if the caller wants one and returns an empty pointer, so each check can
    // refuse in a single statement.
    auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return std::unique_ptr<CCellNodeBase>();
    };
    std::unique_ptr<CRootNode> wrapper;
    try {
        auto ar = platform::Archive::ForLoading(block, CellNodeClassRegistry());
        wrapper = LoadNodeTree(ar);
        if (!ar.IsAtEnd())
            return fail("the clipboard data has bytes after its node");
    } catch (const platform::ArchiveException& e) {
        return fail(std::string("the clipboard data is damaged: ") + e.what());
    } catch (const platform::UserException&) {
        return fail("the clipboard data comes from a newer version of this program");
    }
    if (wrapper->GetChildCount() != 1)
        return fail("the clipboard data does not hold exactly one node");
    // Detaches the node from the wrapper, which is destroyed on return and would otherwise take
    // the node with it.
    std::unique_ptr<CCellNodeBase> node = wrapper->RemoveHead();
    if (expectedType != 0 && node->GetNodeType() != expectedType)
        return fail("the clipboard data holds another kind of node than its format says");
    return node;
}

// Works depth first and stops at the first refusal. For a node N with children A and B, it asks
// whether the parent takes N, then whether N takes A, then goes through A's subtree before turning
// to B. A node without children passes once its parent accepts it.
bool IsContainmentAllowed(const CCellNodeBase& parent, const CCellNodeBase& node) {
    if (!parent.CanAcceptChild(node.GetNodeType()))
        return false;
    NodePosition pos = node.GetHeadPosition();
    while (pos) {
        const CCellNodeBase* child = node.GetNext(pos);
        if (!IsContainmentAllowed(node, *child))
            return false;
    }
    return true;
}

// The tree stays untouched until InsertChildNode, so every earlier refusal leaves it as it was. A
// move inserts the new node first and removes the source afterwards, so a failed insert does not
// lose the source.
PasteResult PasteClipboardBlock(CCellDoc& document, CCellParentNodeBase* target, CCellNodeBase* after,
                                uint32_t formatId, const std::vector<uint8_t>& block, PasteMode mode,
                                NodeHandle source) {
    PasteResult result;
    if (target == nullptr) {
        result.error = "no node to paste into";
        return result;
    }
    const int type = GetCellClipboardFormats().GetNodeType(formatId);
    if (type == 0) {
        result.error = "the clipboard does not hold a cell node";
        return result;
    }
    if (!target->CanAcceptChild(type)) {
        result.error = "this node does not accept that kind of node";
        return result;
    }
    CCellNodeBase* moving = nullptr;
    if (mode == PasteMode::Move) {
        moving = source.Resolve();
        // Removing the source would also remove the copy just pasted beneath it. A source that no
        // longer resolves skips this test, and the paste then acts as a copy.
        if (moving != nullptr && (moving == target || target->IsDescendantOf(moving) != nullptr)) {
            result.error = "a node cannot be moved into itself";
            return result;
        }
    }
    // On failure the reader has already put its reason into result.error.
    std::unique_ptr<CCellNodeBase> node = ReadClipboardBlock(block, type, &result.error);
    if (!node)
        return result;
    if (!IsContainmentAllowed(*target, *node)) {
        result.error = "the pasted node holds nodes that may not stand where they would be";
        return result;
    }
    // Taken now because a successful insert takes the node over from the unique_ptr. The failure
    // branch still reads through node, so a refused insert has to leave it there.
    CCellNodeBase* inserted = node.get();
    if (!document.InsertChildNode(target, after, node, true)) {
        // Tells the two reported causes apart: a tree that would grow too deep, or else a place
        // that is gone.
        result.error = FitsCellTreeDepth(*target, *node) ? std::string("the place to paste at is gone")
                                                         : CCellDoc::CellTreeTooDeepText(node->GetName());
        return result;
    }
    result.node = inserted;
    if (moving != nullptr) {
        // With a busy source, both result.node and result.error are set: the paste succeeded but
        // the original remains. Callers should judge success by the node, not by an empty error.
        if (moving->CanDelete())
            RemoveNodeFromTree(moving);
        else
            result.error = "the moved node is busy and stays where it was";
    }
    return result;
}

// ---- Data source --------------------------------------------------------------------------------

void CCellOleDataSource::SetNode(CCellDoc* document, CCellNodeBase* node) {
    if (document == nullptr || node == nullptr) {
        m_Document = nullptr;
        m_Node = NodeHandle();
        m_Format = 0;
        return;
    }
    m_Document = document;
    m_Node = NodeHandle::Of(node);
    // A node type without a format gives 0 here, and OnRenderData then refuses every request.
    m_Format = GetCellClipboardFormats().GetFormat(node->GetNodeType());
}

bool CCellOleDataSource::OnRenderData(uint32_t requestedFormat, std::vector<uint8_t>& medium) const {
    if (m_Document == nullptr || m_Format == 0 || requestedFormat != m_Format)
        return false;
    // Resolved at each request, since the node may have been deleted after it was offered. A
    // refusal up to this point leaves medium unchanged.
    CCellNodeBase* node = m_Node.Resolve();
    if (node == nullptr)
        return false;
    medium = MakeClipboardBlock(node);
    return !medium.empty();
}

// ---- Job entries --------------------------------------------------------------------------------

std::unique_ptr<CCellNodeBase> ConvertJobNode(const IJobTreeNode* jobNode) {
    if (jobNode == nullptr)
        return nullptr;
    if (jobNode->IsJobFile()) {
        auto file = std::make_unique<CFileNode>();
        file->SetPath(jobNode->GetPath());
        file->SetName(jobNode->GetName());
        return file;
    }
    if (jobNode->IsJobFolder()) {
        auto folder = std::make_unique<CFolderNode>();
        folder->SetName(jobNode->GetName());
        // Converts each entry recursively and appends it at the tail, which keeps the order.
        // Entries file a, an unknown kind and file b give a folder holding a and b; a null child
        // is skipped in the same way.
        for (std::size_t i = 0; i < jobNode->GetChildCount(); ++i)
            if (std::unique_ptr<CCellNodeBase> child = ConvertJobNode(jobNode->GetChild(i)))
                folder->AddTail(std::move(child));
        return folder;
    }
    return nullptr;
}
