#pragma once
// The main window: the MDI parent frame with the menu bar of menu 125 (each cell document's
// child frame brings menu 128), the one toolbar whose buttons are grouped by document type, the
// status bar, and the handlers of the application-wide options.
//
// The one command path: every menu, toolbar, key and context-menu command of the program arrives
// here (a document frame's events travel up to this frame) and goes along the steps: the active
// document frame's own steps (ICommandStepSource: its focused view, its document, the frame),
// then the application's table (GetCommands). The first step with a rule enables it, the first
// with a handler carries it out; an id nobody knows is disabled. Windows keep no command switch
// of their own: a new command is one row in the table of the step that owns it.

#include <wx/docmdi.h>

#include <cstdint>
#include <functional>

#include "foundation/command_table.h"
#include "shell/toolbar_layout.h"

class CZStatusBar;
class wxDocManager;

inline constexpr uint32_t kMainMenuResource = 125;
inline constexpr int kToolBarWindowId = 59392;
inline constexpr int kStatusBarWindowId = 59393;

// The desktop's menu height in pixels: the system's metric, else the height a menu bar of the
// frame takes (GTK has no metric); -1 when neither can be read.
int MeasureDesktopMenuHeight(wxFrame& frame);

class CMainFrame : public wxDocMDIParentFrame {
public:
    explicit CMainFrame(wxDocManager* manager);

    // Asked before a close that may be refused: may every document close?
    void SetCloseQuery(std::function<bool()> query) { m_CloseQuery = std::move(query); }
    // Run instead of the query when the close cannot be refused; it must ask nothing.
    void SetForcedClose(std::function<void()> prepare) { m_ForcedClose = std::move(prepare); }
    // Asked first when a close arrives, with whether it is forced: true keeps the close for later
    // (the frame stays; the owner closes it again once it may).
    void SetCloseDeferral(std::function<bool(bool force)> deferral) { m_CloseDeferral = std::move(deferral); }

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

    // The application's step of the command path: its commands, their handlers and enabling
    // rules (the file commands, the options, the toolbars, and the commands not built yet,
    // registered disabled). Register an application command here.
    CCommandTable& GetCommands() { return m_Commands; }
    // The route for a command coming from source (a menu, a window; null: the active child).
    std::vector<ICommandTarget*> GetCommandSteps(wxObject* source = nullptr);
    RoutedCommandState QueryRoutedCommand(uint32_t id, wxObject* source = nullptr);
    // Carries id out along the route when it is enabled; false when nothing ran.
    bool DispatchCommand(uint32_t id, wxObject* source = nullptr);
    // Each toolbar button enabled exactly as the route enables its command now. wx updates the
    // buttons only when the program falls idle after an input event; state that moves without one
    // (a run ending, a hint drained by the timer) reaches the buttons through this, on every timer
    // pass and after each command.
    void RefreshToolbarState();

    CZStatusBar* GetZStatusBar() const { return m_StatusBar; }
    // Shows or hides the status bar and lays the frame out again (View > Status Bar).
    void ShowStatusBar(bool show);
    // A pane's text; pane 0 takes it as the loading progress (CZStatusBar::ShowProgress).
    void SetStatusPaneText(int pane, const wxString& text);
    // The periodic step of the timer routine: the pane layout, then the bar's text refresh.
    void RefreshStatusBar();

protected:
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;
    // A highlighted menu item or toolbar button with no prompt of its own leaves pane 0 as it was
    // ("Ready") instead of blanking it.
    void DoGiveHelp(const wxString& text, bool show) override;

private:
    // The smallest client area: the document notebook's tabs and a page of a few rows.
    static constexpr int kMinClientWidth = 400;
    static constexpr int kMinClientHeight = 300;
    void CreateToolBarAndImages();
    void RegisterCommands();
    void BindCommandRoute();
    void OnRoutedCommand(wxCommandEvent& event);
    void OnRoutedUpdate(wxUpdateUIEvent& event);
    void ForwardToDocManager(int wxId, wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OpenRecentFile(uint32_t id);

    ToolbarGroups m_Groups;
    ToolbarIconSizes m_IconSizes;
    bool m_LargeIcons = false;
    std::function<bool()> m_CloseQuery;
    std::function<void()> m_ForcedClose;
    std::function<bool(bool force)> m_CloseDeferral;
    wxMenu* m_HistoryMenu = nullptr;
    CZStatusBar* m_StatusBar = nullptr;
    CCommandTable m_Commands;
};
