#pragma once
// The windows of a command's pages (command, paths, protocol chain, start). Each keeps the
// controls' numbered ids; all behaviour is in the page models (explorer/command_pages.h).

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "explorer/ui/wizard_sheet_dialog.h"

class CCellProtHeadPage;
class CProtHeadPathsPage;
class CCellProtocolPage;
class CCellProtStart;
class wxCheckBox;
class wxImageList;
class wxListCtrl;
class wxRadioButton;
class wxTextCtrl;

class CCellProtHeadPageWindow : public CPageWindow {
public:
    CCellProtHeadPageWindow(wxWindow* parent, CCellProtHeadPage& page);
    void ShowValues() override;
    void ReadValues() override;

private:
    CCellProtHeadPage& m_Page;
    std::map<int, wxRadioButton*> m_Radios;  // by control id
    std::map<int, wxCheckBox*> m_Checks;
    wxTextCtrl* m_RemoteRequest = nullptr;
};

class CProtHeadPathsPageWindow : public CPageWindow {
public:
    CProtHeadPathsPageWindow(wxWindow* parent, CProtHeadPathsPage& page);
    ~CProtHeadPathsPageWindow() override;
    void ShowValues() override;
    void ReadValues() override;

private:
    wxTextCtrl* Text(int id) const;
    wxCheckBox* Check(int id) const;
    // The page's values behind the text boxes and the check boxes, by control id.
    std::vector<std::pair<int, std::string*>> TextFields() const;
    std::vector<std::pair<int, bool*>> CheckFields() const;

    CProtHeadPathsPage& m_Page;
};

class wxStaticText;

class CCellProtocolPageWindow : public CPageWindow {
public:
    CCellProtocolPageWindow(wxWindow* parent, CCellProtocolPage& page);
    ~CCellProtocolPageWindow() override;
    void ShowValues() override;

private:
    // Refills both lists from the model (the selection events it causes are not the user's).
    void Fill();
    void Act(void (CCellProtocolPage::*action)());

    CCellProtocolPage& m_Page;
    wxListCtrl* m_Library = nullptr;
    wxListCtrl* m_Chain = nullptr;
    wxStaticText* m_LibraryNote = nullptr;  // why the library is empty, under it
    std::unique_ptr<wxImageList> m_Images;
    bool m_Filling = false;
};

class CCellProtStartWindow : public CPageWindow {
public:
    CCellProtStartWindow(wxWindow* parent, CCellProtStart& page);
};

// Adds the makers of the windows above to a page window table.
void AddCommandPageWindowMakers(std::map<std::string, PageWindowMaker>& makers);
