#pragma once
// The question every modified document asks before it closes, worded and titled alike for each
// document type.

#include <string>

// "Save changes to <title>?" with Yes, No and Cancel under the program's title: IDYES, IDNO or
// IDCANCEL.
int AskSaveChanges(const std::string& title);
