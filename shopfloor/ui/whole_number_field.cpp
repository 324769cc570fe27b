/*
 * Reads a 32-bit unsigned number from a text field in two stages: a key filter while typing, then
 * a strict parse that reports a bad entry and returns the user to it.
 */
#include "shopfloor/ui/whole_number_field.h"

#include <wx/textctrl.h>
#include <wx/wxcrt.h>

#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"
#include "security/ui/wx_text.h"

bool ParseWholeNumber(const std::string& text, uint32_t& value) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const size_t last = text.find_last_not_of(' ');
    uint64_t number = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit number never passes 42949672959 and cannot wrap,
        // however long the text is. "4294967296" fails at its last digit.
        if (number > 0xFFFFFFFFull)
            return false;
    }
    // Written only once every character has passed, so a refused text leaves the caller's value as
    // it was.
    value = static_cast<uint32_t>(number);
    return true;
}

void RefuseLettersAsTyped(wxTextCtrl* field) {
    field->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
        const wxChar typed = event.GetUnicodeKey();
        if (event.HasAnyModifiers() || typed == WXK_NONE || !wxIsalpha(typed))
            event.Skip();
    });
}

bool ReadWholeNumber(wxTextCtrl* field, const std::string& name, uint32_t& value) {
    if (ParseWholeNumber(ToUtf8(field->GetValue()), value))
        return true;
    theGlobal.MessageBoxByText(FormatResourceString(window_string::kUnsignedNumberWantedIn, {name}),
                               MB_OK | MB_ICONEXCLAMATION);
    field->SetFocus();
    field->SelectAll();
    return false;
}
