#pragma once
// Dialogs in the language catalogue's words: while it is installed, every dialog that carries a
// program dialog id takes its title and the labels of its controls (by their program ids; OK is
// 1, Cancel 2) from the current resource module as it is shown. A panel inside a window that
// carries an id of its own (a property page, a wizard page, a tab of the cell view) is a dialog of
// that id: its controls take that dialog's texts, and its title names its tab in a book. Texts
// the module lacks stay as the program built them. Once texts were replaced the window is laid
// out again (a dialog grows and is placed again over its owner, wholly on the screen), so a
// longer translation is never cut.

#include <wx/eventfilter.h>

#include <cstdint>

class wxWindow;

// Applies the texts of dialog dialogId (0: none of its own, only its pages') to the window and
// its controls; true when a text changed. Lays nothing out.
bool ApplyLanguageDialogTexts(wxWindow& dialog, uint32_t dialogId);
// Applies the texts of the window's own dialog id (and its pages') and lays the window out again
// when one changed: windows made after their dialog showed (a page, a tab) call it once made.
void ApplyLanguageTexts(wxWindow& window);

class CLanguageDialogTexts final : public wxEventFilter {
public:
    CLanguageDialogTexts();
    ~CLanguageDialogTexts() override;
    CLanguageDialogTexts(const CLanguageDialogTexts&) = delete;
    CLanguageDialogTexts& operator=(const CLanguageDialogTexts&) = delete;

    int FilterEvent(wxEvent& event) override;
};
