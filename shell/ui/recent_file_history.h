#pragma once
// The recent-file list of File: one list for every window's File menu, shown where each menu's
// "Recent File" placeholder stood (above Exit), under the same labels in every window.

#include <wx/filehistory.h>
#include <wx/menu.h>

#include <vector>

// A File menu that holds the list: it knows the list's place and leaves the list when it goes, so
// the list never writes into a menu that is gone.
class CRecentFilesMenu : public wxMenu {
public:
    ~CRecentFilesMenu() override;
    // The position the placeholder had.
    void SetRecentFilesPlace(size_t place);
    size_t GetRecentFilesPlace() const { return m_Place; }

private:
    size_t m_Place = 0;
};

class CRecentFileHistory : public wxFileHistory {
public:
    CRecentFileHistory(size_t maxFiles, wxWindowID idBase);

    void UseMenu(wxMenu* menu) override;
    void RemoveMenu(wxMenu* menu) override;
    void AddFileToHistory(const wxString& file) override;
    void RemoveFileFromHistory(size_t i) override;
    void AddFilesToMenu() override;
    void AddFilesToMenu(wxMenu* menu) override;

    // The label of entry index (from 0): its number and the file's name.
    wxString EntryLabel(size_t index) const;

private:
    // The menu's list items again, at their place.
    void ShowIn(wxMenu& menu) const;

    std::vector<wxMenu*> m_Menus;  // not the base's list: the base appends after the last item
};
