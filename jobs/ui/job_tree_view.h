#pragma once
// The job tree (the left pane of a job window and the job template's view): the job's folders
// and file entries, where the user builds the job: Add Files, Add Folder, Delete, Rename (dialog
// or in place), Update of an entry's file, Find and Find File, a context menu per kind, and drag
// and drop: job data between job trees (Ctrl copies, else it moves; a folder is never moved into
// its own subtree; the dragged entry leaves its place only once a job tree of this program took it
// as a move) and files and folders from other programs (a folder is mirrored).
//
// Every change goes into the document and into the tree items, then the selection's node goes to
// the other views as hint. Commands go the one command path: the job window asks this tree's
// step after the focused list's.

#include <wx/dnd.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

#include "explorer/node_drag_drop.h"
#include "foundation/command_table.h"
#include "jobs/job_doc.h"
#include "jobs/ui/job_list_view.h"

class CWindowDragScroller;
class wxImageList;
class wxMenu;

class CJobTView : public wxTreeCtrl, public IJobView, public IJobRowEditor {
public:
    CJobTView(wxWindow* parent, CJobDoc& document);
    ~CJobTView() override;

    // The items of the document's tree (large pictures), the root item first.
    void InitialUpdate();

    wxTreeItemId GetRootItem() const { return m_RootItem; }
    CNode* GetItemNode(const wxTreeItemId& item) const;
    // The item of node; invalid when it has none.
    wxTreeItemId FindNodeItem(const CNode* node) const;
    CNode* GetSelectedNode() const { return GetItemNode(GetSelection()); }

    // Inserts node as the selection (or at) decides: at the head of a folder, after a file entry,
    // else at the head of the root; its items follow. Then the other views get the selection's
    // node. False when it could not be placed.
    bool InsertNode(std::unique_ptr<CNode> node, const wxTreeItemId& at);
    bool InsertNode(std::unique_ptr<CNode> node) { return InsertNode(std::move(node), GetSelection()); }
    // A dropped path: a mirrored folder, a file entry, or nothing when nothing is there.
    void AddPath(const std::string& path, const wxTreeItemId& at);

    // The tree's commands.
    void AddFiles();
    void AddFolder();
    void DeleteItem();
    void RenameItem();
    // IJobRowEditor: Delete and Rename of a node the list shows (the root is never deleted).
    void DeleteNode(CNode& node) override;
    void RenameNode(CNode& node) override;
    void UpdateItem();
    void FindItem(bool folders);
    // The Find and Find File search from the selection; selects what it found.
    CNode* FindWithWrap(const std::string& text, bool folders);

    // The pop-up of menu 158 for the selected item (folders the first, file entries the second),
    // stripped by the menu permissions; null without a node.
    std::unique_ptr<wxMenu> CreateContextMenu();

    // ---- Drag and drop ----------------------------------------------------------------------
    // What a drag offers that a job tree takes: job data, else files, else nothing.
    enum class DropOffer { kNothing, kFiles, kJobData };
    // What a drop onto item would do: none (no item, the dragged item itself, a move of a folder
    // into its own subtree), copy or move for job data (copy with Ctrl), link for files.
    wxDragResult GetDropEffect(const wxTreeItemId& item, bool jobData, bool copy) const;
    // The drop of job data onto item: the block's node is inserted there. The effect carried out
    // (none for unreadable data or a refused move); a move is noted for the running drag.
    wxDragResult DropJobBlock(const wxTreeItemId& item, const std::vector<uint8_t>& block, bool copy);
    // The drop of files onto item: added in drop order.
    wxDragResult DropPaths(const wxTreeItemId& item, const std::vector<std::string>& paths);
    // The end of a drag from this tree: the dragged node leaves its old place only when a drop
    // target of the program took it as a move (movedAway: ScopedNodeDrag::WasMovedAway).
    void EndDrag(const wxTreeItemId& item, wxDragResult result, bool movedAway);
    // The item being dragged from this tree (invalid otherwise).
    wxTreeItemId GetDraggedItem() const { return m_DraggedItem; }
    void SetDraggedItem(const wxTreeItemId& item) { m_DraggedItem = item; }
    // A drag entered: the tree's scroll ranges are read now.
    void BeginDragScroll();
    // A drag over point (client coordinates): scrolls the tree toward the border band point lies
    // in and answers the effect a drop there would have; only a place that takes the drop is
    // drawn as the drop place.
    wxDragResult DragOver(const wxPoint& point, DropOffer offer, bool copy);
    // The drag left the tree or was dropped: no place is drawn as the drop place any more.
    void DragLeave();
    // The item under the last drag-over, a drop place or not; invalid after the drag left.
    const wxTreeItemId& GetDragOverItem() const { return m_DragOverItem; }

    bool IsEditingLabel() const { return m_Editing; }
    bool HasLargeIcons() const { return m_UsesLarge; }

    // IJobView
    void OnJobUpdate(IJobView* sender, CNode* node) override;
    void OnJobMenuCommand(uint32_t commandId) override;

    // The tree's step of the command path.
    CCommandTable& GetCommands() { return m_Commands; }

private:
    wxTreeItemId InsertItems(const wxTreeItemId& parent, const wxTreeItemId& after, CNode& node, bool first);
    void SelectPictures(bool large);
    // Takes node (item's node, not the root) out of the document and item out of the tree, then
    // tells the other views.
    void RemoveItem(const wxTreeItemId& item, CNode& node);
    void TellOtherViews();
    // The rename of the menu and of the in-place edit: the document's, then the item's text.
    void ApplyNewName(const wxTreeItemId& item, CNode& node, const std::string& name);
    void RegisterCommands();
    void OnSelChanged(wxTreeEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnKeyDown(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnActivated(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void OnDeleteItem(wxTreeEvent& event);
    void SetDropPlace(const wxTreeItemId& item);

    CJobDoc& m_Document;
    wxTreeItemId m_RootItem;
    wxTreeItemId m_DraggedItem;
    wxTreeItemId m_DropPlace;     // the item drawn as the drop place
    wxTreeItemId m_DragOverItem;  // the item under the last drag-over
    bool m_Editing = false;
    bool m_UsesLarge = true;
    std::unique_ptr<wxImageList> m_Large;
    std::unique_ptr<wxImageList> m_Small;
    std::unique_ptr<CWindowDragScroller> m_DragScroller;
    CCommandTable m_Commands;
};
