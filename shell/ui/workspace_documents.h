#pragma once
// The workspace's view of the open documents in windows: what each document's frame shows, and
// reopening a document with its splitter sizes. Frame rectangles and states are stored, but a
// reopened frame is not placed by them: on GTK a document window is a notebook tab.

#include <wx/docview.h>

#include "shell/workspace.h"

class CWxWorkspaceDocuments : public IWorkspaceDocuments {
public:
    explicit CWxWorkspaceDocuments(wxDocManager& manager) : m_Manager(manager) {}
    std::vector<WorkspaceDocument> ListOpenDocuments() override;
    bool ReopenDocument(const WorkspaceDocument& entry) override;

private:
    wxDocManager& m_Manager;
};
