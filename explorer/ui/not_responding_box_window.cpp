#include "explorer/ui/not_responding_box_window.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <algorithm>
#include <atomic>

#include "explorer/ui/wx_text.h"
#include "foundation/resource_strings.h"
#include "platform/deadline.h"
#include "resources/window_strings.h"

using explorer_ui::ToWx;

namespace {

// How often a shown box looks whether it was told to end.
constexpr int kEndCheckMs = 100;
// The font height the box measures itself in, read once on the window thread.
std::atomic<int> g_FontHeight{15};

// The usable part of the screen that holds the point (else the first screen's).
wxRect ScreenAreaAt(const wxPoint& point) {
    const int found = wxDisplay::GetFromPoint(point);
    return wxDisplay(found == wxNOT_FOUND ? 0u : static_cast<unsigned>(found)).GetClientArea();
}

}  // namespace

CModelessCancelMsgBox::CModelessCancelMsgBox(wxWindow* parent, const NotRespondingBoxRequest& request)
    // Made without a place: GTK centres a dialog on its parent unless it is moved, and a move to
    // the place it was made at would be no move.
    : wxDialog(parent, wxID_ANY, ToWx(request.caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX),
      m_Request(request),
      m_Timer(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, ToWx(request.text)), 1, wxALL | wxEXPAND, 10);
    // The box has no dialog id of its own: its button takes its text from the string table.
    sizer->Add(new wxButton(this, wxID_CANCEL, ToWx(LoadResourceString(window_string::kCancel))), 0,
               wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    SetSizerAndFit(sizer);
    // At the cascade's place, moved back where the box would reach beyond the screen's edge (its
    // caption above all).
    const wxRect area = ScreenAreaAt(wxPoint(request.x, request.y));
    const wxSize size = GetSize();
    Move(std::max(area.x, std::min(request.x, area.GetRight() + 1 - size.x)),
         std::max(area.y, std::min(request.y, area.GetBottom() + 1 - size.y)));
    Bind(wxEVT_BUTTON, &CModelessCancelMsgBox::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CModelessCancelMsgBox::OnClose, this);
    Bind(wxEVT_TIMER, &CModelessCancelMsgBox::OnTimer, this);
    g_FontHeight.store(std::max(1, GetCharHeight()));
    m_Timer.Start(kEndCheckMs);
    Show(true);
}

void CModelessCancelMsgBox::PressCancel() {
    wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
    event.SetEventObject(FindWindow(wxID_CANCEL));
    ProcessWindowEvent(event);
}

void CModelessCancelMsgBox::End() {
    if (m_Ended)
        return;
    m_Ended = true;
    m_Timer.Stop();
    Destroy();
}

void CModelessCancelMsgBox::OnCancel(wxCommandEvent&) {
    m_Request.userCancel.Set();
    End();
}

void CModelessCancelMsgBox::OnClose(wxCloseEvent&) {
    m_Request.boxClosed.Set();
    End();
}

void CModelessCancelMsgBox::OnTimer(wxTimerEvent&) {
    for (const platform::Event& event : m_Request.endEvents)
        if (event.IsSet()) {
            m_Request.boxClosed.Set();
            End();
            return;
        }
}

bool CWxNotRespondingBox::ShowAndWait(const NotRespondingBoxRequest& request) {
    if (wxTheApp == nullptr || wxThread::IsMain())
        return false;
    for (const platform::Event& event : request.endEvents)
        if (event.IsSet())
            return false;
    wxTheApp->CallAfter([request] {
        for (const platform::Event& event : request.endEvents)
            if (event.IsSet())
                return;  // ended before the window thread came to it
        new CModelessCancelMsgBox(wxTheApp->GetTopWindow(), request);
    });
    std::vector<const platform::Event*> ends;
    for (const platform::Event& event : request.endEvents)
        ends.push_back(&event);
    ends.push_back(&request.userCancel);
    platform::WaitAny(ends, platform::Deadline::Never());
    return true;
}

int CWxNotRespondingBox::GetMessageFontHeight() { return g_FontHeight.load(); }

void CWxNotRespondingBox::MeasureMessageFont() {
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    g_FontHeight.store(std::max(1, dc.GetCharHeight()));
}
