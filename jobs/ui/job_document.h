#pragma once
// The job document as the window program holds it: a wx document wrapping the headless CJobDoc
// (the model), and the view that owns the document's child frame. The title is the full path.
// An opened file of an older version that was saved under a new name on opening takes that name
// (and a place in the recent files).

#include <wx/docview.h>

#include <memory>

#include "foundation/ui/split_doc_frame.h"
#include "jobs/job_doc.h"

class CJobSplitterWnd;

class CJobDocument : public wxDocument {
public:
    CJobDocument();
    ~CJobDocument() override;

    CJobDoc& GetModel() { return *m_Model; }

    // wxDocument
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool IsModified() const override;
    bool OnSaveModified() override;
    bool SaveAs() override;
    void Modify(bool modified) override;
    wxString GetUserReadableName() const override;

private:
    std::unique_ptr<CJobDoc> m_Model;
    wxDECLARE_DYNAMIC_CLASS(CJobDocument);
};

class CJobDocView : public CSplitDocView {
public:
    CJobDocView() = default;

    bool OnCreate(wxDocument* document, long flags) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;

    CJobSplitterWnd* GetJobFrame() const;

private:
    wxDECLARE_DYNAMIC_CLASS(CJobDocView);
};
