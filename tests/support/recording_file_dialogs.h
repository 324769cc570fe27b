#pragma once
// A file-dialog factory for tests: every dialog it makes answers with `chosen` (the user cancels
// when it is empty, unless `answer` says otherwise) and records how it was set up in `seen`, and
// every dialog shown in `asked`.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"
#include "foundation/user_interface.h"

class RecordingFileDialogs : public IFileDialogFactory {
public:
    struct Seen {
        FileDialogOptions options;
        std::string folder, title;
        std::vector<std::string> filter, exclude;
        bool allFiles = false;
    };

    std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) override {
        seen = Seen{};
        seen.options = options;
        return std::make_unique<Dialog>(*this);
    }

    std::vector<std::string> chosen;
    std::optional<int> answer;  // what DoModal returns; unset: IDOK when something is chosen
    Seen seen;                  // the last dialog's set-up
    std::vector<Seen> asked;    // the set-up of every dialog shown, in order
    int shown = 0;              // dialogs shown so far

private:
    class Dialog : public IFileDialog {
    public:
        explicit Dialog(RecordingFileDialogs& owner) : m_Owner(owner) {}
        void SetInitialDir(const std::string& folder) override { m_Owner.seen.folder = folder; }
        void SetFilterExtensions(const std::vector<std::string>& extensions, bool allFiles) override {
            m_Owner.seen.filter = extensions;
            m_Owner.seen.allFiles = allFiles;
        }
        void SetExcludeExtensions(const std::vector<std::string>& extensions) override {
            m_Owner.seen.exclude = extensions;
        }
        void SetTitle(const std::string& title) override { m_Owner.seen.title = title; }
        int DoModal() override {
            ++m_Owner.shown;
            m_Owner.asked.push_back(m_Owner.seen);
            return m_Owner.answer.value_or(m_Owner.chosen.empty() ? IDCANCEL : IDOK);
        }
        std::string GetPathName() const override { return m_Owner.chosen.empty() ? "" : m_Owner.chosen.front(); }
        std::vector<std::string> GetPathNames() const override { return m_Owner.chosen; }

    private:
        RecordingFileDialogs& m_Owner;
    };
};
