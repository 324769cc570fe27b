#pragma once
// The shell's view of an open document: what the timer routine, stop-all and close-all ask of
// it. The window layer adapts each of its document types (cell, and later shop floor) to it;
// tests use fakes. Documents are grouped by their template, in template order.

#include <vector>

class IShellDocument {
public:
    virtual ~IShellDocument() = default;
    // Drains the document's queue into its views (cell documents: hints; shop floor: transfer
    // records). The argument is passed through and not used.
    virtual void ProcessQueued(int argument) = 0;
    // Cancels every task of the document.
    virtual void CancelAll() {}
    // Starts every automatic start-up command of the document.
    virtual void StartupAll() {}
    // False (after telling the user) while transfers run.
    virtual bool CanCloseDocument() = 0;
};

class IShellDocumentList {
public:
    virtual ~IShellDocumentList() = default;
    // The open documents of each template, templates in their order.
    virtual std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() = 0;
};
