#pragma once
// The MDI child frame of a cell document: three panes in nested splitters, the layout chosen by
// the window-layout option (1: tree | (list / information); 2: (tree / list) | information;
// 3: tree | list | information side by side), and the cell document's menu (128).

#include <wx/docmdi.h>

class CCellDoc;
class CCellNodeBase;
class wxListCtrl;
class wxSplitterWindow;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;

inline constexpr uint32_t kCellMenuResource = 128;

class CCellSplitterWnd : public wxDocMDIChildFrame {
 public:
    CCellSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, int layout);

    // Fills every pane from the document's tree and selection.
    void ShowTree(CCellDoc& model);
    void ShowSelection(CCellDoc& model);

    wxTreeCtrl* GetTreePane() const { return m_Tree; }
    wxListCtrl* GetListPane() const { return m_List; }
    wxTextCtrl* GetInfoPane() const { return m_Info; }
    int GetLayout() const { return m_Layout; }

    // The menu bar's "&New" and "&Command" pop-ups (null when the permissions removed them).
    wxMenu* GetNewPopup() const { return m_NewPopup; }
    wxMenu* GetCommandPopup() const { return m_CommandPopup; }
    // Fills "&New" (stripped by the menu permissions) and "&Command" from the selection; with
    // nothing to offer a pop-up shows its greyed placeholder.
    void RefreshSelectionPopups();

 private:
    void BuildPanes();
    void OnTreeSelection(wxTreeEvent& event);
    void OnMenuOpen(wxMenuEvent& event);

    int m_Layout;
    CCellDoc* m_Model = nullptr;
    wxTreeCtrl* m_Tree = nullptr;
    wxListCtrl* m_List = nullptr;
    wxTextCtrl* m_Info = nullptr;
    wxMenu* m_NewPopup = nullptr;
    wxMenu* m_CommandPopup = nullptr;
};
