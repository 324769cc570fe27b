#pragma once
// The MDI child frame of a shop-floor document: the machine list (three quarters of the width)
// beside the Terminal / Status tabs, and the shop-floor menu (126). Commands go to the focused
// pane first (the tabs hand Delete, New and Properties on to the list), then to the list's
// commands, then to the document's.

#include <wx/docmdi.h>

#include <optional>

class CShopDoc;
class CShopListPane;
class CShopTabsPane;
class wxSplitterWindow;

inline constexpr uint32_t kShopMenuResource = 126;

class CShopSplitterWnd : public wxDocMDIChildFrame {
public:
    CShopSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CShopDoc& model);

    // The list's rows and the machines' start-up actions, then the tabs' terminals (after which
    // progress records reach the views).
    void InitialUpdate();

    // The panes are views of the document: they go with the view, before the document does.
    void DestroyPanes();

    CShopListPane* GetListPane() const { return m_List; }
    CShopTabsPane* GetTabsPane() const { return m_Tabs; }
    wxSplitterWindow* GetSplitter() const { return m_Splitter; }

    // The command path of the frame, as menus, toolbar, keys and the context menu use it: false
    // when no pane and not the document knows the id.
    bool DoCommand(uint32_t id);
    // Nothing when the frame leaves the decision to the main window.
    std::optional<bool> IsCommandEnabled(uint32_t id) const;

private:
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    bool TabsHaveFocus() const;

    CShopDoc& m_Model;
    wxSplitterWindow* m_Splitter = nullptr;
    CShopListPane* m_List = nullptr;
    CShopTabsPane* m_Tabs = nullptr;
    bool m_SashMovedByUser = false;
};
