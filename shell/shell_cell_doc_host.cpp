/*
 * Hands the cell documents' window requests on to the timer routine, the menu-bar callback, the
 * save question and the service's startup value. The timer is held by reference and must outlive
 * the host.
 */
#include "shell/shell_cell_doc_host.h"

#include "foundation/save_question.h"
#include "shell/service_control.h"
#include "shell/stop_all.h"
#include "shell/timer_routine.h"

CShellCellDocHost::CShellCellDocHost(CStopAll& stopAll, CTimerRoutine& timer, std::function<void()> refreshMenuBar)
    : m_StopAll(stopAll), m_Timer(timer), m_RefreshMenuBar(std::move(refreshMenuBar)) {}

void CShellCellDocHost::RunTimerRoutine() { m_Timer.Timer(0); }

void CShellCellDocHost::RefreshMenuBar() {
    // An empty std::function throws when called, so a host made without a callback skips the
    // refresh.
    if (m_RefreshMenuBar)
        m_RefreshMenuBar();
}

int CShellCellDocHost::AskSaveChanges(const std::string& title) { return ::AskSaveChanges(title); }

bool CShellCellDocHost::InstallStartupFile(const std::string& path) {
    return CServiceGlobal::InstallStartupFile(path.c_str());
}
