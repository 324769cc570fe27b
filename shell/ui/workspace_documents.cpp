#include "shell/ui/workspace_documents.h"

#include <wx/splitter.h>

#include <cmath>

#include "shell/ui/cell_frame.h"
#include "shell/ui/ui_text.h"
#include "shell/ui/web_document.h"

namespace {

// A splitter as rows and columns: the two panes along its split, one pane across it.
void ReadSplitter(const wxSplitterWindow* splitter, std::vector<SplitterPaneSize>& rows,
                  std::vector<SplitterPaneSize>& cols) {
    if (splitter == nullptr || !splitter->IsSplit())
        return;
    const int minimum = splitter->GetMinimumPaneSize();
    const wxSize one = splitter->GetWindow1()->GetSize();
    const wxSize two = splitter->GetWindow2()->GetSize();
    if (splitter->GetSplitMode() == wxSPLIT_VERTICAL) {
        cols = {{one.GetWidth(), minimum}, {two.GetWidth(), minimum}};
        rows = {{one.GetHeight(), minimum}};
    } else {
        rows = {{one.GetHeight(), minimum}, {two.GetHeight(), minimum}};
        cols = {{one.GetWidth(), minimum}};
    }
}

void ApplySplitter(wxSplitterWindow* splitter, const std::vector<SplitterPaneSize>& rows,
                   const std::vector<SplitterPaneSize>& cols) {
    if (splitter == nullptr || !splitter->IsSplit())
        return;
    const std::vector<SplitterPaneSize>& along = splitter->GetSplitMode() == wxSPLIT_VERTICAL ? cols : rows;
    if (along.size() < 2)
        return;
    if (along[0].minimum > 0)
        splitter->SetMinimumPaneSize(along[0].minimum);
    // The panes take their stored shares of the splitter as it is now: a layout stored in a larger
    // frame (maximised, say) would otherwise squeeze the second pane to a sliver.
    const int total = along[0].current + along[1].current;
    const wxSize size = splitter->GetSize();
    const int available =
        (splitter->GetSplitMode() == wxSPLIT_VERTICAL ? size.GetWidth() : size.GetHeight()) - splitter->GetSashSize();
    int position = along[0].current;
    if (along[0].current >= 0 && along[1].current >= 0 && total > 0 && available > 0)
        position = static_cast<int>(std::lround(static_cast<double>(along[0].current) * available / total));
    splitter->SetSashPosition(position);
    // Later resizes (the frame laid out, the user's) keep those shares too.
    if (along[0].current >= 0 && along[1].current >= 0 && total > 0)
        splitter->SetSashGravity(static_cast<double>(along[0].current) / total);
}

}  // namespace

std::vector<WorkspaceDocument> CWxWorkspaceDocuments::ListOpenDocuments() {
    std::vector<WorkspaceDocument> list;
    // The manager keeps the documents in the order they opened, which is the order of their tabs
    // (GTK appends each child frame's page): the next start reopens them as the user saw them.
    for (wxDocument* document : m_Manager.GetDocumentsVector()) {
        // A web document is a view of an address, no file: it is not reopened.
        if (dynamic_cast<CWebDoc*>(document) != nullptr)
            continue;
        // A document never saved has only its made-up name ("unnamed1"), no file to reopen.
        if (!document->GetDocumentSaved())
            continue;
        WorkspaceDocument entry;
        entry.pathName = ToUtf8(document->GetFilename());
        wxView* view = document->GetFirstView();
        wxWindow* frame = view != nullptr ? view->GetFrame() : nullptr;
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(frame)) {
            const wxRect rect = top->GetRect();
            entry.rectangle = WorkspaceRect{rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1};
            if (top->IsIconized())
                entry.showState =
                    top->IsMaximized() ? WorkspaceShowState::MinimizedFromMaximized : WorkspaceShowState::Minimized;
            else if (top->IsMaximized())
                entry.showState = WorkspaceShowState::Maximized;
        }
        if (auto* cellFrame = dynamic_cast<CCellSplitterWnd*>(frame)) {
            WorkspaceSplitters splitters;
            ReadSplitter(cellFrame->GetOuterSplitter(), splitters.horzRows, splitters.horzCols);
            ReadSplitter(cellFrame->GetInnerSplitter(), splitters.vertRows, splitters.vertCols);
            entry.splitters = splitters;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

bool CWxWorkspaceDocuments::ReopenDocument(const WorkspaceDocument& entry) {
    wxDocument* document = m_Manager.CreateDocument(ToWx(entry.pathName), wxDOC_SILENT);
    if (document == nullptr || document->GetFirstView() == nullptr)
        return false;
    auto* cellFrame = dynamic_cast<CCellSplitterWnd*>(document->GetFirstView()->GetFrame());
    if (cellFrame != nullptr && entry.splitters) {
        ApplySplitter(cellFrame->GetOuterSplitter(), entry.splitters->horzRows, entry.splitters->horzCols);
        ApplySplitter(cellFrame->GetInnerSplitter(), entry.splitters->vertRows, entry.splitters->vertCols);
    }
    return true;
}
