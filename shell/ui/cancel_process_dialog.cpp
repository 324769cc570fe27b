/*
 * Shows the model's dialog modally and closes it when the model ends. RunModal creates the window,
 * publishes it in m_Window for PostEndRequest and Refresh, and starts the ticks; each tick runs
 * queued actions, redraws and looks for an end. The model's end result is the shared state: 0 is
 * read as not ended yet, and its value, not that of ShowModal, is what RunModal returns.
 */
#include "shell/ui/cancel_process_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "celltree/cell_doc.h"
#include "foundation/language_catalogue.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/user_interface.h"
#include "shell/ui/ui_text.h"

wxIMPLEMENT_CLASS(CCancelProcessWindow, wxDialog);

CCancelProcessWindow::CCancelProcessWindow(wxWindow* parent, CCancelProcessDialog& model)
    : wxDialog(parent, static_cast<int>(CCancelProcessDialog::kDialogId), CCancelProcessDialog::kCaption),
      m_Model(model) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Centred lines of a fixed width, as many as the text needs: a long line is broken, never cut.
    m_Text =
        new wxStaticText(this, static_cast<int>(CCancelProcessDialog::kTextControlId), wxString(), wxDefaultPosition,
                         wxSize(kTextWidth, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_Text->SetMinSize(wxSize(kTextWidth, kTextMinHeight));
    m_Cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    sizer->Add(m_Text, 1, wxEXPAND | wxALL, 12);
    sizer->Add(m_Cancel, 0, wxALIGN_CENTER | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    PlaceDialogOverOwner(*this);
    m_Cancel->Bind(wxEVT_BUTTON, &CCancelProcessWindow::OnCancelButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &CCancelProcessWindow::OnClose, this);
    // SetOwner gives the timer its id, so the Bind that filters by that id has to come after it.
    m_Ticks.SetOwner(this);
    Bind(wxEVT_TIMER, &CCancelProcessWindow::OnTick, this, m_Ticks.GetId());
}

void CCancelProcessWindow::ShowModelState() {
    // Without a title of the run's own the dialog keeps its own, the language catalogue's first.
    std::string title = m_Model.GetTitle();
    if (title.empty())
        title = FindLanguageDialogText(CCancelProcessDialog::kDialogId, 0).value_or(CCancelProcessDialog::kCaption);
    SetTitle(ToWx(title));
    wxString text = ToWx(m_Model.GetText());
    text.Replace("\r\n", "\n");
    // Compared with the unbroken text, because Wrap puts line breaks into the label; comparing
    // with the label would lay out a long text again on every tick.
    if (text != m_ShownText) {
        m_ShownText = text;
        m_Text->SetLabel(text);
        m_Text->Wrap(kTextWidth);
        FitText();
    }
    m_Cancel->Enable(m_Model.IsCancelEnabled());
}

void CCancelProcessWindow::FitText() {
    const int height = std::max(kTextMinHeight, m_Text->GetBestSize().y);
    if (m_Text->GetMinSize().y == height)
        return;
    // More or fewer lines than before: the window takes the text's height and stays centred.
    m_Text->SetMinSize(wxSize(kTextWidth, height));
    const wxRect before = GetRect();
    GetSizer()->SetSizeHints(this);
    const wxSize after = GetSize();
    // Half the change goes to each side: a window growing from 120 to 160 high moves up by 20.
    SetPosition(wxPoint(before.x + (before.width - after.x) / 2, before.y + (before.height - after.y) / 2));
}

void CCancelProcessWindow::EndWithModelResult() {
    // EndModal is valid only inside the modal loop; outside it this call does nothing.
    if (!IsModal())
        return;
    m_Ticks.Stop();
    EndModal(m_Model.GetEndResult() == IDCANCEL ? wxID_CANCEL : wxID_OK);
}

void CCancelProcessWindow::EndByRequest() {
    // A result the model already has is kept, so a cancelled run is not turned into IDOK by a
    // later end request.
    if (m_Model.GetEndResult() == 0)
        m_Model.OnOK();
    EndWithModelResult();
}

void CCancelProcessWindow::OnCancelButton(wxCommandEvent&) {
    m_Model.OnCancel();
    ShowModelState();
    EndWithModelResult();
}

void CCancelProcessWindow::OnClose(wxCloseEvent& event) {
    // The window's close box is the Cancel button.
    if (m_Model.GetEndResult() == 0)
        m_Model.OnCancel();
    // While modal the event is not skipped: the default close handling stays out, and the window
    // lives until RunModal returns.
    if (IsModal())
        EndWithModelResult();
    else
        event.Skip();
}

void CCancelProcessWindow::OnTick(wxTimerEvent&) { Tick(); }

// The end request is checked before the queued actions, so none run once it is seen, and again
// after them, because an action may itself end the model.
void CCancelProcessWindow::Tick() {
    if (m_Model.IsEndRequested()) {
        EndByRequest();
        return;
    }
    CCellDoc::RunCancelDialogActions();
    ShowModelState();
    if (m_Model.GetEndResult() != 0 || m_Model.IsEndRequested())
        EndByRequest();
}

int CWxCancelDialogWindow::RunModal(CCancelProcessDialog& dialog) {
    wxWindow* parent = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    CCancelProcessWindow window(parent, dialog);
    // Dialogs can nest: the outer window is put back afterwards. The new one is published before
    // OnInitDialog, so a Refresh during initialisation already reaches it.
    CCancelProcessWindow* previous = m_Window;
    m_Window = &window;
    dialog.OnInitDialog();
    window.ShowModelState();
    // Initialisation may already have ended the model or seen an end request; then the window is
    // never shown, and a request without a result still gets OnOK.
    if (dialog.GetEndResult() == 0 && !dialog.IsEndRequested()) {
        dialog.OnShowWindow(true);
        // The first tick as soon as the window runs: actions queued before it existed are shown.
        window.CallAfter(&CCancelProcessWindow::Tick);
        window.StartTicks(kTickMs);
        window.ShowModal();
    } else if (dialog.GetEndResult() == 0) {
        dialog.OnOK();
    }
    m_Window = previous;
    dialog.OnDestroy();
    return dialog.GetEndResult();
}

void CWxCancelDialogWindow::PostEndRequest(std::weak_ptr<CCancelProcessDialog> dialog) {
    if (wxTheApp == nullptr)
        return;
    // Any thread: the user-interface thread ends the dialog while it is still the open one.
    wxTheApp->CallAfter([this, dialog] {
        // The model may be gone, or another dialog open, by the time this runs; either way nothing
        // is ended. The callback holds a plain this, so this object must outlive queued calls.
        std::shared_ptr<CCancelProcessDialog> model = dialog.lock();
        if (model && m_Window != nullptr && &m_Window->GetModel() == model.get())
            m_Window->EndByRequest();
    });
}

void CWxCancelDialogWindow::Refresh(CCancelProcessDialog& dialog) {
    if (m_Window != nullptr && &m_Window->GetModel() == &dialog)
        m_Window->ShowModelState();
}
