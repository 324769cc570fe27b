#pragma once
// The Properties sheet of a shop-floor machine: the seven set-up pages (setup_page_windows.h) over
// MachineSetupPages, in page order, with the pages' control ids as window ids.

#include <wx/bookctrl.h>
#include <wx/propdlg.h>

#include <vector>

#include "shopfloor/machine_setup_pages.h"

class CMachine;
class CDNCSetupPage;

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
    void OnPageChanging(wxBookCtrlEvent& event);
    void OnOk(wxCommandEvent& event);

    MachineSetupPages m_Pages;
    std::vector<CDNCSetupPage*> m_PageWindows;
};

// Runs the sheet; on OK applies every page to the machine in page order. True when applied.
bool ShowMachineSetupSheet(wxWindow* parent, CMachine& machine);
