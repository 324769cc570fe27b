#pragma once
// The access-control dialog ("Assign Menu Permission"): the window over CAccessCtrlDialogModel.
#include <wx/dialog.h>

#include "security/access_control_model.h"

class wxChoice;
class wxListCtrl;
class wxListEvent;

class CAccessCtrlDialog : public wxDialog {
public:
    CAccessCtrlDialog(wxWindow* parent, CAccessCtrlDialogModel& model);

    wxListCtrl* AvailableList() const { return m_Available; }
    wxListCtrl* CurrentList() const { return m_Current; }
    wxChoice* AccessTypeChoice() const { return m_AccessType; }

    void AddFocused();
    void RemoveFocused();

private:
    void FillCurrent();
    void OnAccessTypeChanged(wxCommandEvent& event);
    static int FocusedRow(const wxListCtrl* list);

    CAccessCtrlDialogModel& m_Model;
    wxListCtrl* m_Available = nullptr;
    wxListCtrl* m_Current = nullptr;
    wxChoice* m_AccessType = nullptr;
};

// Runs the dialog modally; on OK the model's entries replace the source list's. True on OK.
bool RunAccessCtrlDialog(wxWindow* parent, CAccessCtrlDialogModel& model);
