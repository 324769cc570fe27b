/*
 * Adapts the shop document model to the wxDocument framework. The framework's new, open, save and
 * close calls go to the model first, and a refusal there ends the new, open, save or Close call
 * before the wxDocument side changes. Path, saved state and modified flag are then updated here so
 * that both sides agree.
 */
#include "shopfloor/ui/shop_document.h"

#include "foundation/ui/save_modified.h"
#include "security/ui/wx_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(CShopDocument, wxDocument);

CShopDocument::CShopDocument() : m_Model(std::make_unique<CShopDoc>()) { m_Model->SetTimeoutDialog(&m_TimeoutDialog); }

CShopDocument::~CShopDocument() = default;

bool CShopDocument::OnNewDocument() {
    if (!m_Model->OnNewDocument() || !wxDocument::OnNewDocument())
        return false;
    // The questions that name the document name it as its tab does.
    m_Model->SetTitle(ToUtf8(wxDocument::GetUserReadableName()));
    UpdateAllViews();
    return true;
}

bool CShopDocument::OnOpenDocument(const wxString& path) {
    if (!m_Model->OnOpenDocument(ToUtf8(path)))
        return false;
    SetFilename(path, true);
    // It has a file: the workspace stores it and Save writes there without asking.
    SetDocumentSaved(true);
    Modify(false);
    UpdateAllViews();
    return true;
}

bool CShopDocument::OnSaveDocument(const wxString& path) {
    if (!m_Model->OnSaveDocument(ToUtf8(path)))
        return false;
    // Set only after the write has succeeded, so a failed save keeps the old path in the model and
    // in the framework.
    m_Model->SetPathName(ToUtf8(path));
    SetFilename(path, true);
    SetDocumentSaved(true);
    Modify(false);
    return true;
}

bool CShopDocument::Close() {
    // Machines whose port is open keep the document (message 115).
    if (!m_Model->CanCloseDocument())
        return false;
    return wxDocument::Close();
}

// The model shuts down first, while the framework's document and views still exist.
bool CShopDocument::OnCloseDocument() {
    m_Model->OnCloseDocument();
    return wxDocument::OnCloseDocument();
}

bool CShopDocument::OnSaveModified() { return AskToSaveModified(*this); }

bool CShopDocument::SaveAs() { return SaveDocumentAs(*this); }

bool CShopDocument::IsModified() const { return m_Model->IsModified(); }

// IsModified asks the model alone, so the flag must be set there; the base call keeps the
// framework's own flag in step.
void CShopDocument::Modify(bool modified) {
    m_Model->SetModifiedFlag(modified);
    wxDocument::Modify(modified);
}

void CShopDocument::ProcessQueued(int) { m_Model->ProcessQueuedOperations(); }

void CShopDocument::CancelAll() { m_Model->CancelAllMachines(); }

void CShopDocument::StartupAll() { m_Model->RunStartupActions(); }

bool CShopDocument::CanCloseDocument() { return m_Model->CanCloseDocument(); }

wxString CShopDocument::GetUserReadableName() const { return NameToWx(ToUtf8(wxDocument::GetUserReadableName())); }
