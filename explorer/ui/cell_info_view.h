#pragma once
// The information pane of a cell frame: shows the tab of the node being looked at (the tab the
// node creates through CreateTabDialog), follows the selection through the document's hints,
// hands the hints about the shown node to its tab and closes the tab when its node goes. A tab
// that is a window of its own implements ICellTabWindow; any other tab is shown as a plain
// panel with the node's name.

#include <wx/panel.h>

#include <cstdint>
#include <memory>

#include "celltree/document_view.h"
#include "celltree/node_handle.h"
#include "celltree/view_connection.h"

class CCellDoc;
class ICommandTarget;
class CCellHint;
class CCellNodeBase;
class CCellTabDialog;

class ICellTabWindow {
public:
    virtual ~ICellTabWindow() = default;
    // Creates the tab's window in parent (the pane); null when it cannot.
    virtual wxWindow* CreateTab(wxWindow* parent) = 0;
    // A hint about the tab's node (or a log line of its parent); hint null for a queued update.
    virtual void OnNodeHint(CCellHint* hint, uint32_t code) = 0;
};

// A tab with commands of its own (the web tab's browser commands): the pane offers them to the
// command route ahead of the frame's.
class ICellTabCommands {
public:
    virtual ~ICellTabCommands() = default;
    virtual ICommandTarget& GetTabCommands() = 0;
};

class CCellView : public wxPanel, public IDocumentView {
public:
    CCellView(wxWindow* parent, CCellDoc& document);
    ~CCellView() override;

    // Shows the document's selection (the root when nothing is selected).
    void ShowInitialNode();
    // IDocumentView
    void OnUpdate(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) override;

    // The shown tab and its node (null when none).
    CCellTabDialog* GetTab() const { return m_Tab.get(); }
    NodeHandle GetShownNode() const { return m_Shown; }
    wxWindow* GetTabWindow() const { return m_TabWindow; }
    // The shown tab's own commands; null when it has none.
    ICommandTarget* GetTabCommands() const;

private:
    void ShowNode(CCellNodeBase* node, CCellHint* hint, uint32_t code);
    void OpenTab(CCellNodeBase& node);
    void CloseTab();
    void Forward(CCellHint* hint, uint32_t code);
    void OnSize(wxSizeEvent& event);
    // The tab fills the pane, never smaller than its controls need.
    void SizeTab();

    CCellDoc& m_Document;
    ViewConnection m_Connection;
    std::unique_ptr<CCellTabDialog> m_Tab;
    wxWindow* m_TabWindow = nullptr;
    NodeHandle m_Shown;
    NodeHandle m_ShownParent;
    bool m_OpeningTab = false;        // a tab is being made (it may run a modal box)
    bool m_ShowAfterOpening = false;  // the document asked for another node meanwhile
};
