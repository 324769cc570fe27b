/*
 * Builds the window of a job document: the tree on the left, the list on the right, both working
 * on one model. The list gets the tree as its row editor, so deleting or renaming a row runs
 * through the tree's code. The two pane pointers are null once the panes are destroyed, and the
 * methods that use them check for that first.
 */
#include "jobs/ui/job_frame.h"

#include "jobs/job_doc.h"
#include "jobs/ui/job_list_view.h"
#include "jobs/ui/job_tree_view.h"
#include "jobs/ui/job_window_services.h"

namespace {

wxMenuBar* CreateJobMenuBar() {
    const JobWindowServices& services = GetJobWindowServices();
    return services.createMenuBar ? services.createMenuBar(kJobMenuResource) : nullptr;
}

}  // namespace

// Half and half until the user moves the sash.
CJobSplitterWnd::CJobSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CJobDoc& model)
    : CSplitDocFrame(document, view, parent, CreateJobMenuBar(), 0.5), m_Model(model) {
    m_Tree = new CJobTView(GetSplitter(), model);
    m_List = new CJobLView(GetSplitter(), model);
    m_List->SetRowEditor(m_Tree);
    SplitPanes(m_Tree, m_List);
}

void CJobSplitterWnd::InitialUpdate() {
    if (m_Tree == nullptr)
        return;
    m_Updated = true;
    m_Tree->InitialUpdate();
    m_List->InitialUpdate();
    m_Tree->SetFocus();
}

void CJobSplitterWnd::OnPanesDestroyed() {
    m_Tree = nullptr;
    m_List = nullptr;
}

void CJobSplitterWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    if (m_Tree == nullptr)
        return;
    // The focus is in the list's own row window.
    if (wxWindow* focus = wxWindow::FindFocus(); focus == m_List || m_List->IsDescendant(focus))
        steps.push_back(&m_List->GetCommands());
    // The order decides who gets a command first: the focused list, then the tree, then the
    // document.
    steps.push_back(&m_Tree->GetCommands());
    steps.push_back(&m_Model.GetCommands());
}
