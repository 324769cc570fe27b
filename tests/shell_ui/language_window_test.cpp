// Windows in the language catalogue's words: dialogs, labels, pages and their tabs take its texts
// by their ids, and a longer translation is shown whole.

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>
#include <string>

#include "celltree/cancel_dialog.h"
#include "engine/engine_node_classes.h"
#include "explorer/ui/small_dialogs.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "explorer/wizard_sheet.h"
#include "foundation/language_catalogue.h"
#include "foundation/ui/language_dialogs.h"
#include "gui_test_support.h"
#include "resources/dialog_labels.h"
#include "shell/ui/cancel_process_dialog.h"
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

// A page without a window of its own kind: the sheet shows a blank one.
class BlankPage : public CPropertyPageModel {
public:
    std::string GetPageKind() const override { return "blank"; }
};

// Texts that are no labelled control of a dialog also come from the catalogue: a sheet frame's own
// buttons, a title built around a name, a choice's entries, the loading progress in the status bar
// and the idle text that follows it, the empty pop-ups' placeholders, a page's group frames, and a
// dialog's own title where the window sets its title again.
TEST_F(LanguageWindowTest, TextsBesideTheDialogsLabelsComeFromTheCatalogue) {
    RegisterEngineNodeClasses();
    UseCatalogue(
        "23006\t< &Retour\n"
        "23007\t&Suivant >\n"
        "23008\tTerminer\n"
        "23009\tAbandonner\n"
        "23010\t&Valider\n"
        "23012\t%1 de la machine %2\n"
        "23017\tChargement de %1...\n"
        "23018\tPr\xC3\xAAt\n"
        "23021\tAucune\n"
        "23027\tLogiciel\n"
        "23034\tAjouter LF\n"
        "dialog 139 3182\tConnexion\n"
        "dialog 139 3183\tContr\xC3\xB4le de flux\n"
        "menu 128 32884\tAucun\n"
        "menu 128 11000\tAucune action\n"
        "dialog 326\tTraitement en cours\n");

    CWizardSheet wizardSheet("Assistant");
    BlankPage first;
    BlankPage second;
    wizardSheet.AddPage(&first);
    wizardSheet.AddPage(&second);
    CWizardSheetDialog wizard(frame, wizardSheet);
    // The processing dialog of a run without a title of its own.
    CCancelProcessDialog processing(platform::Event(platform::EventReset::Manual, false));
    CCancelProcessWindow processingWindow(frame, processing);
    processingWindow.ShowModelState();

    CMachine machine("Mill");
    CMachineSetupSheet sheet(frame, machine);
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    ASSERT_EQ(book->GetPageCount(), 7u);

    // What the status bar shows while the document opens, and once the timer routine ran.
    CCellDocument* document = OpenSample();
    ASSERT_NE(document, nullptr);
    const std::string loading = Text(frame->GetStatusBar()->GetStatusText(0));
    frame->RefreshStatusBar();
    const std::string idle = Text(frame->GetStatusBar()->GetStatusText(0));
    // Nothing selected: the New and Command pop-ups show their placeholder items of menu 128.
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_TRUE(child != nullptr && child->GetNewPopup() != nullptr && child->GetCommandPopup() != nullptr);
    document->GetModel().SetSelectedNode(nullptr);
    child->RefreshSelectionPopups();
    const auto placeholder = [](const wxMenu* popup, uint32_t id) {
        const wxMenuItem* item = popup->FindItem(ToWxId(id));
        return item != nullptr ? Text(item->GetItemLabel()) : std::string("(none)");
    };

    const auto label = [](const wxWindow* window) { return window != nullptr ? Text(window->GetLabel()) : "(none)"; };
    const auto entry = [&](int page, int id, unsigned index) {
        const auto* choice = dynamic_cast<const wxChoice*>(sheet.Control(page, id));
        return choice != nullptr && index < choice->GetCount() ? Text(choice->GetString(index)) : "(none)";
    };
    const struct {
        const char* what;
        std::function<std::string()> shown;
        const char* expected;
    } rows[] = {
        {"the wizard's Back", [&] { return label(wizard.GetButton(wizard::kBackId)); }, "< &Retour"},
        {"the wizard's Next", [&] { return label(wizard.GetButton(wizard::kNextId)); }, "&Suivant >"},
        {"the wizard's Finish", [&] { return label(wizard.GetButton(wizard::kFinishId)); }, "Terminer"},
        {"the wizard's Cancel", [&] { return label(wizard.GetButton(wxID_CANCEL)); }, "Abandonner"},
        {"the processing dialog's own title", [&] { return Text(processingWindow.GetTitle()); }, "Traitement en cours"},
        {"the machine sheet's OK", [&] { return label(sheet.FindWindow(wxID_OK)); }, "&Valider"},
        {"the machine sheet's title", [&] { return Text(sheet.GetTitle()); }, "Properties de la machine Mill"},
        {"a parity entry", [&] { return entry(0, 1012, 0); }, "Aucune"},
        {"a flow entry", [&] { return entry(0, 1011, 1); }, "Logiciel"},
        {"a CR translation entry", [&] { return entry(6, 1064, 2); }, "Ajouter LF"},
        {"the loading progress", [&] { return loading; }, "Chargement de Workshop.zxp..."},
        {"the idle text after it", [&] { return idle; }, "Pr\xC3\xAAt"},
        {"the empty Command pop-up", [&] { return placeholder(child->GetCommandPopup(), 11000); }, "Aucune action"},
        {"the empty New pop-up", [&] { return placeholder(child->GetNewPopup(), 32884); }, "Aucun"},
        {"the RS-232 page's Port frame",
         [&] { return label(book->GetPage(0)->FindWindow(dialog_label::kSetupGroups)); }, "Connexion"},
        {"the RS-232 page's Flow Control frame",
         [&] { return label(book->GetPage(0)->FindWindow(dialog_label::kSetupGroups + 1)); },
         "Contr\xC3\xB4le de flux"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.shown(), row.expected) << row.what;

    // The entries are read by their place, whatever their words: a choice made shows and applies
    // the same setting.
    auto* parity = dynamic_cast<wxChoice*>(sheet.Control(0, 1012));
    ASSERT_NE(parity, nullptr);
    parity->SetSelection(2);
    ASSERT_TRUE(sheet.TransferDataFromWindow());
    sheet.Pages().Apply(machine);
    CMachineSetupSheet again(frame, machine);
    auto* shownAgain = dynamic_cast<wxChoice*>(again.Control(0, 1012));
    ASSERT_NE(shownAgain, nullptr);
    EXPECT_EQ(shownAgain->GetSelection(), 2);
}

}  // namespace
