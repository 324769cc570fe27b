#include "shell/ui/doc_manager.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/listbox.h>

#include <algorithm>
#include <vector>

#include "foundation/command_ids.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/save_question.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/save_modified.h"
#include "foundation/user_interface.h"
#include "jobs/ui/job_document.h"
#include "jobs/ui/job_window_services.h"
#include "resources/window_strings.h"
#include "security/menu_permissions.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/cell_view.h"
#include "shell/ui/menu_builder.h"
#include "shell/ui/recent_file_history.h"
#include "shell/ui/ui_text.h"
#include "shopfloor/ui/shop_document.h"
#include "shopfloor/ui/shop_view.h"
#include "shopfloor/ui/shop_window_services.h"

namespace {

// The framework's template choice (File > New): its dialog id, its title and prompt.
constexpr int kNewTypeDialogId = 30721;
constexpr uint32_t kStrTemplates = 23000;
constexpr uint32_t kStrSelectTemplate = 23001;

// A visible template from a document string (window title, new name, file-new name, filter text,
// extension, type ids); the manager owns it. The template's description is the filter text
// without its mask: wx's open and save dialogs add the mask to it themselves. The language
// catalogue's document string of that id gives the filter text; the type ids stay the program's.
void AddDocTemplate(wxDocManager* manager, uint32_t documentStringId, const char* documentString,
                    const wxString& extension, const wxString& viewName, wxClassInfo* documentClass,
                    wxClassInfo* viewClass) {
    const wxArrayString parts = wxSplit(documentString, '\n', '\0');
    const wxString mask = "*." + extension;
    wxString description = parts[3];
    if (const auto translated = GetCurrentResourceModule()->FindString(documentStringId)) {
        const wxArrayString translatedParts = wxSplit(ToWx(*translated), '\n', '\0');
        if (translatedParts.size() > 3 && !translatedParts[3].empty())
            description = translatedParts[3];
    }
    description.EndsWith(" (" + mask + ")", &description);
    new wxDocTemplate(manager, description, mask, "", extension, parts[5], viewName, documentClass, viewClass);
}

// The document string's filter text: the description with its mask.
wxString FilterText(const wxDocTemplate& docTemplate) {
    return docTemplate.GetDescription() + " (" + docTemplate.GetFileFilter() + ")";
}

}  // namespace

void FitChoiceListToEntries(wxSingleChoiceDialog& dialog) {
    for (wxWindow* child : dialog.GetChildren()) {
        auto* list = dynamic_cast<wxListBox*>(child);
        if (list == nullptr)
            continue;
        // A row is about twice a character's height with the theme's padding.
        const int rows = static_cast<int>(std::max(list->GetCount(), 3u));
        list->SetMinSize(wxSize(list->GetBestSize().x, rows * list->GetCharHeight() * 2 + dialog.FromDIP(8)));
        dialog.Fit();
        PlaceDialogOverOwner(dialog);
    }
}

wxDocTemplate* CDNCDocManager::SelectDocumentType(wxDocTemplate** templates, int noTemplates, bool sort) {
    // As the framework offers them: the visible templates, one per document and view type.
    std::vector<wxDocTemplate*> offered;
    for (int i = 0; i < noTemplates; ++i) {
        wxDocTemplate* candidate = templates[i];
        if (!candidate->IsVisible())
            continue;
        const bool seen = std::any_of(offered.begin(), offered.end(), [candidate](const wxDocTemplate* other) {
            return other->GetDocumentName() == candidate->GetDocumentName() &&
                   other->GetViewName() == candidate->GetViewName();
        });
        if (!seen)
            offered.push_back(candidate);
    }
    if (sort)
        std::sort(offered.begin(), offered.end(), [](const wxDocTemplate* a, const wxDocTemplate* b) {
            return a->GetDescription().CmpNoCase(b->GetDescription()) < 0;
        });
    if (offered.size() <= 1)
        return offered.empty() ? nullptr : offered.front();
    wxArrayString descriptions;
    for (const wxDocTemplate* offer : offered)
        descriptions.push_back(FilterText(*offer));
    wxSingleChoiceDialog dialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr,
                                ToWx(LoadResourceString(kStrSelectTemplate)), ToWx(LoadResourceString(kStrTemplates)),
                                descriptions);
    dialog.SetId(kNewTypeDialogId);  // its OK and Cancel by the catalogue's "dialog 30721 1" and "2"
    FitChoiceListToEntries(dialog);
    // The arrow keys choose from the start: on a bare display nothing else gives the list the focus
    // (Return alone would always take the first type).
    for (wxWindow* child : dialog.GetChildren())
        if (auto* list = dynamic_cast<wxListBox*>(child))
            dialog.CallAfter([list] { list->SetFocus(); });  // once shown: the toolkit focuses a button then
    if (dialog.ShowModal() != wxID_OK)
        return nullptr;
    const int chosen = dialog.GetSelection();
    return chosen >= 0 && static_cast<size_t>(chosen) < offered.size() ? offered[static_cast<size_t>(chosen)] : nullptr;
}

