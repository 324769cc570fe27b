#pragma once
// What a cell document needs from outside the cell tree, in two services:
//
// ICellDocWindowHost, installed by the window program: the stop request, the timer routine and
// the main window for a flush, the menu bar, the "save changes?" question and the service
// hand-over. Its null form (no window program): nothing is stopped, pumped or refreshed, the
// question answers Cancel (the document stays open, nothing is lost or overwritten) and the
// hand-over fails.
//
// ICellDocEngineHost, installed by the engine (ScopedEngineServices, engine/engine_services.h):
// the automatic start-up, the machines' command-queue dispatcher and the file-search poll. Its
// null form starts, dispatches and polls nothing.
//
// Both are called on the document's (user-interface) thread only. See installed_service.h for
// installing them.

#include <string>

#include "foundation/installed_service.h"

class CCellDoc;
class CCellNodeBase;

class ICellDocWindowHost {
 public:
    virtual ~ICellDocWindowHost() = default;
    // The application's stop-request event is set (drains deliver at most 101 hints a call).
    virtual bool IsStopRequested() { return false; }
    // Runs the application timer routine once (a view asked for an immediate flush).
    virtual void RunTimerRoutine() {}
    // Dispatches the messages waiting for the main window.
    virtual void PumpMainWindow() {}
    // The main window refreshes its menu bar (selection changed).
    virtual void RefreshMenuBar() {}
    // The framework's "save changes?" question: IDYES, IDNO or IDCANCEL.
    virtual int AskSaveChanges(const std::string& title);
    // Stores the path as the service's start-up file; false when it cannot.
    virtual bool InstallStartupFile(const std::string& /*path*/) { return false; }
};

class ICellDocEngineHost {
 public:
    virtual ~ICellDocEngineHost() = default;
    // Starts every automatic command of the document (the start-up marker was drained).
    virtual void StartupAll(CCellDoc&) {}
    // A machine's command queue changed: its dispatcher runs.
    virtual void RunCommandQueue(CCellNodeBase* /*machine*/) {}
    // Polls the global file-search table once.
    virtual void PollFileSearchTasks() {}
};

template <>
ICellDocWindowHost& NullServiceOf<ICellDocWindowHost>();
template <>
ICellDocEngineHost& NullServiceOf<ICellDocEngineHost>();

inline ICellDocWindowHost& GetCellDocWindowHost() { return InstalledService<ICellDocWindowHost>::Get(); }
inline ICellDocEngineHost& GetCellDocEngineHost() { return InstalledService<ICellDocEngineHost>::Get(); }
using ScopedCellDocWindowHost = InstalledService<ICellDocWindowHost>::Scope;
using ScopedCellDocEngineHost = InstalledService<ICellDocEngineHost>::Scope;
