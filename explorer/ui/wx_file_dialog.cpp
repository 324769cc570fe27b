#include "explorer/ui/wx_file_dialog.h"

#include <wx/app.h>
#include <wx/filedlg.h>

#include "explorer/ui/wx_text.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

CFSNCFileDialog::CFSNCFileDialog(const FileDialogOptions& options, wxWindow* parent)
    : m_Model(options), m_Parent(parent) {}

int CFSNCFileDialog::DoModal() {
    m_Paths.clear();
    for (;;) {
        const int result = ShowOnce();
        if (result != kAskAgain)
            return result;
    }
}

int CFSNCFileDialog::ShowOnce() {
    long style = m_Model.IsOpen() ? wxFD_OPEN : wxFD_SAVE;
    if (m_Model.IsOpen() && m_Model.AllowsMultipleSelection())
        style |= wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST;
    // No overwrite prompt of the toolkit's: it asks about the name as typed, before the default
    // extension is added; the question below is about the file the save really writes.
    // A dialog its caller leaves untitled is named by what it does, as the system's own are.
    const std::string title =
        !m_Model.GetTitle().empty()
            ? m_Model.GetTitle()
            : LoadResourceString(m_Model.IsOpen() ? window_string::kOpenTitle : window_string::kSaveAsTitle);
    const wxString caption = ToWx(title);
    wxFileDialog dialog(m_Parent, caption, ToWx(m_Model.GetInitialDir()), ToWx(m_Model.GetFileName()),
                        ToWx(m_Model.GetWildcard()), style);
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    if (!m_Model.IsOpen()) {
        // A chooser answered without running (a modal hook) has only its folder and name.
        wxString chosen = dialog.GetPath();
        if (chosen.empty() && !dialog.GetFilename().empty())
            chosen = dialog.GetDirectory() + "/" + dialog.GetFilename();
        if (chosen.empty())
            return IDCANCEL;
        const SaveTarget target = m_Model.ResolveSaveTarget(ToUtf8(chosen));
        if (target.askToReplace && theGlobal.MessageBoxByText(CFileDialogModel::ReplaceQuestion(target.path),
                                                              MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) {
            m_Model.ProposeAgain(target.path);
            return kAskAgain;
        }
        m_Paths.push_back(target.path);
        return IDOK;
    }
    wxArrayString paths;
    if (style & wxFD_MULTIPLE)
        dialog.GetPaths(paths);
    else
        paths.push_back(dialog.GetPath());
    for (const wxString& path : paths)
        if (!path.empty())
            m_Paths.push_back(ToUtf8(path));
    return m_Paths.empty() ? IDCANCEL : IDOK;
}

std::unique_ptr<IFileDialog> CWxFileDialogFactory::CreateFileDialog(const FileDialogOptions& options) {
    return std::make_unique<CFSNCFileDialog>(options, wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
}
