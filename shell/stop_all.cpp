/*
 * Walks the open documents template by template to cancel, start or question them, and leaves
 * forced termination, saving and the workspace to the host.
 */
#include "shell/stop_all.h"

CStopAll::CStopAll(IShellDocumentList& documents, IStopAllHost& host) : m_Documents(documents), m_Host(host) {}

int CStopAll::CancelAll() {
    m_hStopRequest.Set();
    // A stop-done still set from before would end the walk ahead of the first template.
    m_hStopDone.Reset();
    for (const auto& documents : m_Documents.GetDocumentsByTemplate()) {
        if (m_hStopDone.IsSet())
            break;
        for (IShellDocument* document : documents)
            document->CancelAll();
    }
    return m_Host.TerminateAllDocuments();
}

void CStopAll::StartupAll() {
    m_hStopRequest.Reset();
    m_hStopDone.Reset();
    for (const auto& documents : m_Documents.GetDocumentsByTemplate())
        for (IShellDocument* document : documents)
            document->StartupAll();
}

bool CStopAll::CanCloseAll() {
    for (const auto& documents : m_Documents.GetDocumentsByTemplate())
        for (IShellDocument* document : documents)
            if (!document->CanCloseDocument())
                return false;
    // Asked only once no document refuses, so a refusal costs the user no save question.
    if (!m_Host.SaveAllModified())
        return false;
    m_Host.SaveWorkspace();
    return true;
}

void CStopAll::PrepareForcedClose() {
    m_Host.DropUnsavedChanges();
    m_Host.SaveWorkspace();
}
