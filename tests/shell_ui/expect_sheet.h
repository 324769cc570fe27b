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
