/*
 * Keeps a cell document's child frame in step with its model. OnCreate registers the view with the
 * model and builds the frame; the model's hints then arrive at the second OnUpdate, which either
 * shows the tree anew through Refresh or only refills the selection's pop-ups. OnClose ends the
 * notifications first and lets the frame go after them.
 */
#include "shell/ui/cell_view.h"

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "foundation/settings.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/cell_frame.h"

wxIMPLEMENT_DYNAMIC_CLASS(CCellDocView, wxView);

CCellDocView::~CCellDocView() = default;

CCellDoc* CCellDocView::GetModel() const { return m_Model; }

bool CCellDocView::OnCreate(wxDocument* document, long) {
    auto* cellDocument = wxDynamicCast(document, CCellDocument);
    auto* parent = wxDynamicCast(wxTheApp->GetTopWindow(), wxMDIParentFrame);
    // Both casts are checked before a member is set, so a refused creation leaves no connection
    // and no frame behind.
    if (cellDocument == nullptr || parent == nullptr)
        return false;
    m_Model = &cellDocument->GetModel();
    m_Connection = m_Model->AddView(this);
    m_Frame = new CCellSplitterWnd(document, this, parent, theGlobal.GetSplitterLayout());
    SetFrame(m_Frame);
    m_Frame->Show(true);
    Activate(true);
    return true;
}

void CCellDocView::OnUpdate(wxView*, wxObject*) { Refresh(); }

void CCellDocView::OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) {
    const CCellHint* cellHint = hint != nullptr ? hint->GetHint() : nullptr;
    if (cellHint == nullptr) {
        Refresh();
        return;
    }
    switch (cellHint->m_Type) {
    case HINT_SELECT_NODE:
    case HINT_SELECT_CHILD_ITEM:
    case HINT_NODE_DELETED:
    case HINT_UPDATE:
    case HINT_NAME_CHANGED:
        // The tree and the information pane follow the hints themselves; the list and the
        // selection's pop-ups follow here.
        Refresh();
        break;
    case HINT_DISPLAY_STATE:
        // A selected command that starts or ends a run offers its cancel or itself again.
        if (m_Frame != nullptr && m_Model != nullptr && cellHint->GetNode() == m_Model->GetSelectedNode())
            m_Frame->RefreshSelectionPopups();
        break;
    default:  // progress and log hints: nothing the list shows
        break;
    }
}

void CCellDocView::Refresh() {
    // Either pointer may be null, before OnCreate has finished and after OnClose; an update then
    // does nothing.
    if (m_Frame != nullptr && m_Model != nullptr)
        m_Frame->ShowTree(*m_Model);
}

void CCellDocView::OnChangeFilename() {
    wxView::OnChangeFilename();
    if (m_Frame != nullptr)
        m_Frame->SetTitle(GetDocument()->GetUserReadableName());
}

bool CCellDocView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow))
        return false;
    // Disconnected and cleared before the frame goes. With deleteWindow false m_Frame stays set,
    // and the null model alone keeps Refresh from touching it.
    m_Connection.Disconnect();
    m_Model = nullptr;
    if (deleteWindow && m_Frame != nullptr) {
        m_Frame->Destroy();
        SetFrame(nullptr);
        m_Frame = nullptr;
    }
    return true;
}
