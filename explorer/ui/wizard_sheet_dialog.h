#pragma once
// The window of a wizard sheet (explorer/wizard_sheet.h): a book of page windows above Back,
// Next, Finish and Cancel, one window per page made as the sheet opens. The dialog only shows the model: a button reads
// the active page's controls into its model, presses the model's button, then shows the model's state again (new page
// windows, the active page, the button states, the end).
//
// Page windows come from a factory by page kind. A page window that exchanges values derives
// from CPageWindow; a plug-in's page window is the plug-in's own.

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/simplebook.h>

#include <functional>
#include <map>
#include <string>

#include "explorer/wizard_sheet.h"

class wxButton;

// A page window that shows and reads back its model's values.
class CPageWindow : public wxPanel {
public:
    using wxPanel::wxPanel;
    // Model values into the controls.
    virtual void ShowValues() {}
    // Control values into the model.
    virtual void ReadValues() {}
};

// Makes the window of a page of one kind under the sheet's book; null when it cannot.
using PageWindowMaker = std::function<wxWindow*(wxWindow* book, CPropertyPageModel& page)>;
// The maker of a Window over a page whose model is a Model.
template <class Model, class Window>
PageWindowMaker MakePageWindowMaker() {
    return [](wxWindow* book, CPropertyPageModel& page) -> wxWindow* {
        auto* model = dynamic_cast<Model*>(&page);
        return model != nullptr ? new Window(book, *model) : nullptr;
    };
}
void RegisterPageWindow(const std::string& kind, PageWindowMaker maker);

class CWizardSheetDialog : public wxDialog {
public:
    // Builds the sheet's window and starts the sheet (its start page shown).
    CWizardSheetDialog(wxWindow* parent, CWizardSheet& sheet);

    CWizardSheet& GetSheet() { return m_Sheet; }
    // The button with a wizard id (wizard::kBackId, kNextId, kFinishId) or wxID_CANCEL.
    wxButton* GetButton(int id) const;
    // The window of page index; null when the sheet has no such page.
    wxWindow* GetPageWindow(size_t index) const;
    // What a click on the button with that id does.
    void Press(int id);
    // The button Enter presses: the one in Next's place while enabled, else the one in Finish's
    // place while enabled; null when neither is.
    wxButton* GetDefaultButton() const;

private:
    void Sync();
    void GrowToFitPages();
    // The focus to the active page's first control (else the default button, else Cancel).
    void FocusActivePage();
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

    CWizardSheet& m_Sheet;
    wxSimplebook* m_Book = nullptr;
    std::map<size_t, wxWindow*> m_Windows;  // page index -> window (a page of the book)
    std::map<size_t, size_t> m_BookPages;   // page index -> book page
    wxButton* m_Back = nullptr;
    wxButton* m_Next = nullptr;
    wxButton* m_Finish = nullptr;
    wxButton* m_Cancel = nullptr;
    wxSizer* m_ButtonRow = nullptr;
    bool m_Swapped = false;
};

// Runs sheets in the dialog, modally, over the program's main window.
class CWxSheetRunner : public ISheetRunner {
public:
    int RunSheet(CWizardSheet& sheet) override;
};
