#include "explorer/file_dialog_model.h"

#include "foundation/resource_strings.h"

namespace {
constexpr uint32_t kStrAllFiles = 450;
constexpr uint32_t kStrTypeOfFiles = 451;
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

std::string CFileDialogModel::GetWildcard() const {
    std::string wildcard;
    for (const FileFilterPair& pair : m_Filters) {
        if (!wildcard.empty())
            wildcard += '|';
        // "*.*" would leave out files without a dot here.
        wildcard += pair.description + '|' + (pair.mask == "*.*" ? std::string("*") : pair.mask);
    }
    return wildcard;
}
