#pragma once
// Modal dialogs run for real in the window tests: each dialog the code under test shows is
// expected in order, shown in its own modal loop, and acted on from inside that loop the way a
// user acts: choosing in controls and pressing buttons, each a command event on the control that
// the dialog's own handlers answer. A dialog ends only through what its pressed buttons do; one
// still open after its actions is a failure (and is cancelled so the test goes on).

#include <gtest/gtest.h>
#include <wx/anybutton.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>

#include <deque>
#include <functional>
#include <string>
#include <typeinfo>

class ModalScript : public wxModalDialogHook {
public:
    ModalScript() { Register(); }
    ~ModalScript() override {
        Unregister();
        EXPECT_TRUE(m_Steps.empty()) << m_Steps.size() << " expected dialog(s) never shown";
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // The next dialog shown is a T; act presses its buttons.
    template <class T>
    ModalScript& Then(std::function<void(T*)> act) {
        m_Steps.push_back([act = std::move(act)](wxDialog* dialog) {
            auto* typed = dynamic_cast<T*>(dialog);
            if (typed == nullptr) {
                ADD_FAILURE() << "a " << typeid(*dialog).name() << " was shown instead of a " << typeid(T).name();
                return;
            }
            act(typed);
        });
        return *this;
    }

    int Shown() const { return m_Shown; }

protected:
    int Enter(wxDialog* dialog) override {
        ++m_Shown;
        if (m_Steps.empty()) {
            ADD_FAILURE() << "an unexpected dialog was shown: " << typeid(*dialog).name();
            return wxID_CANCEL;
        }
        auto step = std::move(m_Steps.front());
        m_Steps.pop_front();
        // Runs once the dialog's modal loop runs.
        dialog->CallAfter([dialog, step = std::move(step)] {
            step(dialog);
            if (dialog->IsModal()) {
                ADD_FAILURE() << "the dialog is still open after its actions";
                dialog->EndModal(wxID_CANCEL);
            }
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::deque<std::function<void(wxDialog*)>> m_Steps;
    int m_Shown = 0;
};

// Presses the button `id` of a dialog as a user would: it must be there, shown and enabled.
inline void PressButton(wxWindow* dialog, int id) {
    auto* button = dynamic_cast<wxAnyButton*>(dialog->FindWindow(id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    ASSERT_TRUE(button->IsShown()) << "button " << id << " is hidden";
    ASSERT_TRUE(button->IsEnabled()) << "button " << id << " is disabled";
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

// Chooses an entry of a choice control as a user would: the selection, then its event.
inline void Choose(wxChoice* choice, int index) {
    ASSERT_TRUE(choice->IsEnabled());
    ASSERT_LT(index, static_cast<int>(choice->GetCount()));
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    event.SetString(choice->GetString(static_cast<unsigned>(index)));
    choice->HandleWindowEvent(event);
}

// File > New's choice of document types: the type named (as the list shows it), confirmed with OK.
inline void ChooseDocumentType(wxSingleChoiceDialog* dialog, const wxString& type) {
    for (wxWindow* child : dialog->GetChildren())
        if (auto* types = dynamic_cast<wxListBox*>(child)) {
            const int index = types->FindString(type);
            ASSERT_NE(index, wxNOT_FOUND) << type.utf8_string();
            dialog->SetSelection(index);
        }
    PressButton(dialog, wxID_OK);
}
