#pragma once
// The Properties sheet of a shop-floor machine: the seven set-up pages laid out in code over
// MachineSetupPages, with the pages' control ids as window ids.

#include <wx/bookctrl.h>
#include <wx/propdlg.h>

#include "shopfloor/machine_setup_pages.h"

class CMachine;
class wxChoice;
class wxCheckBox;
class wxListCtrl;
class wxRadioButton;
class wxTextCtrl;

class CMachineSetupSheet : public wxPropertySheetDialog {
public:
    CMachineSetupSheet(wxWindow* parent, const CMachine& machine);

    MachineSetupPages& Pages() { return m_Pages; }
    // Controls by their page ids (for tests).
    wxWindow* Control(int page, int id) const;

    // Page values -> controls, controls -> page values.
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

private:
    wxPanel* AddRs232Page();
    wxPanel* AddDirectoryPage();
    wxPanel* AddSelectorPage(bool strings);
    wxPanel* AddNamePage();
    wxPanel* AddStartupPage();
    wxPanel* AddCharsPage();
    void ReadPage(int page);
    void ShowPage(int page);
    void UpdateStartupControls();
    void OnPageChanging(wxBookCtrlEvent& event);
    void OnOk(wxCommandEvent& event);

    MachineSetupPages m_Pages;
    std::vector<wxPanel*> m_PagePanels;
};

// Runs the sheet; on OK applies every page to the machine in page order. True when applied.
bool ShowMachineSetupSheet(wxWindow* parent, CMachine& machine);
