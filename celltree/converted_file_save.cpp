/*
 * Leads the user through saving a converted document and reports how it ended, while the writing
 * itself is left to the caller's save function. The early exits return an empty path and never
 * call save. A confirmed dialog leads to one call at most, and its path is returned whether or not
 * that call succeeded.
 */
#include "celltree/converted_file_save.h"

#include <memory>

#include "celltree/file_dialog.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"

namespace {
constexpr uint32_t kMsgConverted = 400;
constexpr uint32_t kMsgNoPermission = 20126;
}  // namespace

ConvertedSaveResult SaveConvertedDocument(const std::string& openedPath, const std::string& extension,
                                          bool saveAsAllowed,
                                          const std::function<bool(const std::string& path)>& save) {
    std::string fileName;
    GetFileNameFromPath(openedPath, fileName);
    theGlobal.MessageBoxByText(FormatResourceString(kMsgConverted, {DisplayName(fileName)}), MB_OK);
    if (!saveAsAllowed) {
        theGlobal.MessageBoxById(kMsgNoPermission, MB_OK);
        return {ConvertedSave::kNotAllowed, {}};
    }
    FileDialogOptions options;
    options.open = false;
    options.fileName = fileName;
    options.defaultExtension = extension;
    // CreateFileDialog removes the multiple-selection flag again because open is false, so one
    // path comes back.
    options.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    std::string folder;
    GetFolderFromPath(openedPath, folder, false);
    dialog->SetInitialDir(folder);
    if (dialog->DoModal() != IDOK)
        return {ConvertedSave::kCancelled, {}};
    std::string chosen = dialog->GetPathName();
    // The empty test comes first, so save is never called without a path.
    const bool saved = !chosen.empty() && save(chosen);
    return {saved ? ConvertedSave::kSaved : ConvertedSave::kSaveFailed, std::move(chosen)};
}
