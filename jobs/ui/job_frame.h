#pragma once
// The MDI child frame of a job document: the job tree and the job list side by side, each half
// the width, and the job document's menu (127). Its steps of the command path: the list while it
// has the focus (its List View and Detail View, Delete and Rename of its row in front), the tree,
// then the document.

#include "foundation/command_table.h"
#include "foundation/ui/split_doc_frame.h"

class CJobDoc;
class CJobLView;
class CJobTView;

inline constexpr uint32_t kJobMenuResource = 127;

class CJobSplitterWnd : public CSplitDocFrame, public ICommandStepSource {
public:
    CJobSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CJobDoc& model);

    // The tree's items and the list's columns and rows, once the document is new or read.
    void InitialUpdate();
    bool HasInitialUpdate() const { return m_Updated; }

    CJobTView* GetTreePane() const { return m_Tree; }
    CJobLView* GetListPane() const { return m_List; }

    // ICommandStepSource
    void AppendCommandSteps(std::vector<ICommandTarget*>& steps) override;

private:
    void OnPanesDestroyed() override;

    CJobDoc& m_Model;
    CJobTView* m_Tree = nullptr;
    CJobLView* m_List = nullptr;
    bool m_Updated = false;
};
