#pragma once
// The main frame's status bar: four panes (0 the framework's messages and the loading progress,
// 2 who is working, 1 and 3 empty) whose widths follow the window, with texts cut from the front
// when they do not fit. The widths, the user text and the cut are the wx-free functions of
// shell/status_bar_text.h; this class measures with its font and sets the panes.

#include <wx/statusbr.h>

#include <array>

#include "shell/status_bar_text.h"

class CZStatusBar : public wxStatusBar {
public:
    CZStatusBar(wxWindow* parent, wxWindowID id);

    // The pane widths for the bar's current width (pane 0 takes what is left).
    void LayoutPanes();
    // The loading progress in pane 0, until the timer routine first runs.
    void ShowProgress(const wxString& text);
    // The periodic step of the timer routine: the progress gives way to the idle text, and the
    // texts of panes 1 to 3 are rebuilt on every 5th call.
    void RefreshTexts();

private:
    CStatusRefreshCounter m_Refresh;
    // The progress last shown: the first refresh that finds it in pane 0 shows the idle text.
    wxString m_Progress;
    bool m_InLayout = false;  // setting the widths sizes the bar again
    // The widths last set: setting them repaints the whole bar, so unchanged ones are not set again.
    std::array<int, kStatusPaneCount> m_Fields{};
};
