#pragma once
// The cell tree pane: one item per node shown in the tree, with the node's picture, display
// state and overlay, kept in step with the document through its hints. Items name their nodes by
// handle; the node-to-item index loses an item's entry when the item is deleted. Children are
// inserted when their parent is first expanded (or when a hint needs one of them), so a large
// document shows at once. Node commands: delete (through the document's one delete path),
// rename in place, expand and contract all, hold and release all, new files, context menus.
// Commands chosen here (context menus included) go the one command path: the event travels up
// to the main frame, which asks this tree first. Nodes are moved and copied by drag and drop and
// by Cut, Copy and Paste (cell_tree_drag_drop.cpp); files dropped from the desktop go to a
// machine's tasks, a schedule or a folder.

#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celltree/document_view.h"
#include "celltree/node_handle.h"
#include "celltree/view_connection.h"
#include "explorer/node_drag_drop.h"
#include "explorer/node_item_index.h"
#include "foundation/command_table.h"
#include "resources/menu_table.h"

class CCellDoc;
class CCellNodeBase;
class CDynamicFolderNode;
class CFolderListingSink;
struct DynamicFolderLists;
class CZipListingSink;
struct ZipListing;
class CNodePictures;
class CWindowDragScroller;
class wxDataObjectSimple;
class wxMenu;
struct NodeInsertPlace;

// A node's context menu items into menu: sub-menus, greyed entries (their ids into greyed), no
// separator first, doubled or last.
void AppendNodeContextItems(wxMenu& menu, const std::vector<MenuItemDef>& items, std::vector<uint32_t>& greyed);
// Ctrl+X, Ctrl+C and Ctrl+V are the tree's Cut, Copy and Paste; 0 for any other key.
uint32_t ClipboardKeyCommand(const wxKeyEvent& key);

class CCellTreeView : public wxTreeCtrl, public IDocumentView {
public:
    CCellTreeView(wxWindow* parent, CCellDoc& document, bool largeIcons = false);
    ~CCellTreeView() override;

    // Shows the root with its children, root expanded. The first fill (the view's initial
    // update) then schedules the document's automatic start-up.
    void FillTree();
    // Highlights the root item without telling the document (which selected it itself).
    void SelectRootQuietly();
    // The node's item, inserting its ancestors' children as needed; invalid when it is not shown.
    wxTreeItemId FindNodeItem(const CCellNodeBase* node);
    // The node of an item while it exists.
    CCellNodeBase* GetItemNode(const wxTreeItemId& item) const;
    // Text, pictures, state and overlay of the item anew from its node.
    void RefreshNodeItem(const wxTreeItemId& item, const CCellNodeBase& node);
    // Inserts a new node under the selection (or its parent for a leaf), into the document and
    // the tree; false when the document refused it.
    bool InsertNodeUnderSelection(std::unique_ptr<CCellNodeBase> node);

    // IDocumentView
    void OnUpdate(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) override;
    // The document's Large Icons and Small Icons.
    void OnMenuCommand(uint32_t commandId) override;

    // The tree's step of the command path (the frame asks it first): the tree's own commands
    // with their handlers and enabling rules, registered in the constructor.
    ICommandTarget& GetCommands() { return m_Step; }
    // Tree commands: nullopt when not the tree's.
    std::optional<bool> IsCommandEnabled(uint32_t id) const;
    bool DoCommand(uint32_t id);
    // Delete of the selection: asks, then the document deletes (a busy node stays).
    bool DeleteSelectedNode();
    // Shows the selected node's context menu at pos (client coordinates).
    void ShowContextMenu(const wxPoint& pos);
    // The selected node's context menu as the user sees it: sub-menus, the entries the node
    // greys, stripped by the menu permissions; null when the node offers none. Until
    // CloseContextMenu, its greyed entries stay greyed whatever their rules say.
    std::unique_ptr<wxMenu> CreateContextMenu();
    void CloseContextMenu() { m_GreyedContextIds.clear(); }

    // Large or small pictures (View > Large Icons / Small Icons); nothing when already so.
    void SetLargeIcons(bool large);
    bool HasLargeIcons() const { return m_LargeIcons; }
    int GetIconSize() const;
    bool IsEditingLabel() const { return m_EditingLabel; }

