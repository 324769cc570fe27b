#include "jobs/ui/job_frame.h"

#include <wx/menu.h>
#include <wx/splitter.h>

#include "jobs/job_doc.h"
#include "jobs/ui/job_list_view.h"
#include "jobs/ui/job_tree_view.h"
#include "jobs/ui/job_window_services.h"

CJobSplitterWnd::CJobSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CJobDoc& model)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_Model(model) {
    const JobWindowServices& services = GetJobWindowServices();
    if (wxMenuBar* bar = services.createMenuBar ? services.createMenuBar(kJobMenuResource) : nullptr)
        SetMenuBar(bar);
    m_Splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
    m_Splitter->SetMinimumPaneSize(1);
    m_Tree = new CJobTView(m_Splitter, model);
    m_List = new CJobLView(m_Splitter, model);
    m_Splitter->SplitVertically(m_Tree, m_List);
    // Half and half until the user moves the sash (the frame grows into its tab).
    m_Splitter->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        if (!m_SashMovedByUser && event.GetSize().x > 0)
            m_Splitter->SetSashPosition(event.GetSize().x / 2, false);
        event.Skip();
    });
    m_Splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& event) {
        m_SashMovedByUser = true;
        event.Skip();
    });
}

void CJobSplitterWnd::InitialUpdate() {
    if (m_Tree == nullptr)
        return;
    m_Updated = true;
    m_Tree->InitialUpdate();
    m_List->InitialUpdate();
    m_Tree->SetFocus();
}

void CJobSplitterWnd::DestroyPanes() {
    if (m_Splitter == nullptr)
        return;
    m_Splitter->Destroy();
    m_Splitter = nullptr;
    m_Tree = nullptr;
    m_List = nullptr;
}

void CJobSplitterWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    if (m_Tree == nullptr)
        return;
    if (wxWindow::FindFocus() == m_List)
        steps.push_back(&m_List->GetCommands());
    steps.push_back(&m_Tree->GetCommands());
    steps.push_back(&m_Model.GetCommands());
}
