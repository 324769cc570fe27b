#pragma once
// The window half of the cell documents' host as the window program provides it: the timer
// routine for a flush, the menu-bar refresh and the "save changes?" question. The stop request is
// the process-wide event (celltree/cell_task_events.h); the automatic start-up is the engine's.

#include <functional>

#include "celltree/cell_doc_host.h"

class CStopAll;
class CTimerRoutine;

class CShellCellDocHost : public ICellDocWindowHost {
public:
    CShellCellDocHost(CStopAll& stopAll, CTimerRoutine& timer, std::function<void()> refreshMenuBar);

    void RunTimerRoutine() override;
    void RefreshMenuBar() override;
    // "Save changes to <title>?" with Yes, No and Cancel.
    int AskSaveChanges(const std::string& title) override;
    // "Save for DNC Service": the service's "StartupFile" (only an administrator may write it).
    bool InstallStartupFile(const std::string& path) override;

private:
    CStopAll& m_StopAll;
    CTimerRoutine& m_Timer;
    std::function<void()> m_RefreshMenuBar;
};
