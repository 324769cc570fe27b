#pragma once
// The shop-floor document's view in its MDI child frame; the frame's two panes are the document's
// views of the model, this one owns the frame.

#include "foundation/ui/split_doc_frame.h"

class CShopSplitterWnd;

class CShopDocView : public CSplitDocView {
public:
    CShopDocView() = default;

    bool OnCreate(wxDocument* document, long flags) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;

    CShopSplitterWnd* GetShopFrame() const;

private:
    wxDECLARE_DYNAMIC_CLASS(CShopDocView);
};
