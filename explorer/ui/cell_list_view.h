#pragma once
// The cell list pane beside the tree: a virtual report list over CCellListModel (the node chosen
// in the tree, its children as rows). The window only draws the model's rows and turns clicks,
// keys and header drags into model calls and document updates; what a row shows, the layouts,
// sorting and listings are the model's.
//
// Commands (Open, CNC Editor, Graphic Viewer, Virtual CNC, Find, Rename, Update, Delete, Hold,
// Release, Properties) go the one command path: while the list is the frame's active pane its
// table is the first step. Send this file has nothing to do here and stays disabled.
//
// Drag and drop: the view answers where its rows are (IListDropHost) for the list's drag and drop
// (list_drag_drop.h); a drop re-lists the shown node, so the model stays the only holder of rows.

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "celltree/document_view.h"
#include "celltree/node_handle.h"
#include "celltree/view_connection.h"
#include "explorer/cell_list_model.h"
#include "explorer/ui/list_drag_drop.h"
#include "foundation/command_table.h"

class CCellDoc;
class CNodePictures;
class wxMenu;

// The list's header: a column resize the user ends is saved into the shared width table.
class CListHeaderCtrl {
public:
    explicit CListHeaderCtrl(wxListCtrl& list);
    // The widths of the columns shown now.
    std::vector<int> GetWidths() const;

private:
    wxListCtrl& m_List;
};

class CCellListView : public wxListCtrl, public IDocumentView, public IListDropHost {
public:
    CCellListView(wxWindow* parent, CCellDoc& document, bool largeIcons = false);
    ~CCellListView() override;

    // The objects column, then the root's children.
    void InitialUpdate();
    // Lists the node's children (see CCellListModel::ShowNode) and redraws.
    void ShowNode(CCellNodeBase* node);
    CCellListModel& Model() { return *m_Model; }
    const CCellListModel& Model() const { return *m_Model; }

    // IDocumentView
    void OnUpdate(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) override;
    void OnMenuCommand(uint32_t commandId) override;

    // The list's step of the command path.
    ICommandTarget& GetCommands() { return m_Commands; }
    bool DoCommand(uint32_t id);

    // The row with the keyboard focus (-1: none) and its node.
    long GetFocusedRow() const;
    CCellNodeBase* GetFocusedNode() const;
    // Scrolls the row into view, selects and focuses it (quietly: no update is sent).
    void FocusRow(long row);
    // The row under a point in client coordinates; -1 for none.
    long RowAtPoint(const wxPoint& point) const;

    // The focused node's context menu (stripped by the menu permissions); null when it offers none.
    std::unique_ptr<wxMenu> CreateContextMenu();
    void ShowContextMenu(const wxPoint& pos);
    // The same as a double-click on the focused row.
    void ActivateFocusedRow();
    // Column click.
    void SortByColumn(int column);

    void SetLargeIcons(bool large);
    bool HasLargeIcons() const { return m_LargeIcons; }
    // Stores the column widths of the layout shown into the shared table.
    void SaveColumnWidths();

    // IListDropHost
    int HitRow(const wxPoint& point, bool* below) const override;
    CCellNodeBase* GetRowNode(int row) const override;
    void SetDropHighlight(int row) override;
    void InsertDroppedRow(int row, CCellNodeBase* node) override;
    void DeleteRow(int row) override;
    using wxListCtrl::ScrollLines;
    void ScrollLines(int dx, int dy) override;
    // The drag and drop steps the list's drag start and drop target call.
    CCellListDragDrop& GetDragDrop() { return *m_DragDrop; }
    // The window the rows are drawn in and drops arrive at (the points above are its client
    // coordinates).
    wxWindow& GetRowsWindow();
    // The row shown as the drop place (-1: none).
    int GetDropHighlight() const { return m_DropHighlight; }

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

private:
    void SyncColumns();
    // The widths of the shown columns from the shared table, or the pane's width and their texts.
    void FitColumns();
    void SyncRows();
    void MakePictures();
    void RegisterCommands();
    // The file commands: copy the path, show the row in its parent, then open it.
    void OpenFocusedFile(uint32_t id);
    void FindRow();
    void RenameFocused();
    void UpdateFocusedFile();
    void DeleteFocused();
    void HoldOrRelease(bool hold);
    void ShowFocusedProperties();

    // Shows the row whose showing waits out a double-click, if it still exists.
    void ShowWaitingRow();
    void OnItemFocused(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnItemRightClick(wxListEvent& event);
    void OnBeginLabelEdit(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnColumnEndDrag(wxListEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnBeginDrag(wxListEvent& event);

    CCellDoc& m_Document;
    std::unique_ptr<CCellListModel> m_Model;
    ViewConnection m_Connection;
    std::unique_ptr<CNodePictures> m_Pictures;
    CListHeaderCtrl m_HeaderCtrl{*this};
    CCommandTable m_Commands;
    int m_ShownLayout = kListLayoutNone;
    bool m_ShownStatus = false;
    std::vector<int> m_ContentWidths;  // what the columns shown need, measured as their rows came
    bool m_LargeIcons = false;
    bool m_InitialUpdateDone = false;
    bool m_LabelEditing = false;
    bool m_RenameRequested = false;
    bool m_Quiet = false;     // selection changes made by the view itself send no update
    bool m_Pressing = false;  // a button press on the rows is being handled
    NodeHandle m_WaitingRow;  // a clicked row shown once no double-click follows
    wxTimer m_WaitingTimer;
    std::unique_ptr<CCellListDragDrop> m_DragDrop;
    int m_DropHighlight = -1;
    // The drop place's colours: the toolkit draws the drop-highlight state on Windows only.
    mutable wxListItemAttr m_DropAttr;
};
