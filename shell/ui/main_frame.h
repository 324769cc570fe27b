#pragma once
// The main window: the MDI parent frame with the menu bar of menu 125 (each cell document's
// child frame brings menu 128), the one toolbar whose buttons are grouped by document type, the
// status bar, and the handlers of the application-wide options.

#include <wx/docmdi.h>

#include <cstdint>
#include <functional>

#include "shell/status_bar_text.h"
#include "shell/toolbar_layout.h"

class wxDocManager;

inline constexpr uint32_t kMainMenuResource = 125;
inline constexpr int kToolBarWindowId = 59392;
inline constexpr int kStatusBarWindowId = 59393;

class CMainFrame : public wxDocMDIParentFrame {
public:
    explicit CMainFrame(wxDocManager* manager);

    // Asked before the frame closes (and when the session ends): may every document close?
    void SetCloseQuery(std::function<bool()> query) { m_CloseQuery = std::move(query); }

    // Applies the group flags: removes the buttons of every group that is off; hides the toolbar
    // when every group is off.
    bool ApplyToolbarLayout();
    void SetLargeToolbarIcons(int mode);
    void LoadToolbarGroups();
    bool SaveToolbarGroups();
    const ToolbarGroups& GetToolbarGroups() const { return m_Groups; }
    ToolbarGroups& ToolbarGroupFlags() { return m_Groups; }
    int GetToolbarIconSize() const;

    // Builds the menu bar again (after the menu permissions were loaded).
    void CreateMenus();

    void SetStatusPaneText(int pane, const wxString& text);
    // The periodic step of the timer routine: the user pane's text, rebuilt on every 5th call.
    void RefreshStatusBar();
    // The pane widths for the bar's current width.
    void LayoutStatusPanes();

private:
    void CreateToolBarAndImages();
    void BindCommands();
    void ForwardToDocManager(int wxId, wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnRecentFile(wxCommandEvent& event);

    ToolbarGroups m_Groups;
    ToolbarIconSizes m_IconSizes;
    bool m_LargeIcons = false;
    std::function<bool()> m_CloseQuery;
    wxMenu* m_HistoryMenu = nullptr;
    CStatusRefreshCounter m_StatusRefresh;
    bool m_InStatusLayout = false;
};
