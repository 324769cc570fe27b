#pragma once
// The document manager and the document templates. Every open by path passes through
// CDNCDocManager::CreateDocument, which shows "Loading <file>..." and replaces a document read
// from an older stored version by its converted copy.

#include <wx/docview.h>

#include <functional>
#include <string>

// The document strings of the templates (type name, filter, extension...).
// Commands of the recent-file list (four files from this id on).
inline constexpr int kRecentFileBaseId = 57616;

inline constexpr const char* kCellDocumentString =
    "ZXP\n\nDOV Ezovezed\nDOV Ezovezed Files (*.zxp)\n.zxp\nZXP.Document\nZXP Document";
inline constexpr const char* kJobDocumentString = "JOB\n\nJob\nJob Files (*.zjb)\n.zjb\nJOB.Document\nJOB Document";
inline constexpr const char* kShopDocumentString =
    "ZSF\n\nVelox\nVelox Files (*.zsf)\n.zsf\nZSF.Document\nZSF Document";

class CDNCDocManager : public wxDocManager {
public:
    CDNCDocManager();

    // Where "Loading %s..." goes (the main frame's status pane 0).
    void SetStatusSink(std::function<void(const wxString&)> sink) { m_StatusSink = std::move(sink); }

    wxDocument* CreateDocument(const wxString& path, long flags = 0) override;
    // Before the program closes its documents: every modified one is asked about in turn (Yes
    // saves), and none is closed until the last answer. False on Cancel or a failed save, with every
    // document still open and those answered No still modified; true leaves nothing to ask, so
    // the close that follows asks nothing more (the trace names each document answered No). A
    // document closed while a question is shown is passed over.
    bool SaveAllModified();
    // Before a forced close (wx's CloseDocuments(true) still asks each document, then ignores the
    // answer): every document is marked unchanged, so none asks; what it had not saved is dropped,
    // and the trace names each document that had changes.
    void DropUnsavedChanges();
    bool IsDocumentOpen(const wxDocument* document) const;
    // File > New's choice of document types, in a list tall enough to show every type.
    wxDocTemplate* SelectDocumentType(wxDocTemplate** templates, int noTemplates, bool sort = false) override;
    // The file-name part shown while loading: after the last '\', else the last '/'.
    static wxString LoadingFileName(const wxString& path);

    // Adds the cell document's template (resource 128).
    void CreateCellTemplate();
    // Adds the job document's template (resource 127) and gives the job windows the program's
    // menus.
    void CreateJobTemplate();
    // Adds the shop-floor document's template (resource 126) and gives the shop-floor windows
    // the program's menus.
    void CreateShopTemplate();

private:
    static void TraceDroppedChanges(const wxDocument& document);
    // The copy an open just saved of a document read from an older version; empty when none.
    static wxString ConvertedCopyOf(wxDocument& document, const std::string& cellCopy);
    // The recent files list the converted copy first, and no longer its original.
    void ListConvertedCopy(const wxString& original, const wxString& copy);

    std::function<void(const wxString&)> m_StatusSink;
};

class wxSingleChoiceDialog;
// Fits the choice dialog's list to its entries: the toolkit's rows are taller than the list's
// default height assumes, which cut off the last entry.
void FitChoiceListToEntries(wxSingleChoiceDialog& dialog);
