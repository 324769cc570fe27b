/*
 * Creates the shop-floor frame for a document and fills its panes on the first update. Creation
 * fails without a main frame or when the document is of another type.
 */
#include "shopfloor/ui/shop_view.h"

#include "shopfloor/ui/shop_document.h"
#include "shopfloor/ui/shop_frame.h"
#include "shopfloor/ui/shop_list_view.h"

wxIMPLEMENT_DYNAMIC_CLASS(CShopDocView, CSplitDocView);

bool CShopDocView::OnCreate(wxDocument* document, long) {
    auto* shopDocument = wxDynamicCast(document, CShopDocument);
    wxMDIParentFrame* parent = GetMainFrame();
    if (shopDocument == nullptr || parent == nullptr)
        return false;
    return ShowFrame(new CShopSplitterWnd(document, this, parent, shopDocument->GetModel()));
}

CShopSplitterWnd* CShopDocView::GetShopFrame() const { return static_cast<CShopSplitterWnd*>(GetSplitFrame()); }

void CShopDocView::OnUpdate(wxView*, wxObject*) {
    // Opened or new: the panes show the machines once.
    CShopSplitterWnd* frame = GetShopFrame();
    // Filling the list creates its columns, so a count of zero marks a frame not yet filled.
    if (frame != nullptr && frame->GetListPane() != nullptr && frame->GetListPane()->GetColumnCount() == 0)
        frame->InitialUpdate();
}
