#pragma once
// The seven pages of a shop-floor machine's set-up sheet as windows over their page values
// (shopfloor/machine_setup_pages.h): each lays out its controls in code with the pages' control
// ids as window ids, shows its values and reads them back.

#include <wx/panel.h>

#include <memory>
#include <utility>
#include <vector>

#include "shopfloor/machine_setup_pages.h"

class CMachinePictures;

class CDNCSetupPage : public wxPanel {
public:
    explicit CDNCSetupPage(wxWindow* parent) : wxPanel(parent) {}

    // Page values -> controls.
    virtual void ShowValues() = 0;
    // Controls -> page values.
    virtual void ReadValues() = 0;
    // The user leaves the page (for another one, or with OK): false keeps them on it.
    virtual bool Leave() {
        ReadValues();
        return true;
    }
};

class CDNCRS232Page : public CDNCSetupPage {
public:
    CDNCRS232Page(wxWindow* parent, Rs232Page& values);
    void ShowValues() override;
    void ReadValues() override;

private:
    Rs232Page& m_Values;
};

class CDNCDirectoryPage : public CDNCSetupPage {
public:
    CDNCDirectoryPage(wxWindow* parent, DirectoryPage& values);
    void ShowValues() override;
    void ReadValues() override;
    // A folder that does not exist is offered for creation.
    bool Leave() override;

private:
    void Browse(int edit);

    DirectoryPage& m_Values;
};

class CDNCStringsPage : public CDNCSetupPage {
public:
    CDNCStringsPage(wxWindow* parent, StringsPage& values);
    void ShowValues() override;
    void ReadValues() override;

private:
    StringsPage& m_Values;
};

class CDNCConstantsPage : public CDNCSetupPage {
public:
    CDNCConstantsPage(wxWindow* parent, ConstantsPage& values);
    void ShowValues() override;
    void ReadValues() override;
    // The value must be a whole number 0..4294967295: anything else is refused by the entry's name.
    bool Leave() override;

private:
    ConstantsPage& m_Values;
};

class CDNCNamePage : public CDNCSetupPage {
public:
    CDNCNamePage(wxWindow* parent, NamePage& values);
    ~CDNCNamePage() override;
    void ShowValues() override;
    void ReadValues() override;

private:
    // The pictures with their names, the selection kept (the library's may replace the program's).
    void ShowPictures();

    NamePage& m_Values;
    std::unique_ptr<CMachinePictures> m_Pictures;
};

class CDNCStartupPage : public CDNCSetupPage {
public:
    CDNCStartupPage(wxWindow* parent, StartupPage& values);
    void ShowValues() override;
    void ReadValues() override;

private:
    void AddGroup(wxSizer* box, const char* label, const std::vector<std::pair<int, const char*>>& radios, int edit,
                  int browseId);
    void Browse(int edit);
    void UpdateControls();

    StartupPage& m_Values;
};

class CDNCCharsPage : public CDNCSetupPage {
public:
    CDNCCharsPage(wxWindow* parent, CharsPage& values);
    void ShowValues() override;
    void ReadValues() override;

private:
    CharsPage& m_Values;
};
