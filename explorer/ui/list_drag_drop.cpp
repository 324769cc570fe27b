/*
 * Takes a node out of the cell list by drag and takes a dropped node in, changing the document
 * first and the list's rows after it. The drop target turns the toolkit's drag events into
 * DragOver and Drop calls, and answers a drop with the effect it last showed. m_DragRow ties both
 * directions together: DragRow sets it before the drag runs, a drop into the same list shifts or
 * resets it meanwhile, and DragRow then reads it to learn which row to delete.
 */
#include "explorer/ui/list_drag_drop.h"

#include <wx/dataobj.h>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "explorer/ui/drag_scroll.h"
#include "explorer/ui/node_data_objects.h"
#include "explorer/ui/node_drag_image.h"

using namespace node_dnd;

bool CCellListDragDrop::DragRow(wxWindow& source, int row, const wxBitmap& image) {
    CCellNodeBase* node = m_Host.GetRowNode(row);
    if (!CanDragListNode(node))
        return false;
    // A drop may change the tree while the drag runs, so the node is looked up again through this
    // handle before it is deleted; the raw pointer is not used after the drag.
    const NodeHandle handle = NodeHandle::Of(node);
    const bool mayMove = (ListDragEffects(*node) & kDropMove) != 0;
    wxDragResult result = wxDragNone;
    bool movedAway = false;
    {
        ScopedNodeDrag drag(node);
        // Set before DoDragDrop, which returns only when the drag is over: DragOver and Drop
        // compare against this row in between.
        m_DragRow = row;
        CCellNodeDataObject data(&m_Document, node);
        CNodeDropSource dropSource(data, source, image);
        result = dropSource.DoDragDrop(mayMove ? wxDrag_AllowMove : wxDrag_CopyOnly);
        movedAway = drag.WasMovedAway();
    }
    // A drop into this list may have moved the dragged row down by one (m_DragRow follows it); a
    // drop right next to it reset it. Only a drop target's own word makes a move (GTK answers a
    // move for a refused drop too).
    if (result == wxDragMove && movedAway && mayMove && m_DragRow >= 0)
        if (CCellNodeBase* moved = handle.Resolve())
            if (m_Document.DeleteNode(moved, m_View, CCellDoc::RefusalNotice::kTellUser) ==
                CCellDoc::RemoveResult::kRemoved)
                m_Host.DeleteRow(m_DragRow);
    // Cleared on every outcome, so that a later drop from elsewhere is not measured against an old
    // row.
    m_DragRow = -1;
    return true;
}

uint32_t CCellListDragDrop::DragOver(const wxPoint& point, uint32_t offeredFormat, bool insideClient) {
    bool below = false;
    const int row = insideClient ? m_Host.HitRow(point, &below) : -1;
    const uint32_t format = ListDropFormat(std::span<const uint32_t>(&offeredFormat, 1));
    const uint32_t effect =
        ListDragOverEffect(format, insideClient, row, m_DragRow, row >= 0 && m_Host.GetRowNode(row) != nullptr);
    // A refused row is not drawn as a drop place (GTK sends no leave after a refusal).
    m_Host.SetDropHighlight(effect != kDropNone ? row : -1);
    return effect;
}

