#pragma once
// A wizard sheet shown modally, for wxTEST_DIALOG: the test acts on the dialog and the sheet's end
// (Cancel unless the actions ended it) is what the modal loop answers.
#include <wx/testing.h>

#include <functional>

#include "explorer/ui/wizard_sheet_dialog.h"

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
