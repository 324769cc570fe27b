#pragma once
// Wizard sheets in the window tests: a sheet expected modally, acted on by the test, and a
// sheet's control found by its id.

#include <wx/testing.h>

#include <functional>

#include "explorer/ui/wizard_sheet_dialog.h"

// A sheet shown modally: the test acts on the dialog and answers how it ended.
class ExpectSheet : public wxExpectModalBase<CWizardSheetDialog> {
public:
    explicit ExpectSheet(std::function<void(CWizardSheetDialog&)> act) : m_Act(std::move(act)) {}

protected:
    int OnInvoked(CWizardSheetDialog* dialog) const override {
        m_Act(*dialog);
        return dialog->GetSheet().IsEnded() ? dialog->GetSheet().GetResult() : wizard::kResultCancel;
    }

private:
    std::function<void(CWizardSheetDialog&)> m_Act;
};

// The sheet's control of that id and type; null when there is none.
template <class T>
T* Control(wxWindow& dialog, int id) {
    return dynamic_cast<T*>(dialog.FindWindow(id));
}

// The control lies whole inside the sheet's client area and every window around it: nothing of
// it is cut off (the sheet need not be on screen; its sizers have placed it).
inline bool LiesWholeInside(const wxWindow& sheet, const wxWindow* control) {
    if (control == nullptr || control->GetSize().x <= 0 || control->GetSize().y <= 0)
        return false;
    wxRect rect(control->GetPosition(), control->GetSize());
    for (const wxWindow* around = control->GetParent(); around != nullptr; around = around->GetParent()) {
        if (!wxRect(around->GetClientSize()).Contains(rect))
            return false;
        if (around == &sheet)
            return true;
        rect.Offset(around->GetPosition() + around->GetClientAreaOrigin());
    }
    return false;
}

// The window below root showing that label; null when none does.
inline wxWindow* FindLabel(wxWindow& root, const wxString& label) {
    for (wxWindow* child : root.GetChildren()) {
        if (child->GetLabel() == label)
            return child;
        if (wxWindow* found = FindLabel(*child, label))
            return found;
    }
    return nullptr;
}
