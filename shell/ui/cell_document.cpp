#include "shell/ui/cell_document.h"

#include "celltree/plain_nodes.h"
#include "shell/ui/ui_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(CCellDocument, wxDocument);

CCellDocument::CCellDocument() : m_Model(std::make_unique<CCellDoc>()) {}

CCellDocument::~CCellDocument() = default;

bool CCellDocument::OnNewDocument() {
    if (!m_Model->OnNewDocument())
        return false;
    return wxDocument::OnNewDocument();
}

bool CCellDocument::OnOpenDocument(const wxString& path) {
    if (!m_Model->OnOpenDocument(ToUtf8(path)))
        return false;
    // The model may have saved a converted copy under a new name: that is the document's file.
    const wxString modelPath = ToWx(m_Model->GetPathName());
    SetFilename(modelPath.empty() ? path : modelPath, true);
    Modify(false);
    UpdateAllViews();
    return true;
}

bool CCellDocument::OnSaveDocument(const wxString& path) {
    if (!m_Model->OnSaveDocument(ToUtf8(path)))
        return false;
    m_Model->SetPathName(ToUtf8(path));
    SetFilename(path, true);
    Modify(false);
    return true;
}

bool CCellDocument::IsModified() const { return m_Model->IsModified(); }

void CCellDocument::Modify(bool modified) {
    m_Model->SetModifiedFlag(modified);
    wxDocument::Modify(modified);
}

bool CCellDocument::OnSaveModified() {
    // Refused while transfers run; otherwise the model asks whether to save and saves.
    return m_Model->SaveModified();
}

bool CCellDocument::Save() {
    if (!m_Model->DoFileSave())
        return false;
    SetFilename(ToWx(m_Model->GetPathName()), true);
    return true;
}

bool CCellDocument::SaveAs() {
    if (!m_Model->DoSaveAs())
        return false;
    SetFilename(ToWx(m_Model->GetPathName()), true);
    return true;
}

void CCellDocument::ProcessQueued(int argument) { m_Model->ProcessQueuedHints(argument); }

void CCellDocument::CancelAll() {
    if (CRootNode* root = m_Model->GetRootNode())
        root->StopAll(true);
}

void CCellDocument::StartupAll() {
    if (CRootNode* root = m_Model->GetRootNode())
        root->Startup();
}

bool CCellDocument::CanCloseDocument() { return m_Model->CanCloseDocument(); }
