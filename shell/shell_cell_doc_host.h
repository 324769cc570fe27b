#pragma once
// The window half of the cell documents' host as the window program provides it: the stop
// request of stop-all, the timer routine for a flush, the menu-bar refresh and the "save
// changes?" question. The automatic start-up is the engine's (ScopedEngineServices).

#include <functional>

#include "celltree/cell_doc_host.h"

class CStopAll;
class CTimerRoutine;

class CShellCellDocHost : public ICellDocWindowHost {
 public:
    CShellCellDocHost(CStopAll& stopAll, CTimerRoutine& timer, std::function<void()> refreshMenuBar);

    bool IsStopRequested() override;
    void RunTimerRoutine() override;
    void RefreshMenuBar() override;
    // "Save changes to <title>?" with Yes, No and Cancel.
    int AskSaveChanges(const std::string& title) override;

 private:
    CStopAll& m_StopAll;
    CTimerRoutine& m_Timer;
    std::function<void()> m_RefreshMenuBar;
};