    // Lists a live, zip or remote folder's sub-folders as its children: a local directory at once,
    // a remote folder and an archive through the folder's task queue (the result comes back
    // through the tree's listing sinks; a folder or item gone by then is skipped).
    void ListDynamicFolder(CDynamicFolderNode& folder, const wxTreeItemId& item);
    // ---- Drag and drop, clipboard (cell_tree_drag_drop.cpp) ----------------------------------
    // What the tree's drop target calls. Points are client coordinates. Over a place: the drop
    // effect (node_dnd bits, with kDropScroll while the view scrolls); the drop itself with the
    // data object the drag delivered (shell files, a cell node block or a job block).
    void OnDragEnterTree();
    uint32_t OnDragOverTree(const wxPoint& point, const node_dnd::DropOffer& offer);
    void OnDragLeaveTree();
    bool OnDropData(const wxPoint& point, const wxDataObjectSimple& received);
    // The item under the last drag-over (a drop place or not); invalid after the drag left.
    const wxTreeItemId& GetDragOverItem() const { return m_DragOverItem; }
    // Copy, Cut and Paste of the selected node.
    bool CopySelectedNode();
    bool CutSelectedNode();
    bool PasteToSelectedNode();
    bool IsPasteEnabled() const;
    // The drop menus (task menu for files, Folder / Live Folder / Cancel) are shown through this:
    // it answers the chosen item's id or wxID_NONE. Tests choose instead of a user.
    using MenuChooser = std::function<int(wxWindow& owner, wxMenu& menu)>;
    static void SetMenuChooser(MenuChooser chooser);

private:
    wxTreeItemId InsertNodeItems(const wxTreeItemId& parent, const wxTreeItemId& after, const CCellNodeBase& node);
    void InsertChildItems(const wxTreeItemId& item, const CCellNodeBase& node);
    void InsertListedFolders(CDynamicFolderNode& folder, const wxTreeItemId& item,
                             const std::vector<std::string>& names);
    // Removes the folder's listed children (nodes and items); false when they are busy.
    bool ClearListedFolders(CDynamicFolderNode& folder, const wxTreeItemId& item);
    void OnFolderListed(NodeHandle folder, const DynamicFolderLists& lists);
    void OnZipListed(NodeHandle folder, const ZipListing& listing);
    void EnsureChildren(const wxTreeItemId& item);
    void SetItemPictures(const wxTreeItemId& item, const CCellNodeBase& node);
    void MakePictures();
    void RefreshPictures(const wxTreeItemId& item);
    // Shows a state hint's state on its node's item, and its machine's state (the document moved
    // it already) on the machine's item.
    void SetStateFromHint(const CCellNodeBase& node, int value);
    void ShowItemState(const CCellNodeBase& node, int value);
    void ExpandBranch(const wxTreeItemId& item, bool expand);
    void AddNewFiles();
    // New Schedule File: files chosen in a file dialog, each through its sheet, appended to the
    // selected schedule.
    void AddNewScheduleFiles();
    // New node of a New command through its sheet; Properties of the selected node.
    void AddNewNode(uint32_t id);
    void ShowSelectedNodeProperties();

    void OnSelChanged(wxTreeEvent& event);
    void OnItemExpanding(wxTreeEvent& event);
    void OnItemCollapsing(wxTreeEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnDeleteItem(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnKeyDown(wxTreeEvent& event);
    void RegisterCommands();

    // Inserts node at place into the document and the tree; the inserted node, null when
    // refused (or place has no parent).
    CCellNodeBase* InsertNodeAt(const NodeInsertPlace& place, std::unique_ptr<CCellNodeBase> node);
    // Gives a node just inserted into the document its item (shown), unless its parent's
    // children are still to come with the parent's first expand.
    void ShowInsertedNode(CCellNodeBase* parent, CCellNodeBase* after, CCellNodeBase* inserted);
    // Deletes the node through the document (a busy one stays, the user is told) and its item.
    bool RemoveNodeWithItem(CCellNodeBase* node);
    void OnBeginDrag(wxTreeEvent& event);
    void SetDropHighlight(const wxTreeItemId& item);
    bool DropFiles(CCellNodeBase* target, std::vector<std::string> files);
    bool DropNodeData(CCellNodeBase* target, uint32_t format, const std::vector<uint8_t>& block);
    bool DropJobData(CCellNodeBase* target, const std::vector<uint8_t>& block);
    // A drop taken: the target becomes the tree's selection, as it is the panes' node.
    void SelectDropTarget(CCellNodeBase* target);
    void AfterNodeDrop(const node_dnd::NodeDropResult& result, CCellNodeBase* target);
    void ShowTaskMenuForFiles(CCellNodeBase* node, const std::vector<std::string>& files);
    void AddScheduleFiles(CCellNodeBase* schedule, const std::vector<std::string>& files);
    void ShowFolderDropMenu();
    void OnFolderDrop();
    void OnLiveFolderDrop();
    int ChooseFromMenu(wxMenu& menu);
    void RouteCommand(uint32_t id);

    CCellDoc& m_Document;
    ViewConnection m_Connection;
    std::unique_ptr<CNodePictures> m_Pictures;
    CNodeItemIndex m_Index{64};
    wxTreeItemId m_RootItem;
    bool m_LargeIcons = false;
    bool m_EditingLabel = false;
    bool m_Filling = false;
    bool m_InitialUpdateDone = false;
    bool m_RenameRequested = false;  // a label edit may start (the Rename command asked)
    CCommandTable m_Commands;
    // The tree's step: its table, with the greyed entries of the open context menu in front.
    class Step : public ICommandTarget {
    public:
        explicit Step(CCellTreeView& tree) : m_Tree(tree) {}
        std::optional<CommandState> QueryCommandState(uint32_t id) const override;
        bool HandlesCommand(uint32_t id) const override { return m_Tree.m_Commands.HandlesCommand(id); }
        bool OnCommand(uint32_t id) override { return m_Tree.m_Commands.OnCommand(id); }

    private:
        CCellTreeView& m_Tree;
    };
    Step m_Step{*this};
    std::vector<uint32_t> m_GreyedContextIds;
    // Remote listings hold it weakly; it goes with the tree.
    std::shared_ptr<CFolderListingSink> m_ListingSink;
    std::shared_ptr<CZipListingSink> m_ZipListingSink;

    // Drag and drop.
    wxTreeItemId m_DragItem;                  // the item this tree drags
    wxTreeItemId m_DropHighlight;             // the item shown as the drop place
    wxTreeItemId m_DragOverItem;              // the item under the last drag-over
    NodeHandle m_DropNode;                    // the node files were last dropped on
    std::vector<std::string> m_DroppedFiles;  // what the folder-drop menu adds
    std::string m_DroppedPath;
    std::unique_ptr<CWindowDragScroller> m_DragScroller;
};
