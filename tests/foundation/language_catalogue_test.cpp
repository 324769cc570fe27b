// The language library's catalogue: its entries as read from the sample catalogue, the menus and
// dialogs it translates while it is the current resource module, and where the program finds it.

#include "foundation/language_catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/message_box_text.h"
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

// The file as editors write it: a byte-order mark, CRLF line ends, numbers with leading zeros.
// Texts that would break a window (empty, not UTF-8, a NUL, a menu item without a label) and keys of the
// wrong shape are refused, each noted with its line; the program's own text stays for them.
TEST(LanguageCatalogue, ReadsTheFileAsEditorsWriteItAndRefusesTextsAWindowCannotShow) {
    using namespace std::string_literals;
    const std::string file =
        "\xEF\xBB\xBF"
        "20074\tFichier %1 introuvable.\r\n"  // 1
        "menu 128 057600\t&Nouveau\r\n"       // 2
        "menu 128 #01.2\tSous-menu\r\n"       // 3
        "dialog 0210 01\tChercher\r\n"        // 4
        "menu 128 57601\t\r\n"                // 5 empty
        "20075\t\xC3\x28 mal\r\n"             // 6 not UTF-8
        "menu 128 #1.\tCoup\xC3\xA9\r\n"      // 7 no such pop-up path
        "menu 128 57602\t\\tCtrl+W\r\n"       // 8 keys without a label
        "menu 125 #2\tFen\xC3\xAAtre\r\n"     // 9
        "20076\tCoup\0\xC3\xA9\r\n"s;         // 10 a NUL (a window shows the text cut there)
    const auto catalogue = CLanguageCatalogue::Parse(file);
    struct Case {
        std::optional<std::string> found;
        std::optional<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {catalogue->FindString(20074), "Fichier %1 introuvable.", "the mark is no part of the first key; no CR kept"},
        {catalogue->FindMenuText(128, "57600"), "&Nouveau", "a command id with a leading zero"},
        {catalogue->FindMenuText(128, "#1.2"), "Sous-menu", "a pop-up path with a leading zero"},
        {catalogue->FindDialogText(210, 1), "Chercher", "dialog and control ids with leading zeros"},
        {catalogue->FindMenuText(125, "#2"), "Fen\xC3\xAAtre", "the last line without its CR"},
        {catalogue->FindMenuText(128, "57601"), std::nullopt, "an empty text"},
        {catalogue->FindString(20075), std::nullopt, "a text that is not UTF-8"},
        {catalogue->FindString(20076), std::nullopt, "a text holding a NUL"},
        {catalogue->FindMenuText(128, "#1."), std::nullopt, "a pop-up path ending in a dot"},
        {catalogue->FindMenuText(128, "#1"), std::nullopt, "... is not the pop-up before the dot"},
        {catalogue->FindMenuText(128, "57602"), std::nullopt, "a menu item with keys but no label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.found, c.expected);
    }
    EXPECT_EQ(catalogue->GetEntryCount(), 5u);
    const std::vector<std::string> refused = catalogue->GetRefusedLines();
    ASSERT_EQ(refused.size(), 5u);
    EXPECT_EQ(refused[0], "line 5: the text is empty");
    EXPECT_EQ(refused[1], "line 6: the text is not valid UTF-8");
    EXPECT_EQ(refused[2], "line 7: the key is no menu item");
    EXPECT_EQ(refused[3], "line 8: the menu text has no label");
    EXPECT_EQ(refused[4], "line 10: the text is not valid UTF-8");
}

// A text is cut as a box cuts its text, a menu item or dialog title as a caption, each ended with
// "…" where cut: a longer one would block the window for seconds and show no more of it.
TEST(LanguageCatalogue, TextsAreCutToWhatAWindowCanShow) {
    const std::string e = "\xC3\xA9";  // one character of two bytes
    const std::string mark = "\xE2\x80\xA6";
    std::string many;
    for (size_t i = 0; i < kMaxBoxTextCharacters; ++i)
        many += e;
    std::string lines;
    std::string shownLines;
    for (size_t i = 0; i < kMaxBoxTextLines; ++i) {
        lines += "line\\n";
        shownLines += i + 1 < kMaxBoxTextLines ? "line\n" : "line" + mark;
    }
    const std::string caption(kMaxBoxCaptionCharacters, 'm');
    const std::string file = "20074\t" + many + "\n" + "20075\t" + many + "x\n" + "20076\t" + lines + "\n" +
                             "menu 128 57600\t" + caption + "\n" + "menu 128 57601\t" + caption + "m\n" +
                             "dialog 210\t" + caption + "d\n" + "dialog 210 1\t" + caption + "d\n";
    const auto catalogue = CLanguageCatalogue::Parse(file);
    const struct {
        std::optional<std::string> found;
        std::string expected;
        const char* why;
    } cases[] = {
        {catalogue->FindString(20074), many, "a text as long as a box shows"},
        {catalogue->FindString(20075), many + mark, "a character more"},
        {catalogue->FindString(20076), shownLines, "a line more"},
        {catalogue->FindMenuText(128, "57600"), caption, "a menu item as long as a caption"},
        {catalogue->FindMenuText(128, "57601"), caption + mark, "a menu item a character longer"},
        {catalogue->FindDialogText(210, 0), caption + mark, "a dialog's title a character longer"},
        {catalogue->FindDialogText(210, 1), caption + "d", "a dialog's control holds a box's text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.found, c.expected);
    }
    EXPECT_TRUE(catalogue->GetRefusedLines().empty());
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
    // A FIFO is refused at once, never waited on for a writer.
    std::filesystem::remove(folder.Join("ZLangRes.txt"));
    ASSERT_EQ(::mkfifo(folder.Join("ZLangRes.txt").c_str(), 0600), 0);
    EXPECT_EQ(CLanguageCatalogue::Load(folder.Join("ZLangRes.txt")), nullptr);
    // A file sized as fitting whose read then fails (as one grown past the bound while it is read
    // does): the part read is no catalogue. This process's memory file reads nothing at offset 0.
    EXPECT_EQ(CLanguageCatalogue::Load("/proc/" + std::to_string(::getpid()) + "/mem"), nullptr);
    std::filesystem::remove(folder.Join("ZLangRes.txt"));
    std::filesystem::copy_file(SampleCataloguePath(), folder.Join("ZLangRes.txt"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_NE(CLanguageCatalogue::Load(CLanguageCatalogue::ProgramCataloguePath()), nullptr);
    theGlobal.Reset();
}

}  // namespace
