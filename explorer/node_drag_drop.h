#pragma once
// What dragging and dropping nodes and files in the cell tree and the cell list decides, apart
// from any window: which drop effect a place gets for what a drag offers, where a dropped list
// row goes in the tree, the drag-scroll timing, and what a dropped node block or disk folder
// becomes. The windows hit-test, show menus and call these.
//
// Blocks dropped or pasted may come from other processes: they are read only through the
// clipboard block reader, which refuses damaged data and classes that do not belong there.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "celltree/node_handle.h"
#include "explorer/find_kinds.h"

class CCellDoc;
class CCellNodeBase;

namespace node_dnd {

// Drop effects (bits; 0 refuses the drop).
inline constexpr uint32_t kDropNone = 0;
inline constexpr uint32_t kDropCopy = 1;
inline constexpr uint32_t kDropMove = 2;
inline constexpr uint32_t kDropLink = 4;
inline constexpr uint32_t kDropScroll = 0x80000000u;

// Drag-scroll directions (bits).
inline constexpr int kScrollLeft = 1;
inline constexpr int kScrollRight = 2;
inline constexpr int kScrollUp = 4;
inline constexpr int kScrollDown = 8;

// What a drag offers: shell files, the first cell node format (its node type) and a job block.
struct DropOffer {
    bool files = false;
    int nodeType = 0;
    bool job = false;
    bool Any() const { return files || nodeType != 0 || job; }
};
// The offer of a data object's formats in its own order (the file-drop format, cell node
// formats, the job format; others are ignored).
DropOffer MakeDropOffer(std::span<const uint32_t> formats);

// ---- The node being dragged ---------------------------------------------------------------------
// A drag started by a tree or list view of this program: while it runs, every drop target knows
// which node would move, so no view accepts it inside that node, and where a file or folder
// node may land (its machine, else below its group: DropOnlyOnNodeFor).
struct NodeDragState {
    NodeHandle node;         // the node dragged; none for a drag of no cell node
    CDropOnlyOn limit;       // where it may land
    bool runs = false;       // a drag of this program runs
    bool movedAway = false;  // a drop target took it as a move
};
class ScopedNodeDrag {
public:
    explicit ScopedNodeDrag(const CCellNodeBase* node);
    // A drag of something that is no cell node (a job entry): no cell view refuses a place for
    // it, but a drop target's word that it took the drag as a move counts all the same.
    ScopedNodeDrag() : ScopedNodeDrag(nullptr) {}
    ~ScopedNodeDrag();
    ScopedNodeDrag(const ScopedNodeDrag&) = delete;
    ScopedNodeDrag& operator=(const ScopedNodeDrag&) = delete;

    // Whether a drop target of this program took a copy of the node as a move. Only then does
    // the source remove the node: the toolkit may answer a move for a drop that was refused.
    bool WasMovedAway() const;

private:
    NodeDragState m_Previous;  // the drag this one runs inside, if any, back once it ends
};
// A drop target of this program took a copy of what the running drag offers as a move; nothing
// when no drag of this program runs.
void NoteDropTakenAsMove();
// The node of the drag that runs now; null when none (or it is gone).
CCellNodeBase* GetDraggedNode();
// Where the drag that runs now may land (unrestricted when none runs).
const CDropOnlyOn& GetDragLimit();
// Whether target is the dragged node or lies below it.
bool IsInsideDraggedNode(const CCellNodeBase* target, const CCellNodeBase* dragged);

// The node to which file and folder drags are limited: the nearest machine ancestor, else the
// nearest group ancestor; null for other nodes (a URL included) and nodes without either.
const CCellNodeBase* DropOnlyOnNodeFor(const CCellNodeBase& node);

// ---- Tree drops -------------------------------------------------------------------------------
struct TreeDropQuery {
    DropOffer offer;
    const CCellNodeBase* target = nullptr;   // the node under the pointer
    const CCellNodeBase* dragged = nullptr;  // the node this program drags (null: none)
    CDropOnlyOn dropOnlyOn;                  // the drag's limit
    bool allowExplorerDrag = true;           // the "AllowExplorerDrag" option
    bool ctrlDown = false;
};
// The node type a drop on target would create: shell files and job data make schedule files
// on a schedule, live or zip files on those folders, else files; node data its own type.
int DroppedChildType(const DropOffer& offer, const CCellNodeBase& target);
// The effect of a drop at that place (without the scroll flag); kDropNone refuses it. Nothing is
// accepted on the dragged node itself or anywhere below it.
uint32_t DecideTreeDrop(const TreeDropQuery& query);

// ---- Drag scrolling ---------------------------------------------------------------------------
struct DragRect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct ScrollRange {
    int position = 0, minimum = 0, maximum = 0;
};
// The directions for a point: outside the client rectangle shrunk by inset, toward a side the
// view can still scroll to (left before right, up before down).
int GetDragScrollDirection(int x, int y, const DragRect& client, int inset, const ScrollRange& horizontal,
                           const ScrollRange& vertical);

// The timing: the first wish to scroll arms the delay; once it has passed one line is scrolled
// and the next comes after the interval. Times are milliseconds of a steady clock.
class CDragScroller {
public:
    static constexpr int kDefaultInset = 11;
    static constexpr uint64_t kDefaultDelay = 50;
    static constexpr uint64_t kDefaultInterval = 50;

