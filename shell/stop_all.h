#pragma once
// Application-wide stop-all, start-all and the question whether every document may close.
//
// The two stop events are what the document task threads and the hint drains watch: the stop
// request stays set after a stop-all until the next start-all clears it.

#include "celltree/cell_task_events.h"
#include "platform/event.h"
#include "shell/shell_document.h"

class IStopAllHost {
public:
    virtual ~IStopAllHost() = default;
    // Forced termination of whatever still runs in every cell document, with the modal
    // cancel-process dialog; true when the user pressed Cancel (1 when no dialog existed).
    virtual int TerminateAllDocuments() { return 1; }
    // Asks about every modified document before any is closed: false (every document still open)
    // when the user cancelled or a save failed.
    virtual bool SaveAllModified() { return true; }
    // Marks every document unchanged without a question: the changes not saved are dropped.
    virtual void DropUnsavedChanges() {}
    // Saves the workspace (options and open documents).
    virtual void SaveWorkspace() {}
};

class CStopAll {
public:
    CStopAll(IShellDocumentList& documents, IStopAllHost& host);

    // Sets the stop request, clears stop-done, cancels the documents template by template until
    // stop-done is found set before a template, then the forced termination.
    int CancelAll();
    // Clears both events and starts the automatic commands of every document.
    void StartupAll();
    // False as soon as one document refuses (it has told the user) or the user cancels a save
    // question; else saves the workspace while every document is still open.
    bool CanCloseAll();
    // Before a close that cannot be refused (the session ends; the login after the user manager
    // failed, once every modified document has been answered): nothing is asked, since no answer
    // could keep the program; changes not saved are dropped, never written to the user's files
    // unasked. The workspace is saved as on every close.
    void PrepareForcedClose();

    bool IsStopRequested() const { return m_hStopRequest.IsSet(); }
    platform::Event& StopRequest() { return m_hStopRequest; }
    platform::Event& StopDone() { return m_hStopDone; }

private:
    IShellDocumentList& m_Documents;
    IStopAllHost& m_Host;
    // The process's stop request, which every cell document's drain reads.
    platform::Event m_hStopRequest = GetStopRequestEvent();
    platform::Event m_hStopDone{platform::EventReset::Manual, false};
};
