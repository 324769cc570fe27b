/*
 * Builds the two-pane document frame and ties its panes to the life of the view. The constructor
 * makes a splitter without panes, SplitPanes fills it, and ShowFrame hands the frame to the view
 * and activates it. On close the view destroys the panes first and the frame after them.
 */
#include "foundation/ui/split_doc_frame.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/splitter.h>

CSplitDocFrame::CSplitDocFrame(wxDocument* document, wxView* view, wxMDIParentFrame* parent, wxMenuBar* menuBar,
                               double leftShare)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_LeftShare(leftShare) {
    if (menuBar != nullptr)
        SetMenuBar(menuBar);
    // The panes are made at a real size, never at the few pixels of a frame not laid out yet.
    SetSize(PaneAreaSize(*this));
    m_Splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, GetClientSize(), wxSP_LIVE_UPDATE | wxSP_3D);
    // With a minimum of 0 a drag to the edge would unsplit the window.
    m_Splitter->SetMinimumPaneSize(1);
    // The share holds until the user moves the sash (the frame starts small and grows into its tab).
    m_Splitter->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // A width of 1000 with a share of 0.25 puts the sash at 250; a width of 0 is passed over.
        if (!m_SashMovedByUser && event.GetSize().x > 0)
            m_Splitter->SetSashPosition(static_cast<int>(event.GetSize().x * m_LeftShare), false);
        // Skipped so that the splitter's own size handling still runs.
        event.Skip();
    });
    m_Splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& event) {
        m_SashMovedByUser = true;
        event.Skip();
    });
}

wxSize PaneAreaSize(const wxMDIChildFrame& frame) {
    constexpr int kSmallest = 100;
    const auto fits = [](const wxSize& size) { return size.x >= kSmallest && size.y >= kSmallest; };
    const wxSize own = frame.GetSize();
    // Both sides must reach 100: a frame of 150 x 80 takes the parent's 1200 x 800, but keeps its
    // own size when the parent is too small as well.
    if (fits(own) || frame.GetMDIParent() == nullptr)
        return own;
    const wxSize area = frame.GetMDIParent()->GetClientSize();
    return fits(area) ? area : own;
}

void CSplitDocFrame::SplitPanes(wxWindow* left, wxWindow* right) { m_Splitter->SplitVertically(left, right); }

void CSplitDocFrame::DestroyPanes() {
    if (m_Splitter == nullptr)
        return;
    m_Splitter->Destroy();
    // Cleared before the hook runs, so GetSplitter() is already null there and a second call does
    // nothing.
    m_Splitter = nullptr;
    OnPanesDestroyed();
}

wxIMPLEMENT_ABSTRACT_CLASS(CSplitDocView, wxView);

wxMDIParentFrame* CSplitDocView::GetMainFrame() { return wxDynamicCast(wxTheApp->GetTopWindow(), wxMDIParentFrame); }

bool CSplitDocView::ShowFrame(CSplitDocFrame* frame) {
    m_Frame = frame;
    SetFrame(m_Frame);
    m_Frame->Show(true);
    Activate(true);
    return true;
}

void CSplitDocView::OnChangeFilename() {
    wxView::OnChangeFilename();
    if (m_Frame != nullptr)
        m_Frame->SetTitle(GetDocument()->GetUserReadableName());
}

bool CSplitDocView::OnClose(bool deleteWindow) {
    // A refused close leaves panes and frame as they are.
    if (!wxView::OnClose(deleteWindow))
        return false;
    // The panes go even when deleteWindow is false and the frame stays.
    if (m_Frame != nullptr)
        m_Frame->DestroyPanes();
    if (deleteWindow && m_Frame != nullptr) {
        m_Frame->Destroy();
        SetFrame(nullptr);
        m_Frame = nullptr;
    }
    return true;
}
