/*
 * Shows the entries of one job folder as rows of a list control. Updates from the document arrive
 * in OnJobUpdate, which refills the rows through FillFolder; the rows hold plain pointers to nodes
 * the document owns, so the list has to be refilled after a node is removed. Changing the display
 * mode also rebuilds the rows, from the remembered folder. Column widths pass through a table
 * shared by the job lists, and Delete and Rename are handed to the row editor.
 */
#include "jobs/ui/job_list_view.h"

#include <algorithm>

#include "celltree/node_images.h"
#include "foundation/column_widths.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/ui/send_command.h"
#include "jobs/job_list_model.h"
#include "jobs/ui/job_pictures.h"
#include "security/ui/wx_text.h"

namespace {

// The index is the mode number: 0 large icons, 1 report, 2 small icons, 3 list. ModeOfCommand and
// GetViewMode rely on this order.
constexpr long kModeStyles[] = {wxLC_ICON, wxLC_REPORT, wxLC_SMALL_ICON, wxLC_LIST};
constexpr long kModeMask = wxLC_ICON | wxLC_REPORT | wxLC_SMALL_ICON | wxLC_LIST;

// Gives -1 for a command that is no display mode; SetViewMode ignores that value.
int ModeOfCommand(uint32_t id) {
    switch (id) {
    case job_commands::kLargeIcons: return 0;
    case job_commands::kDetailView: return 1;
    case job_commands::kSmallIcons: return 2;
    case job_commands::kListView: return 3;
    default: return -1;
    }
}

// SortItems passes the item data of two rows, which FillFolder set to their node pointers, and the
// column as the extra argument.
int wxCALLBACK CompareRows(wxIntPtr a, wxIntPtr b, wxIntPtr column) {
    return job_list::CompareItems(reinterpret_cast<const CNode*>(a), reinterpret_cast<const CNode*>(b),
                                  static_cast<int>(column));
}

}  // namespace

CJobLView::CJobLView(wxWindow* parent, CJobDoc& document)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME),
      m_Document(document) {
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) { SortByColumn(event.GetColumn()); });
    // The width is final once the drag has ended.
    Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& event) {
        // At this point the control may still report the old width, so reading it waits until the
        // event has been handled.
        CallAfter([this] { RememberColumnWidths(); });
        event.Skip();
    });
    // Columns the user never sized follow the pane's width (the pane has none yet when they are made).
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip lets the control do its own layout for the new size as well.
        event.Skip();
        FitColumns();
    });
    Bind(wxEVT_KEY_DOWN, &CJobLView::OnKeyDown, this);
    for (uint32_t id : {job_commands::kListView, job_commands::kDetailView})
        m_Commands.Add(id, [this, id] { SetViewMode(ModeOfCommand(id)); });
    // Delete and Rename act on the row in front, through the tree's own question and dialog.
    const auto rowInFront = [this] { return m_RowEditor != nullptr && GetFocusedNode() != nullptr; };
    // Wraps an action so that it looks up the focused row when the command runs, not when it is
    // registered. The checks are repeated there because the focus or the editor can be gone by
    // then.
    const auto onRowInFront = [this](auto act) {
        return [this, act] {
            if (CNode* node = GetFocusedNode(); node != nullptr && m_RowEditor != nullptr)
                act(*m_RowEditor, *node);
        };
    };
    m_Commands.Add(job_commands::kDelete,
                   onRowInFront([](IJobRowEditor& editor, CNode& node) { editor.DeleteNode(node); }), rowInFront);
    m_Commands.Add(job_commands::kRename,
                   onRowInFront([](IJobRowEditor& editor, CNode& node) { editor.RenameNode(node); }), rowInFront);
    m_Document.AddView(this);
}

// Takes the list off the document's views, so that no later update reaches a destroyed window.
CJobLView::~CJobLView() { m_Document.RemoveView(this); }

void CJobLView::InitialUpdate() {
    m_Large = MakeJobImageList(GetViewIconSize(true));
    m_Small = MakeJobImageList(GetViewIconSize(false));
    // SetImageList leaves ownership with the caller, so m_Large and m_Small must live as long as
    // the control shows them.
    SetImageList(m_Large.get(), wxIMAGE_LIST_NORMAL);
    SetImageList(m_Small.get(), wxIMAGE_LIST_SMALL);
    if (!InReportView())
        SetSingleStyle(wxLC_REPORT);
    InsertColumns();
    FillFolder(m_Document.GetRoot());
}

