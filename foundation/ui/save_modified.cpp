/*
 * Runs the close question and Save As of a wx document through the program's own dialogs. On Yes
 * the document's own Save decides by its result whether closing may go on. Save As collects a path
 * first, and gives the document its new title and name only after the file was written.
 */
#include "foundation/ui/save_modified.h"

#include <wx/docview.h>

#include <memory>
#include <string>

#include "celltree/file_dialog.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/save_question.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

wxString SaveQuestionName(const wxDocument& document) {
    const wxString path = document.GetFilename();
    return path.empty() ? document.GetUserReadableName() : path;
}

bool AskToSaveModified(wxDocument& document) {
    if (!document.IsModified())
        return true;
    switch (AskSaveChanges(SaveQuestionName(document).utf8_string())) {
    case IDYES: return document.Save();
    // Clearing the modified flag lets a later check pass without asking again.
    case IDNO: document.Modify(false); return true;
    default: return false;
    }
}

bool SaveDocumentAs(wxDocument& document) {
    wxDocTemplate* docTemplate = document.GetDocumentTemplate();
    if (docTemplate == nullptr)
        return false;
    const std::string current = document.GetFilename().utf8_string();
    FileDialogOptions options;
    options.open = false;
    options.defaultExtension = docTemplate->GetDefaultExtension().utf8_string();
    options.fileName = GetPathFileName(current);
    options.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(window_string::kSaveAsTitle));
    dialog->SetNamedFilter(docTemplate->GetDescription().utf8_string(), options.defaultExtension);
    std::string folder = docTemplate->GetDirectory().utf8_string();
    // The template's folder wins, then the current file's, then the manager's last one; when all
    // are empty no initial folder is set.
    if (folder.empty())
        GetFolderFromPath(current, folder, false);
    if (folder.empty() && document.GetDocumentManager() != nullptr)
        folder = document.GetDocumentManager()->GetLastDirectory().utf8_string();
    if (!folder.empty())
        dialog->SetInitialDir(folder);
    if (dialog->DoModal() != IDOK)
        return false;
    const wxString path = wxString::FromUTF8(dialog->GetPathName());
    // A failed write leaves before the title and the history are touched.
    if (path.empty() || !document.OnSaveDocument(path))
        return false;
    // The title comes first: the true below notifies the views, whose frames then read the
    // document's readable name.
    document.SetTitle(wxFileNameFromPath(path));
    document.SetFilename(path, true);
    if (document.GetDocumentManager() != nullptr && docTemplate->FileMatchesTemplate(path))
        document.GetDocumentManager()->AddFileToHistory(path);
    return true;
}
