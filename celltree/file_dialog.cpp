#include "celltree/file_dialog.h"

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

// No factory installed: makes no dialog, so CreateFileDialog gives the cancelled one.
class NoDialogs final : public IFileDialogFactory {
public:
    std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions&) override { return nullptr; }
};

}  // namespace

template <>
IFileDialogFactory& NullServiceOf<IFileDialogFactory>() {
    static NoDialogs none;
    return none;
}

std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) {
    FileDialogOptions effective = options;
    // A save dialog yields one target, so the bit is cleared in the copy: flags 0x202 become 0x2,
    // keeping the overwrite prompt.
    if (!effective.open)
        effective.flags &= ~OFN_ALLOWMULTISELECT;
    std::unique_ptr<IFileDialog> dialog = InstalledService<IFileDialogFactory>::Get().CreateFileDialog(effective);
    if (!dialog)
        dialog = std::make_unique<CancelledDialog>();
    return dialog;
}
