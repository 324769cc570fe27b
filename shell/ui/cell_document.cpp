#include "shell/ui/cell_document.h"

#include "celltree/plain_nodes.h"
#include "shell/ui/ui_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(CCellDocument, wxDocument);

CCellDocument::CCellDocument() : m_Model(std::make_unique<CCellDoc>()) {}

CCellDocument::~CCellDocument() = default;

bool CCellDocument::OnNewDocument() {
    if (!m_Model->OnNewDocument() || !wxDocument::OnNewDocument())
        return false;
    // The name the tab shows is the one Save As proposes and the save question names.
    m_Model->SetTitle(ToUtf8(GetTitle()));
    // The frame shows the new (empty) tree.
    UpdateAllViews();
    return true;
}

void CCellDocument::TakeModelPath() {
    // The tab and the title follow the file the document now has (a new document leaves
    // "unnamed1" behind).
    const wxString path = ToWx(m_Model->GetPathName());
    SetTitle(wxFileNameFromPath(path));
    SetFilename(path, true);
    SetDocumentSaved(!path.empty());
}

bool CCellDocument::OnOpenDocument(const wxString& path) {
    if (!m_Model->OnOpenDocument(ToUtf8(path)))
        return false;
    // The model may have saved a converted copy under a new name: that is the document's file.
    const wxString modelPath = ToWx(m_Model->GetPathName());
    SetFilename(modelPath.empty() ? path : modelPath, true);
    // It has a file: the workspace stores it and Save writes there without asking.
    SetDocumentSaved(true);
    Modify(false);
    UpdateAllViews();
    return true;
}

bool CCellDocument::OnSaveDocument(const wxString& path) {
    if (!m_Model->OnSaveDocument(ToUtf8(path)))
        return false;
    m_Model->SetPathName(ToUtf8(path));
    TakeModelPath();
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
    TakeModelPath();
    return true;
}

bool CCellDocument::SaveAs() {
    if (!m_Model->DoSaveAs())
        return false;
    TakeModelPath();
    return true;
}

void CCellDocument::ProcessQueued(int argument) { m_Model->ProcessQueuedHints(argument); }

// The stop-all and start-all of the application reach the tree through the document's task
// threads and the processing dialog, like the document's own commands.
void CCellDocument::CancelAll() { m_Model->CancelAll(); }

void CCellDocument::StartupAll() { m_Model->StartupAll(); }

bool CCellDocument::CanCloseDocument() { return m_Model->CanCloseDocument(); }

wxString CCellDocument::GetUserReadableName() const { return NameToWx(ToUtf8(wxDocument::GetUserReadableName())); }
