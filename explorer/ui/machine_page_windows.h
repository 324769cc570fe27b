#pragma once
// The windows of the machine page and the two message pages (explorer/machine_pages.h). They keep
// the controls' numbered ids; all behaviour is in the page models.

#include <map>
#include <memory>
#include <string>

#include "explorer/ui/wizard_sheet_dialog.h"

class CMachinePropPage;
class CMachineErrorPage;
class CMachineUserErrorPage;
class wxCheckBox;
class wxImageList;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

class CMachinePageWindow : public CPageWindow {
public:
    CMachinePageWindow(wxWindow* parent, CMachinePropPage& page);
    void ShowValues() override;
    void ReadValues() override;

private:
    CMachinePropPage& m_Page;
    std::map<int, wxTextCtrl*> m_Texts;  // by control id
    wxCheckBox* m_MultipleTasks = nullptr;
};

class CMachineErrorPageWindow : public CPageWindow {
public:
    CMachineErrorPageWindow(wxWindow* parent, CMachineErrorPage& page);
    ~CMachineErrorPageWindow() override;
    void ShowValues() override;

private:
    // The list's focused row (else its selected one); -1 without one.
    static int FocusedRow(const wxListCtrl& list);

    CMachineErrorPage& m_Page;
    wxListCtrl* m_Library = nullptr;
    wxListCtrl* m_Current = nullptr;
    std::unique_ptr<wxImageList> m_Images;  // the message picture both lists show
};

class CMachineUserErrorPageWindow : public CPageWindow {
public:
    CMachineUserErrorPageWindow(wxWindow* parent, CMachineUserErrorPage& page);
    void ShowValues() override;
    void ReadValues() override;

private:
    CMachineUserErrorPage& m_Page;
    wxStaticText* m_Name = nullptr;
    wxTextCtrl* m_Text = nullptr;
};

// Adds the makers of the windows above by page kind.
void AddMachinePageWindows(std::map<std::string, PageWindowMaker>& makers);