CDNCDocManager::CDNCDocManager() : wxDocManager(0, false) {
    // The recent-file list keeps four files.
    m_fileHistory = new CRecentFileHistory(4, ToWxId(kRecentFileBaseId));
}

wxString CDNCDocManager::LoadingFileName(const wxString& path) {
    int cut = path.Find('\\', true);
    if (cut == wxNOT_FOUND)
        cut = path.Find('/', true);
    return cut == wxNOT_FOUND ? path : path.Mid(static_cast<size_t>(cut) + 1);
}

wxDocument* CDNCDocManager::CreateDocument(const wxString& given, long flags) {
    // File > Open names no file: it is asked for first, so a file opened there is treated as any
    // other opened by name (its converted copy takes its place).
    if ((flags & (wxDOC_NEW | wxDOC_SILENT)) == 0 && given.empty()) {
        std::vector<wxDocTemplate*> offered;
        for (wxDocTemplate* candidate : GetTemplatesVector())
            if (candidate->IsVisible())
                offered.push_back(candidate);
        wxString chosen;
        if (offered.empty() ||
            SelectDocumentPath(offered.data(), static_cast<int>(offered.size()), chosen, flags) == nullptr ||
            chosen.empty())
            return nullptr;
        return CreateDocument(chosen, flags | wxDOC_SILENT);
    }
    const bool opening = (flags & wxDOC_NEW) == 0 && !given.empty();
    // A file named relative to the current folder is known by its full path from now on: the recent
    // files, the workspace and the questions name the file itself.
    const wxString path = opening ? ToWx(MakeFullPath(ToUtf8(given))) : given;
    if (opening) {
        if (m_StatusSink)
            m_StatusSink(
                ToWx(FormatResourceString(window_string::kStatusLoadingFile, {ToUtf8(LoadingFileName(path))})));
        theGlobal.SetFileConverted(0);
        // Only a document converted by this very open names its converted copy.
        theGlobal.SetConvertedFilePath("");
        // Said here, with the name shown never obeyed: the toolkit's own warning shows it raw.
        if ((flags & wxDOC_SILENT) != 0 && FindTemplateForPath(path) == nullptr) {
            MessageBoxRequest request;
            request.stringId = window_string::kUnknownDocumentKind;
            request.text = FormatResourceString(window_string::kUnknownDocumentKind, {DisplayName(ToUtf8(path))});
            request.type = MB_OK | MB_ICONERROR;
            CurrentUserInterface().ShowMessageBox(request);
            return nullptr;
        }
    }
    wxDocument* document = wxDocManager::CreateDocument(path, flags);
    if (document == nullptr || !opening)
        return document;
    document->Modify(false);
    // Only a converted copy recorded by this very open replaces the document.
    const std::string converted = theGlobal.GetConvertedFilePath();
    if (theGlobal.IsFileConverted() && !converted.empty() && ToWx(converted) != document->GetFilename()) {
        document->DeleteAllViews();
        theGlobal.SetFileConverted(0);
        document = wxDocManager::CreateDocument(ToWx(converted), flags);
        if (document != nullptr)
            ListConvertedCopy(path, ToWx(converted));
        return document;
    }
    if (const wxString copy = ConvertedCopyOf(*document, converted); !copy.empty())
        ListConvertedCopy(path, copy);
    return document;
}

