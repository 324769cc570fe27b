#include "foundation/language_catalogue.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "foundation/path_utils.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"

namespace {

// "\t", "\n", "\\" back to their characters; any other backslash stays.
std::string UnescapeCatalogueText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 't' || next == 'n' || next == '\\') {
                out += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<uint32_t> ParseCatalogueNumber(std::string_view word) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || word.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> SplitCatalogueKey(std::string_view key) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start < key.size()) {
        const size_t space = key.find(' ', start);
        const size_t end = space == std::string_view::npos ? key.size() : space;
        if (end > start)
            words.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// "#i.j.k": digits separated by dots.
bool IsPopupPath(std::string_view word) {
    if (word.size() < 2 || word[0] != '#')
        return false;
    bool digit = false;
    for (char c : word.substr(1)) {
        if (c == '.') {
            if (!digit)
                return false;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}

void ApplyMenuTextsAt(const ResourceModule& module, uint32_t menuId, const std::string& path,
                      std::vector<MenuItemDef>& items) {
    size_t position = 0;
    for (MenuItemDef& item : items) {
        const std::string itemPath =
            path.empty() ? "#" + std::to_string(position) : path + "." + std::to_string(position);
        ++position;
        if (item.IsPopup()) {
            if (auto text = module.FindMenuText(menuId, itemPath))
                item.text = *text;
            ApplyMenuTextsAt(module, menuId, itemPath, item.children);
        } else if (item.kind == MenuItemKind::kCommand) {
            if (auto text = module.FindMenuText(menuId, std::to_string(item.commandId)))
                item.text = *text;
        }
    }
}

}  // namespace

std::unique_ptr<CLanguageCatalogue> CLanguageCatalogue::Load(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) > kMaxFileSize)
        return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad() || text.str().size() > kMaxFileSize)
        return nullptr;
    return Parse(text.str());
}

std::unique_ptr<CLanguageCatalogue> CLanguageCatalogue::Parse(std::string_view text) {
    auto catalogue = std::unique_ptr<CLanguageCatalogue>(new CLanguageCatalogue);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        catalogue->AddLine(line);
        start = end + 1;
    }
    return catalogue;
}

void CLanguageCatalogue::AddLine(std::string_view line) {
    if (line.empty() || line[0] == '#')
        return;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return;
    const std::vector<std::string_view> key = SplitCatalogueKey(line.substr(0, tab));
    std::string text = UnescapeCatalogueText(line.substr(tab + 1));
    if (key.size() == 1) {
        if (auto id = ParseCatalogueNumber(key[0]))
            m_Strings[*id] = std::move(text);
        return;
    }
    if (key.size() == 3 && key[0] == "menu") {
        const auto menu = ParseCatalogueNumber(key[1]);
        if (menu && (ParseCatalogueNumber(key[2]) || IsPopupPath(key[2])))
            m_Menus[{*menu, std::string(key[2])}] = std::move(text);
        return;
    }
    if ((key.size() == 2 || key.size() == 3) && key[0] == "dialog") {
        const auto dialog = ParseCatalogueNumber(key[1]);
        const auto control = key.size() == 3 ? ParseCatalogueNumber(key[2]) : std::optional<uint32_t>(0);
        if (dialog && control && (key.size() == 2 || *control != 0))
            m_Dialogs[{*dialog, *control}] = std::move(text);
    }
}

std::string CLanguageCatalogue::ProgramCataloguePath() {
    std::string name;
    std::string folder;
    if (!theGlobal.GetLanguageLibraryName(name) || !theGlobal.GetAppFolder(folder))
        return {};
    if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".dll"))
        name.resize(name.size() - 4);
    // A bare name only: the catalogue lies beside the program.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..")
        return {};
    return JoinPath(folder, name + ".txt");
}

std::optional<std::string> CLanguageCatalogue::FindString(uint32_t id) const {
    const auto it = m_Strings.find(id);
    return it != m_Strings.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

std::optional<std::string> CLanguageCatalogue::FindMenuText(uint32_t menuId, const std::string& itemKey) const {
    const auto it = m_Menus.find({menuId, itemKey});
    return it != m_Menus.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

std::optional<std::string> CLanguageCatalogue::FindDialogText(uint32_t dialogId, uint32_t controlId) const {
    const auto it = m_Dialogs.find({dialogId, controlId});
    return it != m_Dialogs.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

void ApplyLanguageMenuTexts(uint32_t menuId, std::vector<MenuItemDef>& items) {
    ApplyMenuTextsAt(*GetCurrentResourceModule(), menuId, {}, items);
}

std::optional<std::string> FindLanguageDialogText(uint32_t dialogId, uint32_t controlId) {
    return GetCurrentResourceModule()->FindDialogText(dialogId, controlId);
}
