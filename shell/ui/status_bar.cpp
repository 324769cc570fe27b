/*
 * Lays out the panes of the status bar and fills their texts. A size event recomputes the widths,
 * while the periodic RefreshTexts swaps the loading progress for the idle text and, on some calls,
 * fits the other texts to their panes as currently laid out.
 */
#include "shell/ui/status_bar.h"

#include <wx/dcclient.h>

#include "foundation/resource_strings.h"
#include "resources/window_strings.h"

CZStatusBar::CZStatusBar(wxWindow* parent, wxWindowID id) : wxStatusBar(parent, id, wxSTB_DEFAULT_STYLE) {
    SetFieldsCount(kStatusPaneCount);
    SetBackgroundColour(wxColour(240, 240, 240));
    SetForegroundColour(*wxBLACK);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayoutPanes();
        event.Skip();
    });
    LayoutPanes();
}

void CZStatusBar::LayoutPanes() {
    // Setting the widths can send another size event, which would come back here without end.
    if (m_InLayout)
        return;
    m_InLayout = true;
    const std::array<int, kStatusPaneCount> widths = StatusPaneWidths(GetClientSize().GetWidth());
    // Pane 0 stretches, so the bar never grows wider than the window.
    const std::array<int, kStatusPaneCount> fields = {-1, widths[1], widths[2], widths[3]};
    if (fields != m_Fields) {
        m_Fields = fields;
        SetStatusWidths(kStatusPaneCount, fields.data());
    }
    m_InLayout = false;
}

void CZStatusBar::ShowProgress(const wxString& text) {
    m_Progress = text;
    SetStatusText(text, 0);
}

void CZStatusBar::RefreshTexts() {
    // Start-up is through once the timer routine runs: the loading progress gives way.
    if (!m_Progress.empty() && GetStatusText(0) == m_Progress) {
        // If another message has replaced the progress in pane 0, this branch is skipped and that
        // message stays.
        m_Progress.clear();
        SetStatusText(wxString::FromUTF8(LoadResourceString(window_string::kStatusReady)), 0);
    }
    if (!m_Refresh.NextRequestRebuilds())
        return;
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const TextWidthMeasure measure = [&dc](const std::string& text) {
        return dc.GetTextExtent(wxString::FromUTF8(text)).GetWidth();
    };
    for (int pane = 1; pane < kStatusPaneCount; ++pane) {
        const std::string text = pane == kStatusUserPane ? GetUserPaneText() : std::string();
        wxRect rect;
        // A pane without a rectangle counts as width 0.
        const int width = GetFieldRect(pane, rect) ? rect.GetWidth() : 0;
        SetStatusText(wxString::FromUTF8(FitPaneText(text, width, measure)), pane);
    }
}
