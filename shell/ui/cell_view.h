#pragma once
// The cell document's view in its MDI child frame. The frame holds three panes in nested
// splitters (tree, list, information); this view owns the frame. The tree and information panes
// are views of the document of their own; this one keeps the list pane (the selected node's
// children) and the selection's pop-ups current.

#include <wx/docview.h>

#include "celltree/document_view.h"
#include "celltree/view_connection.h"

class CCellDoc;
class CCellDocument;
class CCellSplitterWnd;

class CCellDocView : public wxView, public IDocumentView {
public:
    CCellDocView() = default;
    ~CCellDocView() override;

    // wxView
    bool OnCreate(wxDocument* document, long flags) override;
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;
    bool OnClose(bool deleteWindow) override;
    void OnChangeFilename() override;

    // IDocumentView
    void OnUpdate(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) override;

    CCellSplitterWnd* GetCellFrame() const { return m_Frame; }
    CCellDoc* GetModel() const;

private:
    void Refresh();

    CCellSplitterWnd* m_Frame = nullptr;
    CCellDoc* m_Model = nullptr;
    ViewConnection m_Connection;  // removes this view from the document when it goes
    wxDECLARE_DYNAMIC_CLASS(CCellDocView);
};
