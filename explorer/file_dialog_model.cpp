#include "explorer/file_dialog_model.h"

#include <filesystem>
#include <system_error>

#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"

namespace {
constexpr uint32_t kStrAllFiles = 450;
constexpr uint32_t kStrTypeOfFiles = 451;
constexpr uint32_t kStrOverwriteQuestion = 268;

std::string DottedExtension(const std::string& extension) {
    return extension.empty() || extension[0] == '.' ? extension : "." + extension;
}

// Anything at the name counts, a dangling link too: writing there would follow it.
bool SomethingAt(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}
}  // namespace

CFileDialogModel::CFileDialogModel(const FileDialogOptions& options)
    : m_Open(options.open),
      m_Flags(options.open ? options.flags : options.flags & ~OFN_ALLOWMULTISELECT),
      m_DefaultExtension(options.defaultExtension) {
    if (options.fileName.size() <= kMaxFileName)
        m_FileName = options.fileName;
    // A filter handed to the constructor is replaced, as every dialog starts with all files.
    AddFilter(LoadResourceString(kStrAllFiles), "*.*");
}

void CFileDialogModel::AddFilter(const std::string& description, const std::string& mask) {
    // Stored as description, zero, mask, zero within the block, whose last byte ends the list.
    const std::size_t bytes = description.size() + 1 + mask.size() + 1;
    if (m_FilterLength + bytes > kFilterBytes - 1)
        return;
    m_Filters.push_back({description, mask});
    m_FilterLength += bytes;
}

void CFileDialogModel::SetFilterExtensions(const std::vector<std::string>& extensions, bool allFiles) {
    ResetFilters();
    std::string combined;
    for (const std::string& extension : extensions) {
        if (extension.empty())
            continue;
        const std::string mask = "*" + (extension[0] == '.' ? extension : "." + extension);
        combined += combined.empty() ? mask : ";" + mask;
        AddFilter(FormatResourceString(kStrTypeOfFiles, {mask}), mask);
    }
    if (!extensions.empty())
        m_DefaultExtension = extensions.front();
    if (extensions.size() >= 2 && !combined.empty())
        AddFilter(FormatResourceString(kStrTypeOfFiles, {combined}), combined);
    if (allFiles)
        AddFilter(LoadResourceString(kStrAllFiles), "*.*");
}

void CFileDialogModel::SetNamedFilter(const std::string& description, const std::string& extension) {
    ResetFilters();
    const std::string mask = "*" + DottedExtension(extension);
    AddFilter(description + " (" + mask + ")", mask);
    m_DefaultExtension = extension;
}

SaveTarget CFileDialogModel::ResolveSaveTarget(const std::string& chosen) const {
    std::string path = chosen;
    const std::size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    if (!m_Open && !m_DefaultExtension.empty() && nameStart < path.size() &&
        path.find('.', nameStart) == std::string::npos)
        path += DottedExtension(m_DefaultExtension);
    return {path, AsksBeforeOverwrite() && SomethingAt(path)};
}

std::string CFileDialogModel::ReplaceQuestion(const std::string& path) {
    return DisplayName(GetPathFileName(path)) + "\n" + LoadResourceString(kStrOverwriteQuestion);
}

void CFileDialogModel::ProposeAgain(const std::string& path) {
    GetFolderFromPath(path, m_InitialDir, false);
    m_FileName = GetPathFileName(path);
}

namespace {
// The toolkit's filter patterns tell case apart; a program named O1000.NC is one of the "*.nc"
// files all the same, as the names of programs and documents from other systems come in either.
std::string FilterPatternOfAnyCase(const std::string& mask) {
    std::string pattern;
    for (const char c : mask) {
        const char lower = ToLowerAscii(c);
        const char upper = ToUpperAscii(c);
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}
}  // namespace

std::string CFileDialogModel::GetWildcard() const {
    std::string wildcard;
    for (const FileFilterPair& pair : m_Filters) {
        if (!wildcard.empty())
            wildcard += '|';
        // "*.*" would leave out files without a dot here.
        wildcard +=
            pair.description + '|' + (pair.mask == "*.*" ? std::string("*") : FilterPatternOfAnyCase(pair.mask));
    }
    return wildcard;
}
