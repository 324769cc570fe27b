#pragma once
// What a cell document needs from outside the cell tree, in two services:
//
// ICellDocWindowHost, installed by the window program: the timer routine and the main window for
// a flush, the menu bar, the "save changes?" question and the service
// hand-over. Its null form (no window program): nothing is stopped, pumped or refreshed, the
// question answers Cancel (the document stays open, nothing is lost or overwritten) and the
// hand-over fails.
//
// ICellDocEngineHost, installed by the engine (ScopedEngineServices, engine/engine_services.h):
// the machines' command-queue dispatcher, the file-search poll, what the document's task threads
// and commands ask of commands and machines (a run's poll and forced end, the transfer flags, the
// machine's room for another task, Run Schedule). Its null form dispatches and polls nothing and
// answers from the nodes' common interface.
//
// Both are called on the document's (user-interface) thread, except the run's poll and forced end,
// which the document's task threads call. See installed_service.h for installing them.

#include <cstdint>
#include <string>

#include "foundation/installed_service.h"

class CCellDoc;
class CCellNodeBase;
namespace platform {
class Event;
}

class ICellDocWindowHost {
public:
    virtual ~ICellDocWindowHost() = default;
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
    // A machine's command queue changed: its dispatcher runs.
    virtual void RunCommandQueue(CCellNodeBase* /*machine*/) {}
    // Polls the global file-search table once.
    virtual void PollFileSearchTasks() {}

    // A command's run, looked at once: 0 idle, a positive number busy, -1 when cancel (may be
    // null) is set. Any thread. The null form asks the node's PollTasks.
    virtual int PollCommandRun(CCellNodeBase* command, platform::Event* cancel);
    // Ends a command's run at once, whatever state it is in. Any thread. The null form forces
    // the node's tasks to end.
    virtual void TerminateCommandRun(CCellNodeBase* command);
    // The command's current transfer flags (1 send, 2 receive, further bits of the run). The
    // null form: the send and receive bits from the node.
    virtual uint32_t GetTransferFlags(const CCellNodeBase* command);
    // The machine may start another command now: it allows several tasks or runs none. The null
    // form: it runs nothing.
    virtual bool CanStartAnotherTask(const CCellNodeBase* machine);
    // The machine has a schedule node; null form: no.
    virtual bool HasScheduleNode(const CCellNodeBase* /*machine*/) { return false; }
    // Run Schedule of the machine; null form: nothing.
    virtual void RunSchedule(CCellNodeBase* /*machine*/) {}
    // Whether a file name another program asks a command to transfer (the request pipe's
    // addFileByName) stays within the command's folders. The null form, which knows no folders,
    // refuses an empty name, a ".." component and a full path.
    virtual bool AcceptsRequestedFile(CCellNodeBase* command, const std::string& fileName);
    // A document was opened with this tree: what killed writers left in the folders its commands
    // write to goes. The null form knows no folders.
    virtual void SweepLeftoversOf(CCellNodeBase& /*root*/) {}
};

template <>
ICellDocWindowHost& NullServiceOf<ICellDocWindowHost>();
template <>
ICellDocEngineHost& NullServiceOf<ICellDocEngineHost>();

inline ICellDocWindowHost& GetCellDocWindowHost() { return InstalledService<ICellDocWindowHost>::Get(); }
inline ICellDocEngineHost& GetCellDocEngineHost() { return InstalledService<ICellDocEngineHost>::Get(); }
using ScopedCellDocWindowHost = InstalledService<ICellDocWindowHost>::Scope;
using ScopedCellDocEngineHost = InstalledService<ICellDocEngineHost>::Scope;
