// Texts the cell document's task machinery hands to windows are the language catalogue's where it
// has them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "celltree/cancel_dialog.h"
#include "celltree/cell_doc.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "platform/event.h"
#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

// Checks that, with a language catalogue set as the thread's resource module, the cancel progress
// texts, dialog titles and document refusals come out in its words. Each test parses a small
// id-tab-text catalogue, installs it, gathers the produced strings beside the expected ones and
// compares them in a loop. The strings have to be produced after the install. The helper sets the
// kind before OnInitDialog and reads the title afterwards.
std::string CancelDialogTitle(int kind) {
    platform::Event cancel(platform::EventReset::Manual, false);
    CCancelProcessDialog dialog(cancel);
    dialog.SetKind(kind);
    dialog.OnInitDialog();
    return dialog.GetTitle();
}

}  // namespace

TEST(CelltreeCatalogueTextsTest, TheProcessingDialogsTextsAreTheCataloguesWords) {
    // A hex escape takes every hex digit that follows, so the literals break before "e" and "ches"
    // to keep those letters out of the escape.
    const auto catalogue = CLanguageCatalogue::Parse(
        "23276\tAnnulation du d\xc3\xa9marrage demand\xc3\xa9"
        "e\n"
        "23277\tAnnulation demand\xc3\xa9"
        "e\n"
        "23278\tD\xc3\xa9marrage de %1\n"
        "23279\tFermeture de %1\n"
        "23280\tD\xc3\xa9marrage : %1 restantes\n"
        "23281\tFermeture : %1 restantes\n"
        "23282\tD\xc3\xa9marrage des t\xc3\xa2"
        "ches\n"
        "23283\tFermeture des t\xc3\xa2"
        "ches\n");
    ASSERT_NE(catalogue, nullptr);
    // Declared after the catalogue, so it is destroyed first, while the catalogue is still alive.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    const std::string name = "Mill 1";
    // With count 1 the name fills %1, as in "Fermeture de Mill 1"; with 12 the number does, even
    // though a name is passed.
    const std::pair<std::string, std::string> cases[] = {
        {MakeCancelProgressText(0, 2, true, nullptr),
         "Annulation du d\xc3\xa9marrage demand\xc3\xa9"
         "e"},
        {MakeCancelProgressText(3, -1, false, nullptr),
         "Annulation demand\xc3\xa9"
         "e"},
        {MakeCancelProgressText(1, 1, false, &name), "D\xc3\xa9marrage de Mill 1"},
        {MakeCancelProgressText(5, 1, false, &name), "Fermeture de Mill 1"},
        {MakeCancelProgressText(0, 7, false, nullptr), "D\xc3\xa9marrage : 7 restantes"},
        {MakeCancelProgressText(4, 12, false, &name), "Fermeture : 12 restantes"},
        {CancelDialogTitle(2),
         "D\xc3\xa9marrage des t\xc3\xa2"
         "ches"},
        {CancelDialogTitle(3),
         "Fermeture des t\xc3\xa2"
         "ches"},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}

TEST(CelltreeCatalogueTextsTest, TheCellDocumentsRefusalsAreTheCataloguesWords) {
    // 23315 and 23318 are fragments that fill the placeholders of 23313 and 23317.
    const auto catalogue = CLanguageCatalogue::Parse(
        "23313\t%1 n'est pas ajout\xc3\xa9 (%2 niveaux)\n"
        "23315\tLe nouveau n\xc5\x93ud\n"
        "23316\t%1 illisible\n"
        "23317\t%1 n'est pas %2\n"
        "23318\tun document de cellules\n");
    ASSERT_NE(catalogue, nullptr);
    FakeUserInterface ui;
    ScopedUserInterface install(ui);
    test_support::ScopedTempDir dir;
    const std::string damaged = dir.Join("bad.zxp");
    {
        // The inner scope closes the stream, so the bytes are on disk before the document opens
        // the file.
        std::ofstream out(damaged, std::ios::binary);
        out << "no cell document";
    }
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    CCellDoc notOfKind;
    EXPECT_FALSE(notOfKind.OnOpenDocument(damaged));
    CCellDoc missing;
    // No file was created at this path, so this takes the unreadable case rather than the
    // wrong-kind one.
    EXPECT_FALSE(missing.OnOpenDocument(dir.Join("none.zxp")));
    // An empty name is replaced by the text of 23315, and the level limit, 255, fills %2.
    const std::pair<std::string, std::string> cases[] = {
        {CCellDoc::CellTreeTooDeepText("Deep"), "Deep n'est pas ajout\xc3\xa9 (255 niveaux)"},
        {CCellDoc::CellTreeTooDeepText(""), "Le nouveau n\xc5\x93ud n'est pas ajout\xc3\xa9 (255 niveaux)"},
        {notOfKind.GetLastLoadError(), damaged + " n'est pas un document de cellules"},
        {missing.GetLastLoadError(), dir.Join("none.zxp") + " illisible"},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}
