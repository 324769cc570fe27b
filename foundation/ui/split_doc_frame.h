#pragma once
// The window of a document shown as two panes side by side (the job tree and list, the shop
// floor's machine list and tabs): an MDI child frame with the document's menu bar and a splitter
// whose sash keeps its share of the width until the user moves it, and the view that owns the
// frame. The panes are views of the document: they go with the view, before the document does.

#include <wx/docmdi.h>

class wxSplitterWindow;
class wxMDIChildFrame;

// The size a document frame lays its panes out at: its own, or the main window's document area's
// while it has none yet (a frame not laid out yet is a few pixels wide). GTK complains about every
// pane first shown at a size its parts do not fit in.
wxSize PaneAreaSize(const wxMDIChildFrame& frame);

class CSplitDocFrame : public wxDocMDIChildFrame {
public:
    // menuBar: the document's menus (null: none). leftShare: the left pane's part of the width.
    CSplitDocFrame(wxDocument* document, wxView* view, wxMDIParentFrame* parent, wxMenuBar* menuBar, double leftShare);

    wxSplitterWindow* GetSplitter() const { return m_Splitter; }
    void DestroyPanes();

protected:
    // The two panes, children of GetSplitter(), side by side.
    void SplitPanes(wxWindow* left, wxWindow* right);
    // The panes are gone: the frame forgets them.
    virtual void OnPanesDestroyed() = 0;

private:
    wxSplitterWindow* m_Splitter = nullptr;
    double m_LeftShare;
    bool m_SashMovedByUser = false;
};

class CSplitDocView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    bool OnClose(bool deleteWindow) override;
    void OnChangeFilename() override;

protected:
    // The program's main window, which holds the document frames; null without one.
    static wxMDIParentFrame* GetMainFrame();
    // The end of OnCreate: frame becomes this view's frame, is shown and the view activated.
    bool ShowFrame(CSplitDocFrame* frame);
    CSplitDocFrame* GetSplitFrame() const { return m_Frame; }

private:
    CSplitDocFrame* m_Frame = nullptr;
    wxDECLARE_ABSTRACT_CLASS(CSplitDocView);
};
