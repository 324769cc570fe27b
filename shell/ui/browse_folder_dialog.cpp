/*
 * Asks the user for a directory with the wx folder dialog, which starts at the folder given to
 * SetInitialFolder, as CutInitialFolder returned it.
 */
#include "shell/ui/browse_folder_dialog.h"

#include <wx/dirdlg.h>

#include "shell/browse_folder.h"
#include "shell/ui/ui_text.h"

void CBrowseFolder::SetInitialFolder(const std::string& folder) { m_InitialFolder = CutInitialFolder(folder); }

bool CBrowseFolder::Browse(std::string* folder) {
    if (folder == nullptr)
        return false;
    folder->clear();
    wxDirDialog dialog(nullptr, wxDirSelectorPromptStr, ToWx(m_InitialFolder), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    *folder = ToUtf8(dialog.GetPath());
    return !folder->empty();
}
