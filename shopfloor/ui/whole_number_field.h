#pragma once
// A text field that takes a whole number 0..4294967295 (the shop floor's time-outs and constants):
// letters are refused as they are typed, anything else stays as typed for the reader to judge, so
// "1,5" is refused by name instead of read as 15 as a number validator would.

#include <cstdint>
#include <string>

class wxTextCtrl;

// Digits only, blanks around them allowed, at most 4294967295: "1,5", "1.5", "+1" or "-1" are no
// whole number.
bool ParseWholeNumber(const std::string& text, uint32_t& value);

// Refuses letters as they are typed into field.
void RefuseLettersAsTyped(wxTextCtrl* field);

// field's number, or false after saying that the field called name wants a whole number; the field
// then has the focus and its text selected.
bool ReadWholeNumber(wxTextCtrl* field, const std::string& name, uint32_t& value);
