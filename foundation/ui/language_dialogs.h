#pragma once
// Dialogs in the language library's words: while it is installed, every dialog that carries a
// program dialog id takes its title and the labels of its controls (by their program ids; OK is
// 1, Cancel 2) from the current resource module as it is shown. Dialogs without an id, and
// texts the module lacks, stay as the program built them.

#include <wx/eventfilter.h>

#include <cstdint>

class wxWindow;

// Applies the texts of dialog dialogId to the window and its controls.
void ApplyLanguageDialogTexts(wxWindow& dialog, uint32_t dialogId);

class CLanguageDialogTexts final : public wxEventFilter {
public:
    CLanguageDialogTexts();
    ~CLanguageDialogTexts() override;
    CLanguageDialogTexts(const CLanguageDialogTexts&) = delete;
    CLanguageDialogTexts& operator=(const CLanguageDialogTexts&) = delete;

    int FilterEvent(wxEvent& event) override;
};
