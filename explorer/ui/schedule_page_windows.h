#pragma once
// The windows of the schedule page and the schedule file page (explorer/schedule_pages.h). They
// keep the controls' numbered ids; all behaviour is in the page models.

#include <map>
#include <string>

#include "explorer/ui/wizard_sheet_dialog.h"

class CSchedulePropPage;
class CScheduleFilePropPage;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class CSchedulePageWindow : public CPageWindow {
public:
    CSchedulePageWindow(wxWindow* parent, CSchedulePropPage& page);
    ~CSchedulePageWindow() override;
    void ShowValues() override;
    void ReadValues() override;

private:
    void UpdateStorageControls();

    CSchedulePropPage& m_Page;
    wxTextCtrl* m_Directory = nullptr;
    wxButton* m_BrowseDirectory = nullptr;
    wxCheckBox* m_UseDatabase = nullptr;
    wxTextCtrl* m_Database = nullptr;
    wxButton* m_BrowseDatabase = nullptr;
    wxTextCtrl* m_Password = nullptr;  // shows no characters
    wxTextCtrl* m_Schedule = nullptr;
};

class CScheduleFilePageWindow : public CPageWindow {
public:
    CScheduleFilePageWindow(wxWindow* parent, CScheduleFilePropPage& page);
    void ShowValues() override;
    void ReadValues() override;

private:
    CScheduleFilePropPage& m_Page;
    wxTextCtrl* m_FileName = nullptr;
    wxChoice* m_Commands = nullptr;
    wxChoice* m_Status = nullptr;
    wxCheckBox* m_SendForever = nullptr;
    wxCheckBox* m_OncePerRequest = nullptr;
    wxTextCtrl* m_Copies = nullptr;
    wxCheckBox* m_RemoveWhenComplete = nullptr;
};

// Adds the makers of the windows above by page kind.
void AddSchedulePageWindows(std::map<std::string, PageWindowMaker>& makers);
