#pragma once
// Drags of file and folder rows out of the cell list and drops of file and schedule-file nodes
// into it, for the list view to call. The list answers where its rows are (IListDropHost); the
// rules are node_dnd's. The drop target is registered only while "AllowExplorerDrag" is on.

#include <wx/dnd.h>

#include <cstdint>
#include <memory>

#include "explorer/node_drag_drop.h"
#include "explorer/ui/node_data_objects.h"

class CCellDoc;
class CWindowDragScroller;
class CCellNodeBase;
class IDocumentView;
class wxDataObjectSimple;

// What the list view tells the adapter about its rows (client coordinates).
class IListDropHost {
public:
    virtual ~IListDropHost() = default;
    // The row under point (-1 none); below: the point lies in the lower half of that row.
    virtual int HitRow(const wxPoint& point, bool* below) const = 0;
    virtual CCellNodeBase* GetRowNode(int row) const = 0;
    // Shows row (-1: none) as the only drop place.
    virtual void SetDropHighlight(int row) = 0;
    // A dropped node was inserted into the tree: the list shows it as a row at that index.
    virtual void InsertDroppedRow(int row, CCellNodeBase* node) = 0;
    // Removes the row of a node moved away by a drag of this list.
    virtual void DeleteRow(int row) = 0;
    // Scrolls by whole lines or columns (each -1, 0 or 1) while a drag hovers near an edge.
    virtual void ScrollLines(int dx, int dy) = 0;
};

class CCellListDragDrop {
public:
    // view: the list view, the sender of the delete of a node it moved away (it removes that row
    // itself).
    CCellListDragDrop(CCellDoc& document, IListDropHost& host, IDocumentView* view)
        : m_Document(document), m_Host(host), m_View(view) {}

    // Drag of a row's node from source (after the mouse moved with the left button down), showing
    // image under the pointer: the drag runs with the node's data, the tree limited to its machine
    // or group; a move removes the row and the node. False when the row's node may not be dragged.
    bool DragRow(wxWindow& source, int row, const wxBitmap& image);
    int GetDragRow() const { return m_DragRow; }
    IListDropHost& GetHost() { return m_Host; }

    // The drop target's steps. Over: the effect for an offered format (our id) at point.
    uint32_t DragOver(const wxPoint& point, uint32_t offeredFormat, bool insideClient);
    void DragLeave() { m_Host.SetDropHighlight(-1); }
    // The drop with the received data; true when the node was taken over (or the drop changes
    // nothing because it lands right next to the dragged row). The list's drop target answers
    // the source with the effect its drag-over showed.
    bool Drop(const wxPoint& point, const wxDataObjectSimple& received);

private:
    CCellDoc& m_Document;
    IListDropHost& m_Host;
    IDocumentView* m_View;
    int m_DragRow = -1;
};

// The list's drop target on the window its rows are drawn in (drops arrive in its coordinates):
// the schedule-file format first, then the file format. Near an edge the list (which holds the
// scroll bars) scrolls.
class CCellListDropTarget : public CShownDropTarget {
public:
    CCellListDropTarget(CCellListDragDrop& dragDrop, wxWindow& rows, const wxWindow& list);
    ~CCellListDropTarget() override;
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    CCellListDragDrop& m_DragDrop;
    wxWindow& m_Rows;
    std::unique_ptr<CWindowDragScroller> m_Scroller;
};
