#pragma once
// On GTK a window under a modal dialog still shows a tooltip where the pointer rests, drawn over
// the dialog and left there (GTK's tooltips ignore the dialog's hold on input). From this call on,
// a button (every tooltip of the program is on one: the toolbar's buttons, a dialog's) shows none
// while a modal window it is not part of holds the input, and a tooltip already shown when a modal
// window opens is taken away. Once is enough; later calls do nothing.
void KeepTooltipsOffBlockedButtons();
