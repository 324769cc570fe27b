#pragma once
// The message boxes the core asks for, shown as wx dialogs on the user-interface thread. A call
// from another thread is handed to the user-interface thread and waits for the answer.

#include <wx/weakref.h>

#include "foundation/user_interface.h"
#include "shell/ui/splash_window.h"

class wxDialog;
class wxTopLevelWindow;

// The newest modal dialog or box on the screen, or null. A box asked for while it is up stands
// over it: a box over the main window would bring that window up (GTK presents a box's parent),
// in front of the dialog.
wxDialog* ModalDialogInFront();
// The window comes forward (restored when iconized), then every modal dialog and box over it,
// oldest first.
void BringForward(wxTopLevelWindow& frame);

class CWxUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override;
    // True when a web engine for the web views is installed (said in the trace when not).
    bool IsWebBrowserAvailable() const override;
    // Over the program's top window; the splash closes itself (CloseSplash leaves it up).
    bool ShowSplash(uint32_t milliseconds) override;
    // The splash while it is up, else null.
    CSplashWnd* GetSplash() const { return m_Splash.get(); }

private:
    static int ShowOnThisThread(const MessageBoxRequest& request);
    wxWeakRef<CSplashWnd> m_Splash;
};
