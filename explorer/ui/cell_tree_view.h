#pragma once
// The cell tree pane: one item per node shown in the tree, with the node's picture, display
// state and overlay, kept in step with the document through its hints. Items name their nodes by
// handle; the node-to-item index loses an item's entry when the item is deleted. Children are
// inserted when their parent is first expanded (or when a hint needs one of them), so a large
// document shows at once. Node commands: delete (through the document's one delete path),
// rename in place, expand and contract all, hold and release all, new files, context menus.

#include <wx/treectrl.h>

#include <optional>

#include "celltree/document_view.h"
#include "celltree/node_handle.h"
#include "celltree/view_connection.h"
#include "explorer/node_item_index.h"

class CCellDoc;
class CCellNodeBase;
class CNodePictures;

class CCellTreeView : public wxTreeCtrl, public IDocumentView {
public:
    CCellTreeView(wxWindow* parent, CCellDoc& document, bool largeIcons = false);
    ~CCellTreeView() override;

    // Shows the root with its children, root expanded.
    void FillTree();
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

    // Tree commands (the frame forwards its menu commands): nullopt when not the tree's.
    std::optional<bool> IsCommandEnabled(uint32_t id) const;
    bool DoCommand(uint32_t id);
    // Delete of the selection: asks, then the document deletes (a busy node stays).
    bool DeleteSelectedNode();
    // Shows the selected node's context menu at pos (client coordinates).
    void ShowContextMenu(const wxPoint& pos);

    // Large or small pictures (View > Large Icons / Small Icons); nothing when already so.
    void SetLargeIcons(bool large);
    bool HasLargeIcons() const { return m_LargeIcons; }
    int GetIconSize() const;
    bool IsEditingLabel() const { return m_EditingLabel; }

private:
    wxTreeItemId InsertNodeItems(const wxTreeItemId& parent, const wxTreeItemId& after, const CCellNodeBase& node);
    void InsertChildItems(const wxTreeItemId& item, const CCellNodeBase& node);
    void EnsureChildren(const wxTreeItemId& item);
    void SetItemPictures(const wxTreeItemId& item, const CCellNodeBase& node);
    void MakePictures();
    void RefreshPictures(const wxTreeItemId& item);
    void SetStateFromHint(const CCellNodeBase& node, int value);
    void ExpandBranch(const wxTreeItemId& item, bool expand);
    void AddNewFiles();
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
    void OnMenuCommand(wxCommandEvent& event);

    CCellDoc& m_Document;
    ViewConnection m_Connection;
    std::unique_ptr<CNodePictures> m_Pictures;
    CNodeItemIndex m_Index{64};
    wxTreeItemId m_RootItem;
    bool m_LargeIcons = false;
    bool m_EditingLabel = false;
    bool m_Filling = false;
    NodeHandle m_ContextNode;
};
