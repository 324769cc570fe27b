#include "shopfloor/ui/shop_view.h"

#include <wx/app.h>
#include <wx/docmdi.h>

#include "shopfloor/ui/shop_document.h"
#include "shopfloor/ui/shop_frame.h"
#include "shopfloor/ui/shop_list_pane.h"

wxIMPLEMENT_DYNAMIC_CLASS(CShopDocView, wxView);

bool CShopDocView::OnCreate(wxDocument* document, long) {
    auto* shopDocument = wxDynamicCast(document, CShopDocument);
    auto* parent = wxDynamicCast(wxTheApp->GetTopWindow(), wxMDIParentFrame);
    if (shopDocument == nullptr || parent == nullptr)
        return false;
    m_Frame = new CShopSplitterWnd(document, this, parent, shopDocument->GetModel());
    SetFrame(m_Frame);
    m_Frame->Show(true);
    Activate(true);
    return true;
}

void CShopDocView::OnUpdate(wxView*, wxObject*) {
    // Opened or new: the panes show the machines once.
    if (m_Frame != nullptr && m_Frame->GetListPane() != nullptr && m_Frame->GetListPane()->GetColumnCount() == 0)
        m_Frame->InitialUpdate();
}

void CShopDocView::OnChangeFilename() {
    wxView::OnChangeFilename();
    if (m_Frame != nullptr)
        m_Frame->SetTitle(GetDocument()->GetUserReadableName());
}

bool CShopDocView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow))
        return false;
    if (m_Frame != nullptr)
        m_Frame->DestroyPanes();
    if (deleteWindow && m_Frame != nullptr) {
        m_Frame->Destroy();
        SetFrame(nullptr);
        m_Frame = nullptr;
    }
    return true;
}
