#pragma once
// What a cell document needs from the application shell and the run engine: the stop request,
// the timer routine and the main window for a flush, the menu bar, the automatic start-up, the
// machines' command-queue dispatcher, the file-search poll and the service hand-over. The shell
// and the engine install the real one; without it nothing is stopped or started and the
// hand-over fails.

#include <string>

class CCellDoc;
class CCellNodeBase;

class ICellDocHost {
 public:
    virtual ~ICellDocHost() = default;
    // The application's stop-request event is set (drains deliver at most 101 hints a call).
    virtual bool IsStopRequested() { return false; }
    // Runs the application timer routine once (a view asked for an immediate flush).
    virtual void RunTimerRoutine() {}
    // Dispatches the messages waiting for the main window.
    virtual void PumpMainWindow() {}
    // The main window refreshes its menu bar (selection changed).
    virtual void RefreshMenuBar() {}
    // Starts every automatic command of the document (the start-up marker was drained).
    virtual void StartupAll(CCellDoc&) {}
    // A machine's command queue changed: its dispatcher runs.
    virtual void RunCommandQueue(CCellNodeBase* /*machine*/) {}
    // Polls the global file-search table once.
    virtual void PollFileSearchTasks() {}
    // Stores the path as the service's start-up file; false when it cannot.
    virtual bool InstallStartupFile(const std::string& /*path*/) { return false; }
    // The framework's "save changes?" question: IDYES, IDNO or IDCANCEL.
    virtual int AskSaveChanges(const std::string& /*title*/);
};

ICellDocHost& GetCellDocHost();

class ScopedCellDocHost {
 public:
    explicit ScopedCellDocHost(ICellDocHost& host);
    ~ScopedCellDocHost();
    ScopedCellDocHost(const ScopedCellDocHost&) = delete;
    ScopedCellDocHost& operator=(const ScopedCellDocHost&) = delete;

 private:
    ICellDocHost* m_Previous;
};
