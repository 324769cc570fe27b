#pragma once
// The language library as a text catalogue beside the program, named by the settings' language
// library name with ".txt" in place of ".dll" ("ZLangRes.txt"). UTF-8 (a byte-order mark at the
// start is skipped), one entry a line (LF or CRLF): a key, a tab, the text ("\t", "\n" and "\\"
// written escaped); lines starting with '#' are comments. Numbers in keys may carry leading zeros
// ("menu 128 057600" is item 57600). A line that is no entry, or whose text is empty or not valid
// UTF-8, is refused and traced with its line number: the program's own text stays.
//
//   20074<TAB>Fichier %1 introuvable.          string 20074
//   menu 128 57600<TAB>&Nouveau...\tCtrl+N      item 57600 of menu 128
//   menu 128 #1<TAB>&Edition                    pop-up 1 of menu 128 ("#1.0": pop-up 0 inside it)
//   dialog 210<TAB>Rechercher                   the title of dialog 210
//   dialog 210 1<TAB>Suivant                    control 1 of dialog 210 (1 is OK, 2 Cancel)
//
// Made the current resource module at start-up, it gives the texts, menus and dialogs of those
// ids; whatever it lacks stays the program's own. Texts that the program always takes from its
// own table (CResourceStringCache, CLanguageResourceScope) never read it. Once current it is kept
// until the process ends: a worker thread may still be reading a text from it after the program
// has put its own module back.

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

    // Null when the file is missing, not a regular file, unreadable or too large.
    static std::unique_ptr<CLanguageCatalogue> Load(const std::string& path);
    static std::unique_ptr<CLanguageCatalogue> Parse(std::string_view text);
    // Makes catalogue the process's current resource module and keeps it until the process ends
    // (SetProcessResourceModule(nullptr) puts the program's module back). Returns it.
    static const CLanguageCatalogue* MakeCurrentForProcess(std::unique_ptr<CLanguageCatalogue> catalogue);
    // The catalogue the settings name, beside the program; empty when none is named.
    static std::string ProgramCataloguePath();

    std::optional<std::string> FindString(uint32_t id) const override;
    std::optional<std::string> FindMenuText(uint32_t menuId, const std::string& itemKey) const override;
    std::optional<std::string> FindDialogText(uint32_t dialogId, uint32_t controlId) const override;
    // Entries read (refused lines are not counted).
    size_t GetEntryCount() const { return m_Strings.size() + m_Menus.size() + m_Dialogs.size(); }
    // Lines refused, each as "line N: why" (also written to the trace log).
    const std::vector<std::string>& GetRefusedLines() const { return m_Refused; }

private:
    void AddLine(std::string_view line, size_t lineNumber);
    void Refuse(size_t lineNumber, const char* why);

    std::map<uint32_t, std::string> m_Strings;
    std::map<std::pair<uint32_t, std::string>, std::string> m_Menus;
    std::map<std::pair<uint32_t, uint32_t>, std::string> m_Dialogs;
    std::vector<std::string> m_Refused;
};

// The current resource module's texts over a copy of a menu resource's items (the menu's own
// text where it has none).
void ApplyLanguageMenuTexts(uint32_t menuId, std::vector<MenuItemDef>& items);
// The current resource module's text of a dialog's title (controlId 0) or control.
std::optional<std::string> FindLanguageDialogText(uint32_t dialogId, uint32_t controlId);
