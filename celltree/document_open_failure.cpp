/*
 * Picks one of two message texts from the exception's type and cause.
 */
#include "celltree/document_open_failure.h"

#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/archive.h"
#include "resources/window_strings.h"

std::string DocumentOpenFailureText(const std::string& path, const std::string& kindText, const std::exception& e) {
    // The pointer cast gives null for other exception types, so those and archive errors with
    // another cause get the not-of-kind text.
    const auto* archive = dynamic_cast<const platform::ArchiveException*>(&e);
    if (archive != nullptr && archive->GetCause() == platform::ArchiveException::Cause::kFileError)
        return FormatResourceString(window_string::kDocumentUnreadable, {DisplayName(path), e.what()});
    return FormatResourceString(window_string::kDocumentNotOfKind, {DisplayName(path), kindText, e.what()});
}
