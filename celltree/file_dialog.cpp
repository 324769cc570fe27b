#include "celltree/file_dialog.h"

#include <atomic>

#include "foundation/user_interface.h"

namespace {

class CancelledDialog final : public IFileDialog {
 public:
    void SetInitialDir(const std::string&) override {}
    void SetFilterExtensions(const std::vector<std::string>&, bool) override {}
    void SetExcludeExtensions(const std::vector<std::string>&) override {}
    void SetTitle(const std::string&) override {}
    int DoModal() override { return IDCANCEL; }
    std::string GetPathName() const override { return {}; }
    std::vector<std::string> GetPathNames() const override { return {}; }
};

std::atomic<IFileDialogFactory*> g_Factory{nullptr};

}  // namespace

std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) {
    FileDialogOptions effective = options;
    if (!effective.open)
        effective.flags &= ~OFN_ALLOWMULTISELECT;
    IFileDialogFactory* factory = g_Factory.load();
    std::unique_ptr<IFileDialog> dialog = factory ? factory->CreateFileDialog(effective) : nullptr;
    if (!dialog)
        dialog = std::make_unique<CancelledDialog>();
    return dialog;
}

ScopedFileDialogFactory::ScopedFileDialogFactory(IFileDialogFactory& factory)
    : m_Previous(g_Factory.exchange(&factory)) {}

ScopedFileDialogFactory::~ScopedFileDialogFactory() { g_Factory.store(m_Previous); }
