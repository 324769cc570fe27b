#pragma once
// A file dialog factory for the window tests: every dialog answers with the given paths (Cancel
// when there are none) and the factory keeps what it was asked.

#include <memory>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"
#include "foundation/user_interface.h"

class ScriptedFileDialogs : public IFileDialogFactory {
public:
    class Dialog : public IFileDialog {
    public:
        explicit Dialog(ScriptedFileDialogs& owner) : m_Owner(owner) {}
        void SetInitialDir(const std::string&) override {}
        void SetFilterExtensions(const std::vector<std::string>&, bool) override {}
        void SetExcludeExtensions(const std::vector<std::string>&) override {}
        void SetTitle(const std::string& title) override { m_Owner.titles.push_back(title); }
        int DoModal() override { return m_Owner.paths.empty() ? IDCANCEL : IDOK; }
        std::string GetPathName() const override { return m_Owner.paths.front(); }
        std::vector<std::string> GetPathNames() const override { return m_Owner.paths; }

    private:
        ScriptedFileDialogs& m_Owner;
    };
    std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) override {
        flags.push_back(options.flags);
        return std::make_unique<Dialog>(*this);
    }
    std::vector<std::string> paths;
    std::vector<std::string> titles;
    std::vector<uint32_t> flags;
};