bool CCellListDragDrop::Drop(const wxPoint& point, const wxDataObjectSimple& received) {
    m_Host.SetDropHighlight(-1);
    bool below = false;
    const int row = m_Host.HitRow(point, &below);
    const uint32_t offered = FromWxFormat(received.GetFormat());
    const uint32_t format = ListDropFormat(std::span<const uint32_t>(&offered, 1));
    const auto* custom = dynamic_cast<const wxCustomDataObject*>(&received);
    if (row < 0 || format == 0 || custom == nullptr)
        return false;
    // The drop counts as taken but nothing is inserted. Resetting the row keeps DragRow from
    // deleting the node, even when the drag ends as a move.
    if (IsNoOpListDrop(row, below, m_DragRow)) {
        m_DragRow = -1;
        return true;
    }
    // Without a preceding row, after stays null and the node is handed on with no predecessor.
    const int predecessor = ListPredecessorRow(row, below);
    CCellNodeBase* after = predecessor >= 0 ? m_Host.GetRowNode(predecessor) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(custom->GetData());
    const std::vector<uint8_t> block(bytes, bytes + custom->GetSize());
    const bool schedule = GetCellClipboardFormats().GetNodeType(format) == CELLNODE_SCHEDULE_FILE;
    const NodeDropResult result =
        AcceptDroppedListNode(m_Document, block, schedule, after, m_Document.GetSelectedNode());
    if (!result.accepted)
        return false;
    const int index = ListInsertionRow(row, below);
    // The new row pushes the dragged one down when it lands at or above it: with row 4 dragged,
    // index 2 or 4 makes it row 5, while index 6 leaves it at 4. Without this DragRow would delete
    // the wrong row.
    if (m_DragRow >= 0 && index <= m_DragRow)
        ++m_DragRow;
    m_Host.InsertDroppedRow(index, result.inserted);
    if (CCellNodeBase* parent = result.inserted->GetParent())
        m_Document.UpdateNode(parent, HINT_UPDATE, nullptr);
    return true;
}

// ---- Drop target --------------------------------------------------------------------------------

namespace {

// A format whose id is 0 is left out. The composite owns the objects added to it.
wxDataObjectComposite* MakeListDropData() {
    auto* data = new wxDataObjectComposite;
    for (int type : {CELLNODE_SCHEDULE_FILE, CELLNODE_FILE})
        if (const uint32_t id = GetCellClipboardFormats().GetFormat(type); id != 0)
            data->Add(new wxCustomDataObject(ToWxFormat(id)));
    return data;
}

}  // namespace

CCellListDropTarget::CCellListDropTarget(CCellListDragDrop& dragDrop, wxWindow& rows, const wxWindow& list)
    : CShownDropTarget(MakeListDropData()),
      m_DragDrop(dragDrop),
      m_Rows(rows),
      m_Scroller(std::make_unique<CWindowDragScroller>(
          rows, [&host = dragDrop.GetHost()](int dx, int dy) { host.ScrollLines(dx, dy); }, &list)) {}

// Defined here because the header only declares CWindowDragScroller, and unique_ptr needs the full
// type to delete it.
CCellListDropTarget::~CCellListDropTarget() = default;

wxDragResult CCellListDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
    m_Scroller->Enter();
    return OnDragOver(x, y, def);
}

// The toolkit's suggested result is ignored. A refused row inside the window still lets the list
// scroll while a known format is offered, so the user can reach other rows.
wxDragResult CCellListDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    const uint32_t offered = OfferedDropFormat(*this);
    const wxPoint point(x, y);
    const bool inside = wxRect(m_Rows.GetClientSize()).Contains(point);
    const uint32_t effect = m_DragDrop.DragOver(point, offered, inside);
    // No drop effect, no place outside or off the rows: scrolling stops.
    if (effect == kDropNone && (!inside || offered == 0))
        m_Scroller->Stop();
    else
        m_Scroller->Over(point);
    return Show(ToDragResult(effect));
}

void CCellListDropTarget::OnLeave() {
    m_Scroller->Stop();
    m_DragDrop.DragLeave();
}

wxDragResult CCellListDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
    m_Scroller->Stop();
    // A drop where no effect was shown is refused before its data is looked at.
    const wxDragResult shown = TakeShown();
    if (shown == wxDragNone)
        return wxDragNone;
    wxDataObjectSimple* received = ReceivedDropObject(*this);
    if (received == nullptr || !m_DragDrop.Drop(wxPoint(x, y), *received))
        return wxDragNone;
    // Noted only after Drop succeeded, so a refused drop leaves no word of a move for the source
    // to act on.
    if (shown == wxDragMove)
        NoteDropTakenAsMove();
    return shown;
}