void CJobLView::InsertColumns() {
    DeleteAllColumns();
    const int clientWidth = GetClientSize().GetWidth();
    for (int column = 0; column < job_list::kColumnCount; ++column) {
        // The :: picks the program's width table; without it the control's own method of the same
        // name would be found.
        const int remembered = ::GetColumnWidth(ColumnWidthRow::JobList, static_cast<size_t>(column));
        InsertColumn(column, ToWx(LoadResourceString(job_list::kColumnTitleIds[column])),
                     column == 0 ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_RIGHT,
                     job_list::InitialColumnWidth(remembered, clientWidth));
    }
}

// Applies the same width rule as InsertColumns to columns that already exist. Outside report mode
// there are no columns to size.
void CJobLView::FitColumns() {
    if (!InReportView())
        return;
    const int clientWidth = GetClientSize().GetWidth();
    for (int column = 0; column < GetColumnCount(); ++column) {
        const int remembered = ::GetColumnWidth(ColumnWidthRow::JobList, static_cast<size_t>(column));
        if (const int width = job_list::InitialColumnWidth(remembered, clientWidth); width != GetColumnWidth(column))
            SetColumnWidth(column, width);
    }
}

// Replaces the rows with those of the node's folder, in the order FolderRows gives, so an earlier
// sort by column does not carry over.
void CJobLView::FillFolder(CNode* node) {
    DeleteAllItems();
    m_ListedFolder = job_list::ListedFolder(node);
    const std::vector<job_list::Row> rows = job_list::FolderRows(node);
    long index = 0;
    for (const job_list::Row& row : rows) {
        const long item = InsertItem(index++, NameToWx(row.columns[0]), row.image);
        // GetRowNode, FindNodeRow and the sorting get the node back from this pointer; a row
        // without it could not be acted on.
        SetItemPtrData(item, reinterpret_cast<wxUIntPtr>(row.node));
        if (InReportView())
            for (int column = 1; column < job_list::kColumnCount; ++column)
                SetItem(item, column, NameToWx(row.columns[column]));
    }
}

// Out-of-range modes and the current mode return early, which saves a needless rebuild and keeps
// the index into kModeStyles valid.
void CJobLView::SetViewMode(int mode) {
    if (mode < 0 || mode > 3 || GetViewMode() == mode)
        return;
    // Changing the mode empties the list: put columns and rows back.
    SetSingleStyle(kModeStyles[mode]);
    if (mode == 1)
        InsertColumns();
    FillFolder(m_ListedFolder);
}

// Compares just the mode bits of the window style, since the style also carries border and other
// flags.
int CJobLView::GetViewMode() const {
    const long style = GetWindowStyleFlag() & kModeMask;
    for (int mode = 0; mode < 4; ++mode)
        if (style == kModeStyles[mode])
            return mode;
    return -1;
}

void CJobLView::SortByColumn(int column) { SortItems(CompareRows, column); }

// Stores the widths of the whole row, not just the dragged column's. With four columns shown,
// entries 0 to 3 get real widths and the remaining ones 0.
void CJobLView::RememberColumnWidths() {
    for (size_t column = 0; column < kColumnWidthColumns; ++column) {
        const int width = static_cast<int>(column) < GetColumnCount() ? GetColumnWidth(static_cast<int>(column)) : 0;
        ::SetColumnWidth(ColumnWidthRow::JobList, column, width);
    }
}

// Walks the rows from the top, so the answer is a position that the next sort or refill can make
// out of date.
long CJobLView::FindNodeRow(const CNode* node) const {
    for (long row = 0; row < GetItemCount(); ++row)
        if (GetRowNode(row) == node)
            return row;
    return -1;
}

CNode* CJobLView::GetRowNode(long row) const { return reinterpret_cast<CNode*>(GetItemData(row)); }

CNode* CJobLView::GetFocusedNode() const {
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return row >= 0 ? GetRowNode(row) : nullptr;
}

void CJobLView::OnKeyDown(wxKeyEvent& event) {
    // Del and F2 are Delete and Rename: they go the command path, whose first step the list is
    // while it has the focus.
    if (event.HasAnyModifiers() ||
        !SendDeleteRenameKey(*this, event.GetKeyCode(), job_commands::kDelete, job_commands::kRename))
        event.Skip();
}

void CJobLView::OnJobUpdate(IJobView*, CNode* node) {
    // A null node means there is nothing to list. The remembered folder is dropped too, so a later
    // mode change does not fill from it.
    if (node == nullptr) {
        DeleteAllItems();
        m_ListedFolder = nullptr;
        return;
    }
    FillFolder(node);
    // For a file entry the list shows its parent folder, so the file's own row is scrolled into
    // sight.
    if (AsJobFile(node) != nullptr)
        if (const long row = FindNodeRow(node); row >= 0)
            EnsureVisible(row);
}

void CJobLView::OnJobMenuCommand(uint32_t commandId) { SetViewMode(ModeOfCommand(commandId)); }
