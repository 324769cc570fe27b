#pragma once
// The MDI child frame of a cell document: three panes in nested splitters, the layout chosen by
// the window-layout option and fixed for the frame's life (1: tree | list above the information
// pane; 2: tree left, list above the information pane right; 3: tree above the information pane
// left, list right), and the cell document's menu (128). Its commands go the main frame's one
// command path, whose steps this frame gives: the active pane (the tree or the list, whichever had
// the focus last), the document, then the frame's own table.

#include <wx/docmdi.h>

#include <string>

#include "foundation/command_table.h"

class CCellDoc;
class CCellNodeBase;
class CCellView;
class CCellListView;
class CCellTreeView;
class wxSplitterWindow;

inline constexpr uint32_t kCellMenuResource = 128;

class CCellSplitterWnd : public wxDocMDIChildFrame, public ICommandStepSource {
public:
    CCellSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, int layout);

    // Builds the tree and information views over the document and shows its tree.
    void ShowTree(CCellDoc& model);
    CCellTreeView* GetTreePane() const { return m_Tree; }
    CCellListView* GetListPane() const { return m_List; }
    CCellView* GetInfoPane() const { return m_Info; }
    wxSplitterWindow* GetOuterSplitter() const { return m_Outer; }
    wxSplitterWindow* GetInnerSplitter() const { return m_Inner; }
    int GetLayout() const { return m_Layout; }

    // The menu bar's "&New" and "&Command" pop-ups (null when the permissions removed them).
    wxMenu* GetNewPopup() const { return m_NewPopup; }
    wxMenu* GetCommandPopup() const { return m_CommandPopup; }
    // Fills "&New" (stripped by the menu permissions) and "&Command" from the selection; with
    // nothing to offer a pop-up shows its greyed placeholder. Called when the tree is shown and
    // when the selection or its state changes, never while a pop-up opens: GTK shows a pop-up
    // as it stood when it began to open.
    void RefreshSelectionPopups();

    // The pane whose commands come first: the tree or the list, whichever had the focus last.
    wxWindow* GetActivePane() const;
    void SetActivePane(wxWindow* pane);

    // ICommandStepSource: the active pane, the document, the frame.
    void AppendCommandSteps(std::vector<ICommandTarget*>& steps) override;
    // The frame's own step (commands of this document window that neither the tree nor the
    // document carries out).
    CCommandTable& GetCommands() { return m_Commands; }

private:
    void BuildPanes(CCellDoc& model);
    // Makes the node the tree shows selected the document's selection when it no longer is.
    void ReclaimTreeSelection();

    int m_Layout;
    CCellDoc* m_Model = nullptr;
    wxSplitterWindow* m_Outer = nullptr;
    wxSplitterWindow* m_Inner = nullptr;
    CCellTreeView* m_Tree = nullptr;
    CCellListView* m_List = nullptr;
    bool m_ListActive = false;
    CCellView* m_Info = nullptr;
    wxMenu* m_NewPopup = nullptr;
    wxMenu* m_CommandPopup = nullptr;
    // The placeholders' texts as the menu resource gives them (the language catalogue's included).
    std::string m_NewPlaceholderText;
    std::string m_CommandPlaceholderText;
    CCommandTable m_Commands;
};
