#pragma once
// The processing dialog (326) as a window: the progress text, the Cancel button and the title of
// its kind, shown modally while a document's task thread starts, cancels or ends commands. The
// model (CCancelProcessDialog) decides everything; this window shows it, forwards the button and
// the end request, and carries out the queued dialog actions on ticks of its own, so the
// user-interface thread keeps painting and answering while the job runs.

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <memory>

#include "celltree/cancel_dialog.h"

class wxButton;
class wxStaticText;

class CCancelProcessWindow : public wxDialog {
public:
    CCancelProcessWindow(wxWindow* parent, CCancelProcessDialog& model);

    CCancelProcessDialog& GetModel() { return m_Model; }
    // Title, text and button from the model.
    void ShowModelState();
    // The end request arrived: the model ends with IDOK, the window closes.
    void EndByRequest();
    // Carries out the queued dialog actions and ends when the model has ended; every tick.
    void Tick();
    void StartTicks(int ms) { m_Ticks.Start(ms); }
    wxButton* GetCancelButton() const { return m_Cancel; }
    wxStaticText* GetTextControl() const { return m_Text; }

private:
    // The width of the text's lines, and the room it takes at least (two lines).
    static constexpr int kTextWidth = 320;
    static constexpr int kTextMinHeight = 40;

    // The window's height follows the number of lines the text was broken into.
    void FitText();
    void OnCancelButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTick(wxTimerEvent& event);
    void EndWithModelResult();

    CCancelProcessDialog& m_Model;
    wxStaticText* m_Text = nullptr;
    wxButton* m_Cancel = nullptr;
    wxString m_ShownText;  // the text as the model gave it, before it was broken into lines
    wxTimer m_Ticks;
    wxDECLARE_CLASS(CCancelProcessWindow);
};

class CWxCancelDialogWindow : public ICancelDialogWindow {
public:
    // How often the open dialog carries out the queued actions.
    static constexpr int kTickMs = 50;

    int RunModal(CCancelProcessDialog& dialog) override;
    void PostEndRequest(std::weak_ptr<CCancelProcessDialog> dialog) override;
    void Refresh(CCancelProcessDialog& dialog) override;

    // The dialog on screen (user-interface thread); null when none is open.
    CCancelProcessWindow* GetOpenWindow() const { return m_Window; }

private:
    CCancelProcessWindow* m_Window = nullptr;
};
