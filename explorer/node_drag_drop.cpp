/*
 * Decides what a drag over the cell tree or cell list may do, and turns the dropped data into
 * nodes or file paths. A drag source keeps a ScopedNodeDrag alive while its drag runs; the node,
 * its limit and the moved-away flag sit in one static state that both source and targets read.
 * During the drag, MakeDropOffer condenses the offered formats and DecideTreeDrop or
 * ListDragOverEffect picks the effect. On the drop, a block is either inserted into the document
 * or, on task holders and schedules, reduced to send paths that the caller has to process.
 * Failures come back as text in NodeDropResult.
 */
#include "explorer/node_drag_drop.h"

#include <algorithm>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_parent_node.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "explorer/tree_commands.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "jobs/job_clipboard_formats.h"
#include "jobs/job_nodes.h"
#include "platform/archive.h"
#include "platform/user_exception.h"

namespace node_dnd {

namespace {

// Drags run on the user-interface thread only.
NodeDragState& Current() {
    // One state serves all views, so a target can learn about a drag that another view started. No
    // lock guards it, hence the thread rule above.
    static NodeDragState state;
    return state;
}

// Goes by C++ class, not by type number, so classes derived from these two count as well.
bool IsFileOrFolder(const CCellNodeBase& node) {
    return dynamic_cast<const CFileNode*>(&node) != nullptr || dynamic_cast<const CFolderNode*>(&node) != nullptr;
}

}  // namespace

DropOffer MakeDropOffer(std::span<const uint32_t> formats) {
    DropOffer offer;
    const CCellClipboardFormats& cell = GetCellClipboardFormats();
    for (uint32_t id : formats) {
        // Zero stands for no format, so it must not reach the comparisons with registered ids.
        if (id == 0)
            continue;
        if (id == CJobClipboardFormats::kFileDropFormat)
            offer.files = true;
        else if (GetJobClipboardFormats().IsJobFormat(id))
            offer.job = true;
        else if (offer.nodeType == 0)
            offer.nodeType = cell.GetNodeType(id);
    }
    return offer;
}

// The initializer copies the running state before the body overwrites it. Scopes must therefore
// end in reverse order of their start, or a finished drag would be put back.
ScopedNodeDrag::ScopedNodeDrag(const CCellNodeBase* node) : m_Previous(Current()) {
    // The limit is worked out once, from where the node stands at the start. The state counts as
    // running even without a node, so a job drag can still record a move, and movedAway starts
    // false so that an outer drag's answer does not carry over.
    Current() = {NodeHandle::Of(node), CDropOnlyOn(node != nullptr ? DropOnlyOnNodeFor(*node) : nullptr), true, false};
}

// Puts the outer drag back whole, with its own movedAway, so WasMovedAway has to be asked before
// the scope ends.
ScopedNodeDrag::~ScopedNodeDrag() { Current() = m_Previous; }

// Reads the shared state, so the answer belongs to this scope only while no inner scope is alive.
bool ScopedNodeDrag::WasMovedAway() const { return Current().movedAway; }

void NoteDropTakenAsMove() {
    if (Current().runs)
        Current().movedAway = true;
}

// The handle is resolved on each call, because the node may be deleted while the drag runs.
CCellNodeBase* GetDraggedNode() { return Current().node.Resolve(); }

const CDropOnlyOn& GetDragLimit() { return Current().limit; }

bool IsInsideDraggedNode(const CCellNodeBase* target, const CCellNodeBase* dragged) {
    // A null on either side gives false, so a drag without a known node is not refused on this
    // ground.
    return target != nullptr && dragged != nullptr && (target == dragged || target->IsDescendantOf(dragged) != nullptr);
}

const CCellNodeBase* DropOnlyOnNodeFor(const CCellNodeBase& node) {
    if (!IsFileOrFolder(node) || node.GetNodeType() == CELLNODE_URL)
        return nullptr;
    // The machine is looked for first, so a file below both a machine and a group is held to the
    // machine and not to the whole group.
    if (const CCellNodeBase* machine = node.GetAncestorOfType(CELLNODE_MACHINE))
        return machine;
    return node.GetAncestorOfType(CELLNODE_CELL);
}

int DroppedChildType(const DropOffer& offer, const CCellNodeBase& target) {
    // Files and job data win over a node type in the same offer, and the target alone then fixes
    // the type: a shell file over a zip folder counts as CELLNODE_ZIPFILE.
    if (offer.files || offer.job) {
        switch (target.GetNodeType()) {
        case CELLNODE_SCHEDULE: return CELLNODE_SCHEDULE_FILE;
        case CELLNODE_LIVEFOLDER: return CELLNODE_LIVEFILE;
        case CELLNODE_ZIPFOLDER: return CELLNODE_ZIPFILE;
        default: return CELLNODE_FILE;
        }
    }
    return offer.nodeType;
}

// Shared by DecideTreeDrop and both block drops, so the effect shown during the drag matches what
// the drop then does.
bool TakesFilesForTasks(const CCellNodeBase& target) {
    return target.HasTasks() || target.GetNodeType() == CELLNODE_SCHEDULE;
}

uint32_t DecideTreeDrop(const TreeDropQuery& q) {
    // With the option off, shell files refuse the whole offer, even when a node or job format
    // comes with them.
    if (!q.offer.Any() || (q.offer.files && !q.allowExplorerDrag) || q.target == nullptr)
        return kDropNone;
    if (IsInsideDraggedNode(q.target, q.dragged))
        return kDropNone;
    const int type = DroppedChildType(q.offer, *q.target);
    if (type == 0 || !q.target->CanAcceptChild(type))
        return kDropNone;
    if (!q.dropOnlyOn.AdmitsDropOn(q.target))
        return kDropNone;
    const bool forTasks = TakesFilesForTasks(*q.target);
    // Files alone on a plain folder give a link; on a task holder or schedule, or with a job block
    // beside them, they give a copy. Ctrl plays no part here.
    if (q.offer.files)
        return forTasks || q.offer.job ? kDropCopy : kDropLink;
    if (q.offer.job)
        return kDropCopy;
    uint32_t effect = q.ctrlDown ? kDropCopy : kDropMove;
    // File and folder kinds become a copy whatever Ctrl says, because such a drop yields send
    // paths and inserts nothing; as a move it could cost the source its node. A command keeps the
    // Ctrl choice unless the machine is busy.
    if (forTasks) {
        switch (q.offer.nodeType) {
        case CELLNODE_COMMAND:
            if (q.target->GetNodeType() == CELLNODE_MACHINE && q.target->IsBusy())
                effect = kDropNone;
            break;
        case CELLNODE_FOLDER:
        case CELLNODE_FILE:
        case CELLNODE_LIVEFOLDER:
        case CELLNODE_LIVEFILE:
        case CELLNODE_ZIPFOLDER:
        case CELLNODE_ZIPFILE: effect = kDropCopy; break;
        default: break;
        }
    }
    return effect;
}

int GetDragScrollDirection(int x, int y, const DragRect& client, int inset, const ScrollRange& horizontal,
                           const ScrollRange& vertical) {
    // With x 0, width 100 and inset 11, left is 11 and right is 89, so x = 10 asks for left and x
    // = 89 for right. Points beyond the client edges count too.
    const int left = client.x + inset;
    const int top = client.y + inset;
    const int right = client.x + client.width - inset;
    const int bottom = client.y + client.height - inset;
    int direction = 0;
    // In a view narrower than twice the inset both zones overlap; left wins until it reaches its
    // minimum, then right gets its turn. The axes are independent, so an upper left corner can
    // give 1 | 4 = 5.
    if (x < left && horizontal.position > horizontal.minimum)
        direction |= kScrollLeft;
    else if (x >= right && horizontal.position < horizontal.maximum)
        direction |= kScrollRight;
    if (y < top && vertical.position > vertical.minimum)
        direction |= kScrollUp;
    else if (y >= bottom && vertical.position < vertical.maximum)
        direction |= kScrollDown;
    return direction;
}

bool CDragScroller::Tick(uint64_t now) {
    // Zero means not armed. With the default delay, a first call at 1000 arms 1050 and scrolls
    // nothing; 1049 still waits and 1050 scrolls. Without a Reset between two stays at the edge,
    // the second would skip the delay.
    if (m_NextTick == 0) {
        m_NextTick = now + m_Delay;
        return false;
    }
    if (now < m_NextTick)
        return false;
    // Counted from now and not from the missed deadline, so a late call scrolls one line instead
    // of catching up in a burst.
    m_NextTick = now + m_Interval;
    return true;
}

NodeDropResult DropNodeBlock(CCellDoc& document, CCellNodeBase* target, uint32_t formatId,
                             const std::vector<uint8_t>& block, bool filesToTasks) {
    NodeDropResult result;
    if (target == nullptr) {
        result.error = "no node to drop on";
        return result;
    }
    const int type = GetCellClipboardFormats().GetNodeType(formatId);
    // The node read here stays outside the document and serves just to find paths. If it is no
    // file or folder, such as a command, control falls through and the block is read again for the
    // insertion.
    if (filesToTasks && TakesFilesForTasks(*target)) {
        std::unique_ptr<CCellNodeBase> dropped = ReadClipboardBlock(block, type, &result.error);
        if (!dropped)
            return result;
        if (IsFileOrFolder(*dropped)) {
            // Read before the paths: a zip entry's password box may let the target go meanwhile.
            result.forSchedule = target->GetNodeType() == CELLNODE_SCHEDULE;
            CellFileList paths;
            switch (dropped->GetNodeType()) {
            case CELLNODE_FOLDER: static_cast<CCellParentNodeBase*>(dropped.get())->CollectSendPaths(&paths); break;
            case CELLNODE_LIVEFOLDER:
            case CELLNODE_ZIPFOLDER: dropped->GetListedFileNames(&paths); break;
            default:
                if (auto* file = dynamic_cast<CFileNode*>(dropped.get()))
                    file->GetSendPaths(&paths);
                break;
            }
            result.accepted = true;
            result.sendPaths = std::move(paths);
            return result;
        }
    }
    auto* parent = dynamic_cast<CCellParentNodeBase*>(target);
    if (parent == nullptr) {
        result.error = "this node takes no children";
        return result;
    }
    // The null predecessor puts the node first under parent. A null node in the result marks
    // failure.
    PasteResult pasted = PasteClipboardBlock(document, parent, nullptr, formatId, block);
    result.inserted = pasted.node;
    result.accepted = pasted.node != nullptr;
    result.error = std::move(pasted.error);
    return result;
}

NodeDropResult DropJobBlock(CCellDoc& document, CCellNodeBase* target, const std::vector<uint8_t>& block,
                            bool filesToTasks) {
    NodeDropResult result;
    auto* parent = dynamic_cast<CCellParentNodeBase*>(target);
    if (parent == nullptr) {
        result.error = "this node takes no children";
        return result;
    }
    std::unique_ptr<CNode> entry;
    // Damaged data and data from a newer program get different texts; other exceptions pass on to
    // the caller.
    try {
        entry = ReadJobClipboardBlock(block);
    } catch (const platform::ArchiveException& e) {
        result.error = std::string("the job data is damaged: ") + e.what();
        return result;
    } catch (const platform::UserException&) {
        result.error = "the job data comes from a newer version of this program";
        return result;
    }
    std::unique_ptr<CCellNodeBase> node = ConvertJobNode(entry.get());
    if (node && filesToTasks && TakesFilesForTasks(*target)) {
        if (auto* folder = dynamic_cast<CCellParentNodeBase*>(node.get()))
            folder->CollectSendPaths(&result.sendPaths);
        else if (auto* file = dynamic_cast<CFileNode*>(node.get()))
            file->GetSendPaths(&result.sendPaths);
        result.forSchedule = target->GetNodeType() == CELLNODE_SCHEDULE;
        // An entry that yields no files is not accepted, and error stays empty in that case.
        result.accepted = !result.sendPaths.empty();
        return result;
    }
    if (!node || !IsContainmentAllowed(*parent, *node)) {
        result.error = "this node does not take that job entry";
        return result;
    }
    // Taken before the insertion, because the document owns the node afterwards.
    CCellNodeBase* inserted = node.get();
    if (!document.InsertChildNode(parent, nullptr, node, true)) {
        // Node is still read after a refusal, so InsertChildNode must leave it filled when it
        // returns false. The depth test then picks the text: if the depth fits, the place itself
        // must be gone.
        result.error = FitsCellTreeDepth(*parent, *node) ? std::string("the place to drop at is gone")
                                                         : CCellDoc::CellTreeTooDeepText(node->GetName());
        return result;
    }
    result.accepted = true;
    result.inserted = inserted;
    return result;
}

namespace {

std::unique_ptr<CCellNodeBase> MakeDiskFolderNode(const std::string& path) {
    auto folder = std::make_unique<CFolderNode>();
    std::string name;
    GetFileNameFromPath(path, name);
    folder->SetName(name);
    std::string prefix = path;
    AddTrailingBackslash(prefix, true);
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const FolderEntry& entry : ListFolderEntries(prefix, "*")) {
        // Entries are listed with links as links: a link to a folder is neither walked nor taken
        // for a file.
        const std::string full = prefix + entry.name;
        if (entry.isDirectory)
            folders.push_back(full);
        else if (!IsDirectory(full))
            files.push_back(full);
    }
    // Walked backwards, folders before files: a listing of a, b, x.txt, y.txt becomes b, a, y.txt,
    // x.txt. Each folder level adds one level of recursion.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        folder->AddTail(MakeDiskFolderNode(*it));
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        folder->AddTail(MakeNodeForAddedPath(*it));
    return folder;
}

}  // namespace

