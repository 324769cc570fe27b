#pragma once
// The message boxes the core asks for, shown as wx dialogs on the user-interface thread. A call
// from another thread is handed to the user-interface thread and waits for the answer.

#include <wx/weakref.h>

#include "foundation/user_interface.h"
#include "shell/ui/splash_window.h"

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
