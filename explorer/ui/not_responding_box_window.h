#pragma once
// The "Remote Folder not responding" box on screen: a small modeless always-on-top box with the
// folder's text and one Cancel button. The request queue's watchdog asks for it from its own
// thread (INotRespondingBox); the box is made and destroyed on the window thread and the asking
// thread waits on the request's events, so the window thread never waits for the watchdog.

#include <wx/dialog.h>
#include <wx/timer.h>

#include "celltree/not_responding_box.h"

class CModelessCancelMsgBox : public wxDialog {
public:
    // Shown at once; it destroys itself when closed, cancelled or told to end.
    CModelessCancelMsgBox(wxWindow* parent, const NotRespondingBoxRequest& request);

    // The Cancel button (tests press it).
    void PressCancel();

private:
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void End();

    NotRespondingBoxRequest m_Request;
    wxTimer m_Timer;
    bool m_Ended = false;
};

class CWxNotRespondingBox : public INotRespondingBox {
public:
    // From any thread but the window thread (which is never made to wait): asks the window thread
    // to show the box and waits until it has gone.
    bool ShowAndWait(const NotRespondingBoxRequest& request) override;
    int GetMessageFontHeight() override;
    // The watchdog asks the font height from its own thread: it is measured on the window thread
    // once the toolkit runs, before the first box (each box measures it again).
    static void MeasureMessageFont();
};
