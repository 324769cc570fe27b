#pragma once
// The shop-floor document's view in its MDI child frame; the frame's two panes are the document's
// views of the model, this one owns the frame.

#include <wx/docview.h>

class CShopSplitterWnd;

class CShopDocView : public wxView {
public:
    CShopDocView() = default;

    bool OnCreate(wxDocument* document, long flags) override;
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;
    bool OnClose(bool deleteWindow) override;
    void OnChangeFilename() override;

    CShopSplitterWnd* GetShopFrame() const { return m_Frame; }

private:
    CShopSplitterWnd* m_Frame = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CShopDocView);
};
