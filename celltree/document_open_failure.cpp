#include "celltree/document_open_failure.h"

#include "foundation/text_utils.h"
#include "platform/archive.h"

std::string DocumentOpenFailureText(const std::string& path, const std::string& kindText, const std::exception& e) {
    const auto* archive = dynamic_cast<const platform::ArchiveException*>(&e);
    if (archive != nullptr && archive->GetCause() == platform::ArchiveException::Cause::kFileError)
        return "cannot read " + DisplayName(path) + ": " + e.what();
    return DisplayName(path) + " is not " + kindText + " or is damaged: " + e.what();
}
