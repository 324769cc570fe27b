#pragma once
// The program's file dialog over the toolkit's file dialog, and the factory the application
// installs so every caller of CreateFileDialog gets it. A save asks before replacing the file it
// will write; No shows the dialog again.

#include <memory>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"
#include "explorer/file_dialog_model.h"

class wxWindow;

class CFSNCFileDialog final : public IFileDialog {
public:
    CFSNCFileDialog(const FileDialogOptions& options, wxWindow* parent);

    void SetInitialDir(const std::string& folder) override { m_Model.SetInitialDir(folder); }
    void SetFilterExtensions(const std::vector<std::string>& extensions, bool allFiles) override {
        m_Model.SetFilterExtensions(extensions, allFiles);
    }
    // The standard dialog offers every file.
    void SetExcludeExtensions(const std::vector<std::string>&) override {}
    void SetNamedFilter(const std::string& description, const std::string& extension) override {
        m_Model.SetNamedFilter(description, extension);
    }
    void SetTitle(const std::string& title) override { m_Model.SetTitle(title); }
    int DoModal() override;
    std::string GetPathName() const override { return m_Paths.empty() ? std::string() : m_Paths.front(); }
    std::vector<std::string> GetPathNames() const override { return m_Paths; }

    const CFileDialogModel& GetModel() const { return m_Model; }

private:
    static constexpr int kAskAgain = -1;
    // One showing: IDOK, IDCANCEL, or kAskAgain after No to the replace question.
    int ShowOnce();

    CFileDialogModel m_Model;
    wxWindow* m_Parent;
    std::vector<std::string> m_Paths;
};

class CWxFileDialogFactory final : public IFileDialogFactory {
public:
    std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) override;
};
