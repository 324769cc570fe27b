#include "foundation/save_question.h"

#include "foundation/text_utils.h"
#include "foundation/user_interface.h"

int AskSaveChanges(const std::string& title) {
    MessageBoxRequest box;
    box.text = "Save changes to " + DisplayName(title) + "?";
    box.type = MB_YESNOCANCEL | MB_ICONEXCLAMATION;
    return CurrentUserInterface().ShowMessageBox(box);
}