    // Whether to scroll one line now.
    bool Tick(uint64_t now);
    void Reset() { m_NextTick = 0; }
    bool IsArmed() const { return m_NextTick != 0; }

private:
    uint64_t m_NextTick = 0;
    uint64_t m_Delay = kDefaultDelay;
    uint64_t m_Interval = kDefaultInterval;
};

// ---- Dropped and pasted node blocks -------------------------------------------------------------
struct NodeDropResult {
    bool accepted = false;               // the drop did something
    CCellNodeBase* inserted = nullptr;   // the node inserted under the target
    std::vector<std::string> sendPaths;  // files of a file or folder dropped on a task holder
    bool forSchedule = false;            // the send paths become schedule files
    std::string error;
};
// A block of format formatId dropped (filesToTasks) or pasted on target: a file or folder node
// dropped on a machine or schedule gives its send paths; anything else is inserted first under
// target when target takes it (and everything inside it).
NodeDropResult DropNodeBlock(CCellDoc& document, CCellNodeBase* target, uint32_t formatId,
                             const std::vector<uint8_t>& block, bool filesToTasks);
// A job block dropped on target: its entry, converted to a file or folder node, inserted first.
// On a machine or schedule (filesToTasks) its files become send paths instead, as the files the
// job views offer beside the block would.
NodeDropResult DropJobBlock(CCellDoc& document, CCellNodeBase* target, const std::vector<uint8_t>& block,
                            bool filesToTasks = false);
// Whether target takes a drop of files as send paths (a task holder or a schedule).
bool TakesFilesForTasks(const CCellNodeBase& target);

// The node for a dropped disk path: a folder becomes a folder node holding its sub-folders,
// then its files, each group in reverse name order (links to folders are not followed, so a
// cycle of links cannot recurse); a ".zip" file a zip folder, any other file a file node. Null
// when the path does not exist.
std::unique_ptr<CCellNodeBase> MakeNodeForDroppedPath(const std::string& path);

// ---- List drags and drops ---------------------------------------------------------------------
// The format a list takes from an offer: the schedule-file format first, else the file format;
// 0 for neither.
uint32_t ListDropFormat(std::span<const uint32_t> formats);
// Whether a list row's node may be dragged: a file or folder node that can be dragged.
bool CanDragListNode(const CCellNodeBase* node);
// The effects a drag of node allows: copy only for dynamic folders, live files and zip files.
uint32_t ListDragEffects(const CCellNodeBase& node);
// The effect over a list: row is the row under the pointer (-1 none), dragRow the row this list
// drags (-1 none).
uint32_t ListDragOverEffect(uint32_t format, bool insideClient, int row, int dragRow, bool rowHasNode);
// A drop right below the row above the dragged row, or right above the row below it, changes
// nothing.
bool IsNoOpListDrop(int dropRow, bool dropAfter, int dragRow);
// The row index the dropped row takes.
int ListInsertionRow(int dropRow, bool dropAfter);
// The row whose node the dropped node follows in the tree: the drop row when dropping after it,
// else the row above (-1: first place). The tree follows the row the list shows, so a drop in
// the upper half of row 1 lands after row 0's node, where the list shows it.
int ListPredecessorRow(int dropRow, bool dropAfter);
// Inserts a dropped list block: after `after` under its parent, or first under the selection
// (its parent when the selection is a leaf). Only a schedule file (scheduleFormat) or a plain file
// block is taken, and never into the node being dragged.
NodeDropResult AcceptDroppedListNode(CCellDoc& document, const std::vector<uint8_t>& block, bool scheduleFormat,
                                     CCellNodeBase* after, CCellNodeBase* selected);

}  // namespace node_dnd
