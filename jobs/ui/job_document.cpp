/*
 * Ties the wx document framework to the headless job model. wx calls the document's hooks for new,
 * open and save; they let the model do the work first and touch the wx state only when it
 * succeeded, so a failed open keeps the old file name. The modified state is kept in both places,
 * with the model's flag as the one that IsModified answers from. The view creates the child frame
 * and fills its panes on the first update.
 */
#include "jobs/ui/job_document.h"

#include "foundation/ui/save_modified.h"
#include "jobs/ui/job_frame.h"
#include "security/ui/wx_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(CJobDocument, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CJobDocView, CSplitDocView);

CJobDocument::CJobDocument() : m_Model(std::make_unique<CJobDoc>()) {}

CJobDocument::~CJobDocument() = default;

bool CJobDocument::OnNewDocument() {
    if (!wxDocument::OnNewDocument() || !m_Model->OnNewDocument())
        return false;
    UpdateAllViews();
    return true;
}

bool CJobDocument::OnOpenDocument(const wxString& path) {
    if (!m_Model->OnOpenDocument(ToUtf8(path)))
        return false;
    const std::string& savedAs = m_Model->GetSavedAsPath();
    // A file that the model saved under a new name while opening takes that name; otherwise the
    // path asked for stands. true tells the views, so titles follow.
    SetFilename(savedAs.empty() ? path : ToWx(savedAs), true);
    // It has a file: the workspace stores it and Save writes there without asking.
    SetDocumentSaved(true);
    // Brings just the wx flag into line with the model, which already holds the right state after
    // reading.
    wxDocument::Modify(m_Model->IsModified());
    UpdateAllViews();
    return true;
}

bool CJobDocument::OnSaveDocument(const wxString& path) {
    if (!m_Model->OnSaveDocument(ToUtf8(path)))
        return false;
    m_Model->SetPathName(ToUtf8(path));
    SetFilename(path, true);
    SetDocumentSaved(true);
    Modify(false);
    return true;
}

bool CJobDocument::OnSaveModified() { return AskToSaveModified(*this); }

bool CJobDocument::SaveAs() { return SaveDocumentAs(*this); }

bool CJobDocument::IsModified() const { return m_Model->IsModified(); }

void CJobDocument::Modify(bool modified) {
    m_Model->SetModifiedFlag(modified);
    wxDocument::Modify(modified);
}

// The tab shows the file's name, as every other document's tab does.
wxString CJobDocument::GetUserReadableName() const {
    const wxString name = GetFilename().empty() ? wxDocument::GetUserReadableName() : wxFileNameFromPath(GetFilename());
    return NameToWx(ToUtf8(name));
}

bool CJobDocView::OnCreate(wxDocument* document, long) {
    auto* jobDocument = wxDynamicCast(document, CJobDocument);
    wxMDIParentFrame* parent = GetMainFrame();
    if (jobDocument == nullptr || parent == nullptr)
        return false;
    // The frame keeps a reference to the model, which the document owns.
    return ShowFrame(new CJobSplitterWnd(document, this, parent, jobDocument->GetModel()));
}

CJobSplitterWnd* CJobDocView::GetJobFrame() const { return static_cast<CJobSplitterWnd*>(GetSplitFrame()); }

void CJobDocView::OnUpdate(wxView*, wxObject*) {
    // New or read: the panes show the document once; afterwards they follow its hints.
    if (CJobSplitterWnd* frame = GetJobFrame(); frame != nullptr && !frame->HasInitialUpdate())
        frame->InitialUpdate();
}