std::unique_ptr<CCellNodeBase> MakeNodeForDroppedPath(const std::string& path) {
    if (IsDirectory(path))
        return MakeDiskFolderNode(path);
    if (!FileExists(path))
        return nullptr;
    return MakeNodeForAddedPath(path);
}

// ---- List ----------------------------------------------------------------------------------------

uint32_t ListDropFormat(std::span<const uint32_t> formats) {
    const CCellClipboardFormats& cell = GetCellClipboardFormats();
    // The order of this list decides, not the order of the offer, unlike the node type in
    // MakeDropOffer.
    for (int type : {CELLNODE_SCHEDULE_FILE, CELLNODE_FILE}) {
        const uint32_t id = cell.GetFormat(type);
        if (id != 0 && std::ranges::find(formats, id) != formats.end())
            return id;
    }
    return 0;
}

bool CanDragListNode(const CCellNodeBase* node) { return node != nullptr && node->CanDrag() && IsFileOrFolder(*node); }

uint32_t ListDragEffects(const CCellNodeBase& node) {
    const int type = node.GetNodeType();
    if (node.IsDynamic() && dynamic_cast<const CFolderNode*>(&node) != nullptr)
        return kDropCopy;
    if (type == CELLNODE_LIVEFILE || type == CELLNODE_ZIPFILE)
        return kDropCopy;
    return kDropCopy | kDropMove;
}

