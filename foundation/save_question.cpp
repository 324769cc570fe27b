/*
 * Fills the document's display name into the save question, shows it through the current user
 * interface and hands back that call's answer unchanged.
 */
#include "foundation/save_question.h"

#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

int AskSaveChanges(const std::string& title) {
    MessageBoxRequest box;
    box.text = FormatResourceString(window_string::kSaveChanges, {DisplayName(title)});
    box.type = MB_YESNOCANCEL | MB_ICONEXCLAMATION;
    return CurrentUserInterface().ShowMessageBox(box);
}
