// Windows in the language catalogue's words: dialogs, labels, pages and their tabs take its texts
// by their ids, and a longer translation is shown whole.

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>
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
#include "glib_criticals.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "resources/dialog_labels.h"
#include "scoped_openbox.h"
#include "shell/ui/cancel_process_dialog.h"
#include "shell/ui/shell_dialogs.h"
#include "shopfloor/machine.h"
#include "shopfloor/ui/com_timeout_dialog.h"
#include "shopfloor/ui/machine_setup_sheet.h"
#include "x_test_connection.h"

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

// Dialogs the catalogue made wider open centred over the main window and wholly on the screen,
// the main window at the screen's corner: the relayout places them anew, whatever place the
// toolkit had not yet given them.
TEST_F(LanguageWindowTest, ADialogLaidOutAgainOpensCentredOverItsParentOnTheScreen) {
    UseCatalogue(
        "dialog 210\tRechercher un objet\n"
        "dialog 210 3110\tObjet recherch\xC3\xA9 parmi tous ceux de la cellule ouverte\n"
        "dialog 178\tDelais de communication\n"
        "dialog 178 3158\tIntervalle maximal entre deux caract\xC3\xA8res re\xC3\xA7us (ms)\n"
        "dialog 180\tModifier le nom\n"
        "dialog 180 3112\tNouveau nom de l'objet choisi dans la cellule ouverte\n"
        "dialog 100\tA propos de ce programme de distribution (titre long)\n"
        "dialog 100 2500\tTous droits r\xC3\xA9serv\xC3\xA9s \xC3\xA0 l'\xC3\xA9"
        "diteur, pour tous les pays\n");
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    frame->SetSize(0, 0, 800, 600);
    const std::string frameTitle = Text(frame->GetTitle());
    wxRect owner;
    ASSERT_TRUE(RunEventsUntil([&] {
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == frameTitle)
                owner = window.rect;
        return owner == wxRect(0, 0, 800, 600);
    })) << "the main window stays at "
        << owner.x << "," << owner.y << " " << owner.width << "x" << owner.height;
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());

    ComTimeoutDialogValues timeouts;
    const struct {
        const char* title;
        std::function<std::unique_ptr<wxDialog>()> make;
    } rows[] = {
        {"Rechercher un objet", [this] { return std::make_unique<CCellFind>(frame); }},
        {"Delais de communication", [&] { return std::make_unique<CComTimeoutDialog>(frame, timeouts); }},
        {"Modifier le nom", [this] { return std::make_unique<CEditNameDialog>(frame); }},
        {"A propos de ce programme de distribution (titre long)",
         [this] { return std::make_unique<CAboutDlg>(frame, std::vector<std::string>{}, std::vector<std::string>{}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        std::unique_ptr<wxDialog> dialog = row.make();
        const wxSize built = dialog->GetSize();
        dialog->Show();
        const wxRect placed = SettledFrameOf(x, row.title, SettlesAt::kAwayFromTheCorner);
        dialog->Hide();
        ASSERT_GT(placed.width, built.x) << "the catalogue's texts did not widen the dialog";
        EXPECT_TRUE(screen.Contains(placed))
            << "reaches off the screen: " << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
        EXPECT_NEAR(placed.x + placed.width / 2, owner.x + owner.width / 2, 4) << placed.x << "," << placed.y;
        EXPECT_NEAR(placed.y + placed.height / 2, owner.y + owner.height / 2, 4) << placed.x << "," << placed.y;
    }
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

// Radio buttons renamed longer on a page not shown as the sheet opens are given their new size:
// GTK gets no button smaller than it needs (it logs a critical for each) once the page shows.
TEST_F(LanguageWindowTest, RenamedRadioButtonsOfAPageNotShownFitOnceItShows) {
    UseCatalogue(
        "dialog 152 1061\tInactif, sans r\xC3\xA9"
        "ception\n"
        "dialog 152 1055\tR\xC3\xA9"
        "ception command\xC3\xA9"
        "e \xC3\xA0 distance\n"
        "dialog 152 1056\tR\xC3\xA9"
        "ception dans un fichier\n"
        "dialog 152 1059\tInactif, sans envoi\n"
        "dialog 152 1060\tEnvoi d'un fichier\n");
    const int before = glib_log::CriticalCount();
    ASSERT_GE(before, 0) << "no GLib log writer";
    const CMachine machine("Mill");
    CMachineSetupSheet sheet(frame, machine);
    sheet.Show();
    ProcessPendingEvents();
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    ASSERT_EQ(book->GetPageCount(), 7u);
    book->SetSelection(5);
    std::vector<wxWindow*> radios;
    for (const int id : {1061, 1055, 1056, 1059, 1060})
        radios.push_back(book->GetPage(5)->FindWindow(id));
    ASSERT_EQ(std::count(radios.begin(), radios.end(), nullptr), 0);
    EXPECT_TRUE(RunEventsUntil([&] {
        return std::all_of(radios.begin(), radios.end(), [](wxWindow* radio) {
            return gtk_geometry::AllocatedSize(radio->GetHandle()) == radio->GetSize();
        });
    })) << "the page was never laid out";
    ProcessPendingEvents();
    EXPECT_EQ(glib_log::CriticalCount() - before, 0);
    for (const wxWindow* radio : radios)
        EXPECT_GE(radio->GetSize().x, radio->GetBestSize().x) << Text(radio->GetLabel());
    sheet.Hide();
}

// A page without a window of its own kind: the sheet shows a blank one.
class BlankPage : public CPropertyPageModel {
public:
    std::string GetPageKind() const override { return "blank"; }
};

// Texts that are no labelled control of a dialog also come from the catalogue: a sheet frame's own
// buttons, a title built around a name, a choice's entries, the loading progress in the status bar
// and the idle text that follows it, the empty pop-ups' placeholders, a page's group frames, a
// dialog's own title where the window sets its title again, About's list headings and the
// program's own machine picture names.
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
        "23100\tObjets optionnels :\n"
        "23101\tObjets inclus :\n"
        "23102\taucun\n"
        "23104\tFraiseuse\n"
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
    const CAboutDlg about(frame, {}, {"Serial DNC"});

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
    const auto aboutLine = [&](unsigned index) {
        const auto* list = dynamic_cast<const wxListBox*>(about.FindWindow(kAboutProtocolsId));
        return list != nullptr && index < list->GetCount() ? Text(list->GetString(index)) : "(none)";
    };
    const auto pictureName = [&](long index) {
        const auto* list = dynamic_cast<const wxListCtrl*>(sheet.Control(4, 1075));
        return list != nullptr && index < list->GetItemCount() ? Text(list->GetItemText(index)) : "(none)";
    };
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
        {"About's optional heading", [&] { return aboutLine(0); }, "Objets optionnels :"},
        {"About's empty group", [&] { return aboutLine(1); }, "    aucun"},
        {"About's included heading", [&] { return aboutLine(2); }, "Objets inclus :"},
        {"a built-in machine picture's name", [&] { return pictureName(1); }, "Fraiseuse"},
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