uint32_t ListDragOverEffect(uint32_t format, bool insideClient, int row, int dragRow, bool rowHasNode) {
    // A dragRow of -1 cannot equal a row that passed the check before it, so drags from elsewhere
    // are not refused here.
    if (format == 0 || !insideClient || row < 0 || row == dragRow)
        return kDropNone;
    return rowHasNode ? kDropMove : kDropNone;
}

bool IsNoOpListDrop(int dropRow, bool dropAfter, int dragRow) {
    // Without this guard, a drop before row 0 with dragRow -1 would satisfy 0 == -1 + 1 and be
    // taken for no change.
    if (dragRow < 0)
        return false;
    // With row 3 dragged, a drop after row 2 or before row 4 leaves it in place.
    return dropAfter ? dropRow + 1 == dragRow : dropRow == dragRow + 1;
}

int ListInsertionRow(int dropRow, bool dropAfter) { return dropAfter ? dropRow + 1 : dropRow; }

// Dropping before row 2 gives predecessor 1 and insertion row 2; dropping after it gives 2 and 3.
int ListPredecessorRow(int dropRow, bool dropAfter) { return dropAfter ? dropRow : dropRow - 1; }

NodeDropResult AcceptDroppedListNode(CCellDoc& document, const std::vector<uint8_t>& block, bool scheduleFormat,
                                     CCellNodeBase* after, CCellNodeBase* selected) {
    NodeDropResult result;
    CCellNodeBase* parentNode = nullptr;
    // The predecessor's parent takes precedence over the selection. If both are null, parent stays
    // null and the drop is refused below.
    if (after != nullptr)
        parentNode = after->GetParent();
    else if (selected != nullptr)
        parentNode = dynamic_cast<CCellParentNodeBase*>(selected) != nullptr ? selected : selected->GetParent();
    auto* parent = dynamic_cast<CCellParentNodeBase*>(parentNode);
    if (parent == nullptr) {
        result.error = "no place to drop at";
        return result;
    }
    // ListDragOverEffect sees row numbers and not the tree, so a parent inside the dragged node
    // has to be caught here, before anything is pasted.
    if (IsInsideDraggedNode(parent, GetDraggedNode())) {
        result.error = "a node cannot be moved into itself";
        return result;
    }
    const int type = scheduleFormat ? CELLNODE_SCHEDULE_FILE : CELLNODE_FILE;
    PasteResult pasted = PasteClipboardBlock(document, parent, after, GetCellClipboardFormats().GetFormat(type), block);
    result.inserted = pasted.node;
    result.accepted = pasted.node != nullptr;
    result.error = std::move(pasted.error);
    return result;
}

}  // namespace node_dnd
