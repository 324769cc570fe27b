#pragma once
// The cell document as the window program holds it: a wx document wrapping the headless
// CCellDoc, which stays the model. The wx side opens, saves and closes through the model, and
// the shell's timer routine, stop-all and close-all reach it as an IShellDocument.

#include <wx/docview.h>

#include <memory>

#include "celltree/cell_doc.h"
#include "shell/shell_document.h"

class CCellDocument : public wxDocument, public IShellDocument {
public:
    CCellDocument();
    ~CCellDocument() override;

    CCellDoc& GetModel() { return *m_Model; }

    // wxDocument
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool IsModified() const override;
    void Modify(bool modified) override;
    bool OnSaveModified() override;
    bool Save() override;
    bool SaveAs() override;
    // The name the tab and the title show, its control characters visible.
    wxString GetUserReadableName() const override;

    // IShellDocument
    void ProcessQueued(int argument) override;
    void CancelAll() override;
    void StartupAll() override;
    bool CanCloseDocument() override;

private:
    void TakeModelPath();

    std::unique_ptr<CCellDoc> m_Model;
    wxDECLARE_DYNAMIC_CLASS(CCellDocument);
};
