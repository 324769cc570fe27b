#pragma once
// The language library as a text catalogue beside the program, named by the settings' language
// library name with ".txt" in place of ".dll" ("ZLangRes.txt"). UTF-8, one entry a line: a key,
// a tab, the text ("\t", "\n" and "\\" written escaped); lines starting with '#' are comments.
//
//   20074<TAB>Fichier %1 introuvable.          string 20074
//   menu 128 57600<TAB>&Nouveau...\tCtrl+N      item 57600 of menu 128
//   menu 128 #1<TAB>&Edition                    pop-up 1 of menu 128 ("#1.0": pop-up 0 inside it)
//   dialog 210<TAB>Rechercher                   the title of dialog 210
//   dialog 210 1<TAB>Suivant                    control 1 of dialog 210 (1 is OK, 2 Cancel)
//
// Made the current resource module at start-up, it gives the texts, menus and dialogs of those
// ids; whatever it lacks stays the program's own. Texts that the program always takes from its
// own table (CResourceStringCache, CLanguageResourceScope) never read it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/resource_strings.h"
#include "resources/menu_table.h"

class CLanguageCatalogue final : public ResourceModule {
public:
    // Larger files are refused: a catalogue of every text the program has is far smaller.
    static constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

    // Null when the file is missing, unreadable or too large.
    static std::unique_ptr<CLanguageCatalogue> Load(const std::string& path);
    static std::unique_ptr<CLanguageCatalogue> Parse(std::string_view text);
    // The catalogue the settings name, beside the program; empty when none is named.
    static std::string ProgramCataloguePath();

    std::optional<std::string> FindString(uint32_t id) const override;
    std::optional<std::string> FindMenuText(uint32_t menuId, const std::string& itemKey) const override;
    std::optional<std::string> FindDialogText(uint32_t dialogId, uint32_t controlId) const override;
    // Entries read (lines that were not entries are skipped).
    size_t GetEntryCount() const { return m_Strings.size() + m_Menus.size() + m_Dialogs.size(); }

private:
    void AddLine(std::string_view line);

    std::map<uint32_t, std::string> m_Strings;
    std::map<std::pair<uint32_t, std::string>, std::string> m_Menus;
    std::map<std::pair<uint32_t, uint32_t>, std::string> m_Dialogs;
};

// The current resource module's texts over a copy of a menu resource's items (the menu's own
// text where it has none).
void ApplyLanguageMenuTexts(uint32_t menuId, std::vector<MenuItemDef>& items);
// The current resource module's text of a dialog's title (controlId 0) or control.
std::optional<std::string> FindLanguageDialogText(uint32_t dialogId, uint32_t controlId);
