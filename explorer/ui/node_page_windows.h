#pragma once
// The windows of the node pages built here (name, dynamic folder, URL), the banner they share, and
// the window of a plug-in's page. Each keeps the controls' numbered ids; all behaviour is in the
// page models (explorer/node_pages.h).

#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "explorer/ui/wizard_sheet_dialog.h"

class CCellNamePage;
class CDynamicFolderPropPage;
class CUrlPropPage;
class CIconGrid;
class CNodePictures;
class wxRadioButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

// The page banner (picture 1251): the program's banner picture 285 stretched into the control.
class CPageBanner : public wxWindow {
public:
    static constexpr int kBannerBitmapId = 285;
    explicit CPageBanner(wxWindow* parent);

private:
    void OnPaint(wxPaintEvent& event);
};

// The sizer of a page: the banner down the left, the page's own controls beside it, and the
// page's margin.
wxSizer* BannerPage(wxWindow* page, wxSizer* controls);

class CCellNamePageWindow : public CPageWindow {
public:
    CCellNamePageWindow(wxWindow* parent, CCellNamePage& page);
    ~CCellNamePageWindow() override;
    void ShowValues() override;
    void ReadValues() override;

private:
    void ApplyReadOnly();
    void FillIcons();

    CCellNamePage& m_Page;
    wxTextCtrl* m_Name = nullptr;
    wxTextCtrl* m_Description = nullptr;
    CIconGrid* m_Icons = nullptr;
    std::unique_ptr<CNodePictures> m_Pictures;
};

class CDynamicFolderPageWindow : public CPageWindow {
public:
    CDynamicFolderPageWindow(wxWindow* parent, CDynamicFolderPropPage& page);
    ~CDynamicFolderPageWindow() override;
    void ShowValues() override;
    void ReadValues() override;

private:
    void EnablePath();

    CDynamicFolderPropPage& m_Page;
    wxRadioButton* m_Local = nullptr;
    wxRadioButton* m_Server = nullptr;
    wxStaticText* m_PathLabel = nullptr;
    wxTextCtrl* m_Path = nullptr;
    wxWindow* m_Browse = nullptr;
    wxTextCtrl* m_Include = nullptr;
    wxTextCtrl* m_Exclude = nullptr;
};

class CUrlPageWindow : public CPageWindow {
public:
    CUrlPageWindow(wxWindow* parent, CUrlPropPage& page);
    void ShowValues() override;
    void ReadValues() override;

private:
    CUrlPropPage& m_Page;
    wxTextCtrl* m_Address = nullptr;
};

// A Browse button's folder picker over parent: true with the chosen folder.
using FolderPickerFunction = std::function<bool(const std::string& initial, std::string* chosen)>;
FolderPickerFunction MakeFolderPicker(wxWindow* parent);

// The makers of the windows above and of plug-in pages, by page kind.
std::map<std::string, PageWindowMaker> BuiltinPageWindowMakers();
