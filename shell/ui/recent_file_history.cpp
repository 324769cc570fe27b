/*
 * Shows one recent-file list in several menus at once. A change goes to the base class's stored
 * list first, then AddFilesToMenu rebuilds the entries in the menus registered through UseMenu.
 * ShowIn does this for one menu, at its remembered place or, in a plain wxMenu, at the end.
 */
#include "shell/ui/recent_file_history.h"

#include <wx/docview.h>
#include <wx/filename.h>

#include <algorithm>

#include "foundation/display_label.h"
#include "foundation/text_utils.h"
#include "shell/ui/ui_text.h"

CRecentFilesMenu::~CRecentFilesMenu() {
    if (wxDocManager* manager = wxDocManager::GetDocumentManager())
        manager->FileHistoryRemoveMenu(this);
}

void CRecentFilesMenu::SetRecentFilesPlace(size_t place) { m_Place = place; }

CRecentFileHistory::CRecentFileHistory(size_t maxFiles, wxWindowID idBase) : wxFileHistory(maxFiles, idBase) {}

void CRecentFileHistory::UseMenu(wxMenu* menu) {
    if (menu != nullptr && std::find(m_Menus.begin(), m_Menus.end(), menu) == m_Menus.end())
        m_Menus.push_back(menu);
}

void CRecentFileHistory::RemoveMenu(wxMenu* menu) { std::erase(m_Menus, menu); }

void CRecentFileHistory::AddFileToHistory(const wxString& file) {
    wxFileHistory::AddFileToHistory(file);
    AddFilesToMenu();
}

void CRecentFileHistory::RemoveFileFromHistory(size_t i) {
    wxFileHistory::RemoveFileFromHistory(i);
    AddFilesToMenu();
}

void CRecentFileHistory::AddFilesToMenu() {
    for (wxMenu* menu : m_Menus)
        ShowIn(*menu);
}

void CRecentFileHistory::AddFilesToMenu(wxMenu* menu) {
    if (menu != nullptr)
        ShowIn(*menu);
}

wxString CRecentFileHistory::EntryLabel(size_t index) const {
    // The name as every list of the program shows names; a mnemonic sign in it stays a character.
    const wxString name = ToWx(DisplayLabel(ToUtf8(wxFileName(GetHistoryFile(index)).GetFullName())));
    // Index 0 gives "&1 name"; index 9 gives "&10 name", whose mnemonic is 1 again.
    return wxString::Format("&%zu %s", index + 1, name);
}

void CRecentFileHistory::ShowIn(wxMenu& menu) const {
    const wxWindowID base = GetBaseId();
    // Clears the whole id range, not just GetCount() entries: after a removal leaves 3 of 4 files,
    // the fourth item is still in the menu.
    for (wxWindowID id = base; id < base + static_cast<wxWindowID>(GetMaxFiles()); ++id)
        while (wxMenuItem* item = menu.FindChildItem(id))
            menu.Destroy(item);
    const auto* holder = dynamic_cast<const CRecentFilesMenu*>(&menu);
    // Counted after the old entries are gone; a place of 5 in a menu left with 3 items becomes 3,
    // since Insert cannot go past the end.
    const size_t place =
        holder != nullptr ? std::min(holder->GetRecentFilesPlace(), menu.GetMenuItemCount()) : menu.GetMenuItemCount();
    for (size_t i = 0; i < GetCount(); ++i)
        menu.Insert(place + i, base + static_cast<wxWindowID>(i), EntryLabel(i));
}
