#pragma once
// The shop-floor document as the window program holds it: a wx document wrapping the headless
// CShopDoc, which stays the model. The shell's timer routine drains its record queue through
// IShellDocument; closing is refused while a port is open.

#include <wx/docview.h>

#include <memory>

#include "shell/shell_document.h"
#include "shopfloor/shop_doc.h"
#include "shopfloor/ui/com_timeout_dialog.h"

class CShopDocument : public wxDocument, public IShellDocument {
public:
    CShopDocument();
    ~CShopDocument() override;

    CShopDoc& GetModel() { return *m_Model; }

    // wxDocument
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool OnCloseDocument() override;
    bool Close() override;
    bool IsModified() const override;
    bool OnSaveModified() override;
    bool SaveAs() override;
    void Modify(bool modified) override;
    // The name the tab and the title show, its control characters visible.
    wxString GetUserReadableName() const override;

    // IShellDocument
    void ProcessQueued(int argument) override;
    void CancelAll() override;
    void StartupAll() override;
    bool CanCloseDocument() override;

private:
    std::unique_ptr<CShopDoc> m_Model;
    CWxComTimeoutDialog m_TimeoutDialog;
    wxDECLARE_DYNAMIC_CLASS(CShopDocument);
};
