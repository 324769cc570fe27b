// The language library's catalogue: its entries as read from the sample catalogue, the menus and
// dialogs it translates while it is the current resource module, and where the program finds it.

#include "foundation/language_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

std::string SampleCataloguePath() { return std::string(VEXA_TEST_FIXTURES) + "/language/ZLangRes.txt"; }

// Makes a module current for the calling thread while it lives.
class CurrentModule {
public:
    explicit CurrentModule(const ResourceModule* module) : m_Saved(GetThreadResourceModule()) {
        SetThreadResourceModule(module);
    }
    ~CurrentModule() { SetThreadResourceModule(m_Saved); }

private:
    const ResourceModule* m_Saved;
};

TEST(LanguageCatalogue, TheSampleGivesItsTextsMenusAndDialogsUnderTheProgramsIds) {
    const auto catalogue = CLanguageCatalogue::Load(SampleCataloguePath());
    ASSERT_NE(catalogue, nullptr) << SampleCataloguePath();
    // Lines that are not entries (no tab, a key of the wrong shape, a control 0) are skipped.
    EXPECT_EQ(catalogue->GetEntryCount(), 12u);
    struct Case {
        std::optional<std::string> found;
        std::optional<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {catalogue->FindString(125), "Zorvanta DNC Magnus (essai)", "a text"},
        {catalogue->FindString(20075), "Deux lignes :\nla seconde\tavec une tabulation et \\ une barre.",
         "escaped line end, tab and backslash"},
        {catalogue->FindString(126), std::nullopt, "a text it lacks"},
        {catalogue->FindMenuText(128, "57600"), "&Nouveau document...\tCtrl+N", "a menu item by command id"},
        {catalogue->FindMenuText(125, "57600"), "&Nouveau...\tCtrl+N", "the same command in another menu"},
        {catalogue->FindMenuText(125, "#1.7"), "Barres d'outils", "a pop-up inside a pop-up"},
        {catalogue->FindMenuText(126, "57600"), std::nullopt, "a menu it lacks"},
        {catalogue->FindDialogText(210, 0), "Rechercher", "a dialog's title"},
        {catalogue->FindDialogText(210, 1), "Chercher", "its OK button"},
        {catalogue->FindDialogText(211, 1), std::nullopt, "a dialog it lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.found, c.expected);
    }
}

TEST(LanguageCatalogue, WhileCurrentItGivesTextsAndMenusButNeverTheProgramsOwnTable) {
    const auto catalogue = CLanguageCatalogue::Load(SampleCataloguePath());
    ASSERT_NE(catalogue, nullptr);
    const std::string own = LoadResourceString(20074);
    ASSERT_FALSE(own.empty());
    std::vector<MenuItemDef> menu = FindMenuResource(125)->items;
    {
        CurrentModule current(catalogue.get());
        EXPECT_EQ(LoadResourceString(20074), "Fichier %1 introuvable.");
        EXPECT_EQ(FormatResourceString(20074, {"a.nc"}), "Fichier a.nc introuvable.");
        // A text it lacks is the program's.
        EXPECT_EQ(LoadResourceString(57344), ProgramResourceModule().FindString(57344).value_or(""));
        // Texts the program always takes from its own table.
        EXPECT_EQ(CResourceStringCache::GetInstance().GetString(20074), own);
        {
            CLanguageResourceScope programModule;
            EXPECT_EQ(LoadResourceString(20074), own);
        }
        ApplyLanguageMenuTexts(125, menu);
        EXPECT_EQ(FindLanguageDialogText(210, 2), "Fermer");
    }
    EXPECT_EQ(LoadResourceString(20074), own);
    EXPECT_EQ(FindLanguageDialogText(210, 2), std::nullopt);
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, "&Fichier");
    EXPECT_EQ(menu[0].children[0].text, "&Nouveau...\tCtrl+N");
    EXPECT_EQ(menu[0].children[1].text, "&Open...\tCtrl+O") << "an item it lacks keeps the menu's text";
    EXPECT_EQ(menu[1].text, "&Options");
    EXPECT_EQ(menu[1].children[7].text, "Barres d'outils");
}

TEST(LanguageCatalogue, TheSettingNamesTheCatalogueBesideTheProgram) {
    test_support::ScopedTempDir folder;
    theGlobal.Reset();
    theGlobal.InitPaths(folder.Join("Vexa"));
    EXPECT_EQ(CLanguageCatalogue::ProgramCataloguePath(), folder.Join("ZLangRes.txt"));
    // Missing, a folder, too large: no catalogue, the program's texts stay.
    EXPECT_EQ(CLanguageCatalogue::Load(folder.Join("ZLangRes.txt")), nullptr);
    std::filesystem::create_directory(folder.Join("ZLangRes.txt"));
    EXPECT_EQ(CLanguageCatalogue::Load(folder.Join("ZLangRes.txt")), nullptr);
    std::filesystem::remove(folder.Join("ZLangRes.txt"));
    {
        std::ofstream big(folder.Join("ZLangRes.txt"));
        big << std::string(CLanguageCatalogue::kMaxFileSize + 1, '#');
    }
    EXPECT_EQ(CLanguageCatalogue::Load(folder.Join("ZLangRes.txt")), nullptr);
    std::filesystem::copy_file(SampleCataloguePath(), folder.Join("ZLangRes.txt"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_NE(CLanguageCatalogue::Load(CLanguageCatalogue::ProgramCataloguePath()), nullptr);
    theGlobal.Reset();
}

}  // namespace