wxString CDNCDocManager::ConvertedCopyOf(wxDocument& document, const std::string& cellCopy) {
    if (!theGlobal.IsFileConverted())
        return {};
    if (auto* job = dynamic_cast<CJobDocument*>(&document))
        return ToWx(job->GetModel().GetSavedAsPath());
    if (auto* shop = dynamic_cast<CShopDocument*>(&document))
        return ToWx(shop->GetModel().GetSavedAsPath());
    return ToWx(cellCopy);
}

void CDNCDocManager::ListConvertedCopy(const wxString& original, const wxString& copy) {
    // Opening the original would only convert it again: the list offers the copy in its place.
    if (original != copy)
        for (size_t i = 0; i < GetHistoryFilesCount(); ++i)
            if (GetHistoryFile(i) == original) {
                RemoveFileFromHistory(i);
                break;
            }
    AddFileToHistory(copy);
}

bool CDNCDocManager::IsDocumentOpen(const wxDocument* document) const {
    const wxDocVector open = GetDocumentsVector();
    return std::find(open.begin(), open.end(), document) != open.end();
}

bool CDNCDocManager::SaveAllModified() {
    std::vector<wxDocument*> dropped;
    // The questions are modal: while one is shown a document may be closed (a request from
    // another program, its own window), so each is looked up again before it is used.
    for (wxDocument* document : GetDocumentsVector()) {
        if (!IsDocumentOpen(document) || !document->IsModified())
            continue;
        const int answer = AskSaveChanges(SaveQuestionName(*document).utf8_string());
        if (answer != IDYES && answer != IDNO)
            return false;
        if (!IsDocumentOpen(document))
            continue;  // closed while it was asked about: nothing is left to save or drop
        if (answer == IDNO)
            dropped.push_back(document);
        else if (!document->Save())
            return false;  // the save has said why; the document and the program stay
    }
    for (wxDocument* document : dropped)
        if (IsDocumentOpen(document) && document->IsModified()) {
            TraceDroppedChanges(*document);
            document->Modify(false);
        }
    return true;
}

void CDNCDocManager::DropUnsavedChanges() {
    for (wxDocument* document : GetDocumentsVector())
        if (document->IsModified()) {
            TraceDroppedChanges(*document);
            document->Modify(false);
        }
}

void CDNCDocManager::TraceDroppedChanges(const wxDocument& document) {
    WriteTraceText("Unsaved changes of %s dropped", SaveQuestionName(document).utf8_string());
}

void CDNCDocManager::CreateCellTemplate() {
    AddDocTemplate(this, 128, kCellDocumentString, "zxp", "Cell view", wxCLASSINFO(CCellDocument),
                   wxCLASSINFO(CCellDocView));
}

void CDNCDocManager::CreateShopTemplate() {
    ShopWindowServices& services = GetShopWindowServices();
    services.createMenuBar = [](uint32_t menuId) { return CreateMenuBarFromResource(menuId); };
    services.createPopupMenu = [](uint32_t menuId) { return CreatePopupMenuFromResource(menuId, 0); };
    AddDocTemplate(this, 126, kShopDocumentString, "zsf", "Shop-floor view", wxCLASSINFO(CShopDocument),
                   wxCLASSINFO(CShopDocView));
}

void CDNCDocManager::CreateJobTemplate() {
    JobWindowServices& services = GetJobWindowServices();
    services.createMenuBar = [](uint32_t menuId) { return CreateMenuBarFromResource(menuId); };
    services.createPopupMenu = [](uint32_t menuId, size_t index) { return CreatePopupMenuFromResource(menuId, index); };
    AddDocTemplate(this, 127, kJobDocumentString, "zjb", "Job view", wxCLASSINFO(CJobDocument),
                   wxCLASSINFO(CJobDocView));
}
