#pragma once
// The MDI child frame of a job document: the job tree and the job list side by side, each half
// the width, and the job document's menu (127). Its steps of the command path: the list while it
// has the focus (its List View and Detail View), the tree, then the document.

#include <wx/docmdi.h>

#include "foundation/command_table.h"

class CJobDoc;
class CJobLView;
class CJobTView;
class wxSplitterWindow;

inline constexpr uint32_t kJobMenuResource = 127;

class CJobSplitterWnd : public wxDocMDIChildFrame, public ICommandStepSource {
public:
    CJobSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CJobDoc& model);

    // The tree's items and the list's columns and rows, once the document is new or read.
    void InitialUpdate();
    bool HasInitialUpdate() const { return m_Updated; }
    // The panes go with the view, before the document does.
    void DestroyPanes();

    CJobTView* GetTreePane() const { return m_Tree; }
    CJobLView* GetListPane() const { return m_List; }
    wxSplitterWindow* GetSplitter() const { return m_Splitter; }

    // ICommandStepSource
    void AppendCommandSteps(std::vector<ICommandTarget*>& steps) override;

private:
    CJobDoc& m_Model;
    wxSplitterWindow* m_Splitter = nullptr;
    CJobTView* m_Tree = nullptr;
    CJobLView* m_List = nullptr;
    bool m_SashMovedByUser = false;
    bool m_Updated = false;
};
