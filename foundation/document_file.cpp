/*
 * Serialises the document into memory first and only then replaces the file, so an exception from
 * store leaves the old file as it was; a read-only path or a std::exception ends in a message box
 * and false.
 */
#include "foundation/document_file.h"

#include <exception>

#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/archive.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kMsgReadOnly = 921;

}  // namespace

bool SaveDocumentFile(const std::string& path, const std::function<void(platform::Archive&)>& store) {
    // Tested first, so store does not run at all for a read-only file.
    if (IsReadOnlyFile(path)) {
        theGlobal.MessageBoxByText(FormatResourceString(kMsgReadOnly, {DisplayName(path)}), MB_OK);
        return false;
    }
    try {
        auto ar = platform::Archive::ForStoring();
        store(ar);
        platform::WriteFileAtomically(path, ar.GetBuffer(), ar.HoldsSecret());
    } catch (const std::exception& e) {
        theGlobal.MessageBoxByText(FormatResourceString(window_string::kUnableToSave, {DisplayName(path), e.what()}),
                                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
