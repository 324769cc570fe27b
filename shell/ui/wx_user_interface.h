#pragma once
// The message boxes the core asks for, shown as wx dialogs on the user-interface thread. A call
// from another thread is handed to the user-interface thread and waits for the answer.

#include "foundation/user_interface.h"

class CWxUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override;

private:
    static int ShowOnThisThread(const MessageBoxRequest& request);
};
