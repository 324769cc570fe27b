// Windows in the language catalogue's words: dialogs, labels, pages and their tabs take its texts
// by their ids, and a longer translation is shown whole.

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <memory>

#include "explorer/ui/small_dialogs.h"
#include "foundation/language_catalogue.h"
#include "foundation/ui/language_dialogs.h"
#include "gui_test_support.h"
#include "resources/dialog_labels.h"
#include "shopfloor/machine.h"
#include "shopfloor/ui/machine_setup_sheet.h"

namespace {

// A catalogue current for the test (the GUI thread) with the dialogs taking its texts as they show.
class LanguageWindowTest : public WindowTest {
protected:
    void UseCatalogue(std::string_view text) {
        m_Catalogue = CLanguageCatalogue::Parse(text);
        SetThreadResourceModule(m_Catalogue.get());
    }
    void TearDown() override {
        SetThreadResourceModule(nullptr);
        WindowTest::TearDown();
    }

    CLanguageDialogTexts dialogTexts;

private:
    std::unique_ptr<CLanguageCatalogue> m_Catalogue;
};

// The control shows its whole label: as large as the label asks for, and inside the dialog.
void ExpectWholeLabel(const wxWindow& dialog, const wxWindow& control, const char* text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Text(control.GetLabel()), text);
    const wxSize best = control.GetBestSize();
    const wxRect shown = control.GetRect();
    EXPECT_GE(shown.width, best.x) << "the label is cut";
    EXPECT_GE(shown.height, best.y) << "the label is cut";
    EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(shown))
        << "the control reaches out of the dialog: " << shown.x << "," << shown.y << " " << shown.width << "x"
        << shown.height << " in " << dialog.GetClientSize().x << "x" << dialog.GetClientSize().y;
}

// A longer translation than the program's own is never cut: the dialog is laid out again once
// its texts were replaced. Find's two labels have ids of their own, so each is renamed alone.
TEST_F(LanguageWindowTest, ALongerTranslatedLabelFitsItsControl) {
    UseCatalogue(
        "dialog 210\tRechercher un objet de la cellule\n"
        "dialog 210 1\tLancer la recherche maintenant\n"
        "dialog 210 2\tAbbrechen (Deutsch, sehr lang)\n"
        "dialog 210 3110\tType d'objet \xC3\xA0 rechercher dans la cellule\n"
        "dialog 210 3111\tNom\n");
    CCellFind dialog(frame);
    dialog.Show();
    ProcessPendingEvents();
    EXPECT_EQ(Text(dialog.GetTitle()), "Rechercher un objet de la cellule");
    const wxWindow* ok = dialog.FindWindow(wxID_OK);
    const wxWindow* cancel = dialog.FindWindow(wxID_CANCEL);
    const wxWindow* object = dialog.FindWindow(dialog_label::kFindObject);
    const wxWindow* name = dialog.FindWindow(dialog_label::kFindName);
    ASSERT_TRUE(ok != nullptr && cancel != nullptr && object != nullptr && name != nullptr);
    ExpectWholeLabel(dialog, *ok, "Lancer la recherche maintenant");
    ExpectWholeLabel(dialog, *cancel, "Abbrechen (Deutsch, sehr lang)");
    ExpectWholeLabel(dialog, *object, "Type d'objet \xC3\xA0 rechercher dans la cellule");
    ExpectWholeLabel(dialog, *name, "Nom");
    dialog.Hide();
}

// A property sheet's pages carry their dialog ids: each page's tab and labels come from that
// dialog's entries, a label the catalogue lacks keeps the program's text.
TEST_F(LanguageWindowTest, ASheetsPagesTakeTheirTabsAndLabelsByThePagesDialogIds) {
    UseCatalogue(
        "dialog 139\tLiaison s\xC3\xA9rie RS-232\n"
        "dialog 141 3156\tValeur de la cha\xC3\xAEne\n"
        "dialog 142 3156\tValeur de la constante\n");
    const CMachine machine("Mill");
    CMachineSetupSheet sheet(frame, machine);
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    ASSERT_EQ(book->GetPageCount(), 7u);
    EXPECT_EQ(Text(book->GetPageText(0)), "Liaison s\xC3\xA9rie RS-232");
    EXPECT_EQ(Text(book->GetPageText(1)), "Directories");
    const wxWindow* stringValue = book->GetPage(2)->FindWindow(dialog_label::kSetupValue);
    const wxWindow* constantValue = book->GetPage(3)->FindWindow(dialog_label::kSetupValue);
    ASSERT_TRUE(stringValue != nullptr && constantValue != nullptr);
    EXPECT_EQ(Text(stringValue->GetLabel()), "Valeur de la cha\xC3\xAEne");
    EXPECT_EQ(Text(constantValue->GetLabel()), "Valeur de la constante");
}

}  // namespace
