#include "explorer/ui/wx_file_dialog.h"

#include <wx/app.h>
#include <wx/filedlg.h>

#include "explorer/ui/wx_text.h"
#include "foundation/user_interface.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

CFSNCFileDialog::CFSNCFileDialog(const FileDialogOptions& options, wxWindow* parent)
    : m_Model(options), m_Parent(parent) {}

int CFSNCFileDialog::DoModal() {
    long style = m_Model.IsOpen() ? wxFD_OPEN : wxFD_SAVE;
    if (m_Model.IsOpen() && m_Model.AllowsMultipleSelection())
        style |= wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST;
    if (m_Model.AsksBeforeOverwrite())
        style |= wxFD_OVERWRITE_PROMPT;
    const wxString caption = m_Model.GetTitle().empty() ? wxString(wxFileSelectorPromptStr) : ToWx(m_Model.GetTitle());
    wxFileDialog dialog(m_Parent, caption, ToWx(m_Model.GetInitialDir()), ToWx(m_Model.GetFileName()),
                        ToWx(m_Model.GetWildcard()), style);
    m_Paths.clear();
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    wxArrayString paths;
    if (style & wxFD_MULTIPLE)
        dialog.GetPaths(paths);
    else
        paths.push_back(dialog.GetPath());
    for (const wxString& path : paths) {
        if (path.empty())
            continue;
        std::string chosen = ToUtf8(path);
        // A saved name without extension gets the default one, as the user expects.
        if (!m_Model.IsOpen() && !m_Model.GetDefaultExtension().empty() &&
            chosen.find('.', chosen.find_last_of('/') + 1) == std::string::npos) {
            const std::string& ext = m_Model.GetDefaultExtension();
            chosen += ext[0] == '.' ? ext : "." + ext;
        }
        m_Paths.push_back(std::move(chosen));
    }
    return m_Paths.empty() ? IDCANCEL : IDOK;
}

std::unique_ptr<IFileDialog> CWxFileDialogFactory::CreateFileDialog(const FileDialogOptions& options) {
    return std::make_unique<CFSNCFileDialog>(options, wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
}
