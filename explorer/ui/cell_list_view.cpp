#include "explorer/ui/cell_list_view.h"

#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <optional>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/file_dialog.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/node_images.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/node_drag_image.h"
#include "explorer/ui/node_pictures.h"
#include "explorer/ui/small_dialogs.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "foundation/ui/list_column_fit.h"
#include "foundation/ui/send_command.h"
#include "foundation/user_interface.h"
#include "security/menu_permissions.h"
#include "shell/application_paths.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

// ---- Header ---------------------------------------------------------------------------------------------

CListHeaderCtrl::CListHeaderCtrl(wxListCtrl& list) : m_List(list) {}

std::vector<int> CListHeaderCtrl::GetWidths() const {
    std::vector<int> widths;
    for (int i = 0; i < m_List.GetColumnCount(); ++i)
        widths.push_back(m_List.GetColumnWidth(i));
    return widths;
}

// ---- The view -------------------------------------------------------------------------------------------

CCellListView::CCellListView(wxWindow* parent, CCellDoc& document, bool largeIcons)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS | wxBORDER_THEME),
      m_Document(document),
      m_Model(std::make_unique<CCellListModel>(document, this)),
      m_LargeIcons(largeIcons) {
    MakePictures();
    Bind(wxEVT_LIST_ITEM_FOCUSED, &CCellListView::OnItemFocused, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CCellListView::OnItemActivated, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CCellListView::OnItemRightClick, this);
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CCellListView::OnBeginLabelEdit, this);
    Bind(wxEVT_LIST_END_LABEL_EDIT, &CCellListView::OnEndLabelEdit, this);
    Bind(wxEVT_LIST_COL_CLICK, &CCellListView::OnColumnClick, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &CCellListView::OnColumnEndDrag, this);
    Bind(wxEVT_KEY_DOWN, &CCellListView::OnKeyDown, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &CCellListView::OnBeginDrag, this);
    // Columns the user never sized follow the pane's width (the pane has none yet).
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumns();
    });
    RegisterCommands();
    m_DragDrop = std::make_unique<CCellListDragDrop>(document, *this, this);
    // Nodes and desktop files are taken only while the user allows drags from the explorer.
    if (theGlobal.GetAllowExplorerDrag() != 0)
        SetDropTarget(new CCellListDropTarget(*m_DragDrop, GetRowsWindow(), *this));
    // A press on the rows is told apart from the keys while the control handles it.
    GetRowsWindow().Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        event.Skip();
        m_Pressing = true;
        CallAfter([this] { m_Pressing = false; });
    });
    m_WaitingTimer.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { ShowWaitingRow(); }, m_WaitingTimer.GetId());
    m_Connection = m_Document.AddView(this);
}

CCellListView::~CCellListView() {
    // The drop target holds the drag and drop steps: it goes first.
    SetDropTarget(nullptr);
    // A frame destroyed after its document: the temporary rows go without telling it.
    if (!m_Connection.IsConnected())
        m_Model->DetachFromDocument();
    m_Connection.Disconnect();
    // The rows go before the model and its temporary nodes.
    SetItemCount(0);
    m_Model.reset();
}

void CCellListView::MakePictures() {
    auto pictures = std::make_unique<CNodePictures>(CNodePictures::SizeFor(m_LargeIcons));
    pictures->SetOnChanged([this] { Refresh(); });
    // The list takes its row height from the image list's first picture when it first measures a
    // row: without one, rows keep the text's height and taller pictures overlap.
    pictures->GetImageIndex(0, 0);
    SetImageList(&pictures->GetImageList(), wxIMAGE_LIST_SMALL);
    m_Pictures = std::move(pictures);
}

void CCellListView::SetLargeIcons(bool large) {
    if (large == m_LargeIcons)
        return;
    m_LargeIcons = large;
    MakePictures();
    Refresh();
}

void CCellListView::InitialUpdate() {
    m_InitialUpdateDone = true;
    SyncColumns();
    ShowNode(m_Document.GetRootNode());
}

void CCellListView::SyncColumns() {
    int layout = m_Model->GetLayout();
    bool status = m_Model->IsStatusLayout();
    if (layout == kListLayoutNone)
        layout = kListLayoutObjects;  // the one column before anything is listed
    if (layout == m_ShownLayout && status == m_ShownStatus && GetColumnCount() > 0) {
        FitColumns();
        return;
    }
    const int client = GetClientSize().x;
    DeleteAllColumns();
    const std::vector<CellListColumn> columns = CellListColumns(layout, status);
    for (std::size_t i = 0; i < columns.size(); ++i)
        AppendColumn(ToWx(columns[i].caption), columns[i].rightAligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                     CellListColumnWidth(layout, i, client));
    m_ShownLayout = layout;
    m_ShownStatus = status;
    m_ContentWidths = ListColumnContentWidths(*this);
    FitColumns();
}

void CCellListView::FitColumns() {
    if (m_ShownLayout == kListLayoutNone)
        return;
    // A size event comes with every step of a sash drag: the texts were measured as they came.
    const int client = GetClientSize().x;
    for (std::size_t i = 0; i < m_ContentWidths.size() && static_cast<int>(i) < GetColumnCount(); ++i)
        if (const int width = CellListColumnWidth(m_ShownLayout, i, client, m_ContentWidths[i]);
            width != GetColumnWidth(static_cast<int>(i)))
            SetColumnWidth(static_cast<int>(i), width);
}

void CCellListView::SyncRows() {
    m_Quiet = true;
    // A new row set: no selection or focus of the old one stays.
    DeleteAllItems();
    SetItemCount(static_cast<long>(m_Model->GetRowCount()));
    m_Quiet = false;
    // Columns the user never sized start wide enough for the rows' texts.
    m_ContentWidths = ListColumnContentWidths(*this);
    FitColumns();
    Refresh();
}

void CCellListView::ShowNode(CCellNodeBase* node) {
    if (node == nullptr || !node->IsAccessible())
        return;
    Freeze();
    // The old rows go from the window first: their temporary nodes go with the model's clear.
    m_Quiet = true;
    SetItemCount(0);
    m_Quiet = false;
    m_Model->ShowNode(node);
    SyncColumns();
    SyncRows();
    // A row whose node stayed selected (its entry listed again) stays selected.
    if (const long row = m_Model->FindRow(m_Document.GetSelectedNode()); row >= 0)
        FocusRow(row);
    Thaw();
}

wxString CCellListView::OnGetItemText(long item, long column) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_Model->GetRowCount())
        return {};
    const CellListRow& row = m_Model->Rows()[static_cast<std::size_t>(item)];
    if (column == 0)
        return NameToWx(row.text);
    if (column >= 1 && column <= 5)
        return ToWx(row.columns[static_cast<std::size_t>(column - 1)]);
    return {};
}

int CCellListView::OnGetItemImage(long item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_Model->GetRowCount())
        return -1;
    const CellListRow& row = m_Model->Rows()[static_cast<std::size_t>(item)];
    return m_Pictures->GetImageIndex(row.image, row.overlay);
}

wxListItemAttr* CCellListView::OnGetItemAttr(long item) const {
    if (item < 0 || item != m_DropHighlight)
        return nullptr;
    m_DropAttr.SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_DropAttr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    return &m_DropAttr;
}

long CCellListView::GetFocusedRow() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }

CCellNodeBase* CCellListView::GetFocusedNode() const {
    const long row = GetFocusedRow();
    return row >= 0 ? m_Model->GetRowNode(static_cast<std::size_t>(row)) : nullptr;
}

void CCellListView::FocusRow(long row) {
    if (row < 0 || row >= GetItemCount())
        return;
    m_Quiet = true;
    EnsureVisible(row);
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_Quiet = false;
}

long CCellListView::RowAtPoint(const wxPoint& point) const {
    int flags = 0;
    const long row = HitTest(point, flags);
    return (flags & wxLIST_HITTEST_ONITEM) != 0 ? row : -1;
}

// ---- Drag and drop ----------------------------------------------------------------------------------------

int CCellListView::HitRow(const wxPoint& point, bool* below) const {
    *below = false;
    const long row = RowAtPoint(point);
    wxRect rect;
    if (row < 0 || !GetItemRect(row, rect))
        return -1;
    // The item rectangle counts from the header's top, the point from the rows' window: half a row
    // further down is another row exactly when the point lies in the lower half.
    *below = RowAtPoint(point + wxPoint(0, (rect.height + 1) / 2)) != row;
    return static_cast<int>(row);
}

wxWindow& CCellListView::GetRowsWindow() {
    // The generic control draws its rows in a child below the header; hit tests and drops use that
    // child's coordinates.
    wxWindow* rows = this;
    for (wxWindow* child : GetChildren()) {
        if (child->GetClassInfo()->GetClassName() == wxString("wxListMainWindow"))
            return *child;
        if (rows == this || child->GetSize().y > rows->GetSize().y)
            rows = child;
    }
    return *rows;
}

CCellNodeBase* CCellListView::GetRowNode(int row) const {
    return row >= 0 ? m_Model->GetRowNode(static_cast<std::size_t>(row)) : nullptr;
}

void CCellListView::SetDropHighlight(int row) {
    if (row == m_DropHighlight)
        return;
    const int previous = m_DropHighlight;
    m_DropHighlight = row >= 0 && row < GetItemCount() ? row : -1;
    // Both rows are drawn again: OnGetItemAttr colours the drop place.
    for (int changed : {previous, m_DropHighlight})
        if (changed >= 0 && changed < GetItemCount()) {
            SetItemState(changed, changed == m_DropHighlight ? wxLIST_STATE_DROPHILITED : 0, wxLIST_STATE_DROPHILITED);
            RefreshItem(changed);
        }
}

void CCellListView::InsertDroppedRow(int, CCellNodeBase* node) {
    // The node is in the tree now: the model lists the shown node again, which gives the new row
    // its name, picture, path and missing-file mark or schedule columns as any other row.
    ShowNode(m_Model->GetShownNode());
    if (const long row = m_Model->FindRow(node); row >= 0)
        FocusRow(row);
}

void CCellListView::DeleteRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_Model->GetRowCount())
        return;
    SetDropHighlight(-1);
    // The moved node has left the tree: listing the node again drops exactly its row, even when a
    // sorted listing put a drop into this list elsewhere than the drag's index arithmetic expects.
    // A folder listed from disk or a server is not listed again for that: its row goes by index.
    if (CCellNodeBase* shown = m_Model->GetShownNode(); shown != nullptr && !shown->IsDynamic()) {
        ShowNode(shown);
        return;
    }
    m_Model->RemoveRow(row);
    SyncRows();
}

void CCellListView::ScrollLines(int dx, int dy) {
    wxRect rect;
    const int line = GetItemCount() > 0 && GetItemRect(GetTopItem(), rect) ? rect.height : GetCharHeight();
    ScrollList(dx * GetCharWidth(), dy * line);
}

void CCellListView::OnBeginDrag(wxListEvent& event) {
    if (m_LabelEditing || event.GetIndex() < 0)
        return;
    const long row = event.GetIndex();
    // The drag shows the row's picture and name, as a tree's drag shows its item.
    m_DragDrop->DragRow(
        *this, static_cast<int>(row),
        MakeWindowDragImage(*this, GetImageList(wxIMAGE_LIST_SMALL), OnGetItemImage(row), OnGetItemText(row, 0)));
}

// ---- Hints ------------------------------------------------------------------------------------------------

void CCellListView::OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) {
    const CCellHint* cellHint = hint != nullptr ? hint->GetHint() : nullptr;
    if (cellHint == nullptr) {
        ShowNode(m_Document.GetSelectedNode());
        return;
    }
    CCellNodeBase* node = cellHint->GetNode();
    switch (ListActionForHint(cellHint->m_Type)) {
    case ListHintAction::ShowSelection: ShowNode(m_Document.GetSelectedNode()); break;
    case ListHintAction::RenameRow:
        if (const long row = m_Model->FindRow(node); row >= 0) {
            m_Model->RenameRow(row);
            RefreshItem(row);
        }
        break;
    case ListHintAction::RefreshScheduleRow:
        if (dynamic_cast<CScheduleFileNode*>(node) != nullptr)
            if (const long row = m_Model->FindRow(node); row >= 0) {
                m_Model->RefreshScheduleRow(row);
                RefreshItem(row);
            }
        break;
    case ListHintAction::ShowNode: ShowNode(node); break;
    case ListHintAction::ShowAgainIfShown:
        if (node != nullptr && node == m_Model->GetShownNode())
            ShowNode(node);
        break;
    case ListHintAction::SelectRow:
        if (node == nullptr)
            break;
        if (const long row = m_Model->FindRow(node); row >= 0)
            FocusRow(row);
        else if (dynamic_cast<CCellChildNodeBase*>(node) != nullptr && node->GetParent() != nullptr)
            ShowNode(node->GetParent());
        else
            ShowNode(node);
        break;
    case ListHintAction::DeleteRow:
        if (const long row = m_Model->FindRow(node); row >= 0) {
            m_Model->RemoveRow(row);
            SyncRows();
        }
        break;
    case ListHintAction::Nothing: break;
    }
}

void CCellListView::OnMenuCommand(uint32_t commandId) {
    if (commandId == cell_doc_commands::kLargeIcons || commandId == cell_doc_commands::kSmallIcons)
        SetLargeIcons(commandId == cell_doc_commands::kLargeIcons);
}

// ---- Commands ---------------------------------------------------------------------------------------------

void CCellListView::RegisterCommands() {
    for (uint32_t id : CellListCommandIds()) {
        if (id == list_cmd::kSendThisFile) {
            m_Commands.AddDisabled({id});
            continue;
        }
        m_Commands.Add(
            id, [this, id] { DoCommand(id); }, [this, id] { return IsCellListCommandEnabled(id, GetFocusedNode()); });
    }
}

bool CCellListView::DoCommand(uint32_t id) {
    using namespace list_cmd;
    switch (id) {
    case kOpen:
    case kEditor:
    case kViewer:
    case kVirtualCnc: OpenFocusedFile(id); return true;
    case kFind: FindRow(); return true;
    case kRename:
    case kRenameAlt: RenameFocused(); return true;
    case kUpdate: UpdateFocusedFile(); return true;
    case kDelete:
    case kDeleteAlt:
        if (!m_LabelEditing)
            DeleteFocused();
        return true;
    case kHold:
    case kRelease: HoldOrRelease(id == kHold); return true;
    case kProperties:
    case kPropertiesAlt: ShowFocusedProperties(); return true;
    default: return false;
    }
}

void CCellListView::OpenFocusedFile(uint32_t id) {
    CCellNodeBase* node = GetFocusedNode();
    auto* file = dynamic_cast<CFileNode*>(node);
    if (file == nullptr)
        return;
    // Everything the opening needs is copied now: a zip entry's password box, and showing the row
    // in its parent, may list the parent again, which deletes a temporary row node.
    const NodeHandle handle = NodeHandle::Of(node);
    std::optional<std::string> machine;
    if (const CCellNodeBase* owner = node->GetAncestorOfType(CELLNODE_MACHINE))
        machine = owner->GetName();
    CellFileList paths;
    file->GetSendPaths(&paths);
    file = nullptr;
    node = handle.Resolve();
    if (paths.empty())
        return;
    const std::string path = paths.front();
    if (node != nullptr)
        m_Document.UpdateNode(node, HINT_SELECT_CHILD_ITEM, nullptr);
    node = nullptr;
    switch (id) {
    case list_cmd::kEditor: CApplicationPaths::OpenInEditor(path); break;
    case list_cmd::kViewer: CApplicationPaths::OpenInFileViewer(path); break;
    case list_cmd::kVirtualCnc: CApplicationPaths::StartVirtualCnc(path, machine); break;
    default: ShellOpenFile(path); break;
    }
}

void CCellListView::ActivateFocusedRow() {
    CCellNodeBase* node = GetFocusedNode();
    if (node == nullptr)
        return;
    if (dynamic_cast<CFileNode*>(node) != nullptr)
        OpenFocusedFile(list_cmd::kOpen);
    else if (dynamic_cast<CCellParentNodeBase*>(node) != nullptr)
        m_Document.UpdateNode(node, HINT_SELECT_NODE, this);
}

void CCellListView::FindRow() {
    CFindJobFile dialog(this);
    if (dialog.ShowModal() != wxID_OK || dialog.m_strName.empty())
        return;
    const long row = m_Model->FindRowByText(dialog.m_strName);
    if (row < 0)
        return;
    FocusRow(row);
    if (CCellNodeBase* node = m_Model->GetRowNode(static_cast<std::size_t>(row)))
        m_Document.UpdateNode(node, HINT_SELECT_CHILD_ITEM, this);
}

void CCellListView::RenameFocused() {
    const long row = GetFocusedRow();
    const CCellNodeBase* node = GetFocusedNode();
    if (row < 0 || node == nullptr || !node->CanRename())
        return;
    m_RenameRequested = true;
    EditLabel(row);
    m_RenameRequested = false;
}

void CCellListView::UpdateFocusedFile() {
    auto* file = dynamic_cast<CFileNode*>(GetFocusedNode());
    if (file == nullptr)
        return;
    FileDialogOptions options;
    options.fileName = file->GetPath();
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    // Found again after the box: its row may have been listed anew meanwhile.
    const NodeHandle handle = NodeHandle::Of(file);
    if (dialog->DoModal() != IDOK || (file = handle.ResolveAs<CFileNode>()) == nullptr)
        return;
    const std::string path = dialog->GetPathName();
    file->SetPath(path);
    const long row = m_Model->FindRow(file);
    m_Model->MarkMissingFile(row, path);
    if (row >= 0)
        RefreshItem(row);
    m_Document.UpdateNode(file, HINT_MODIFIED, this);
}

void CCellListView::DeleteFocused() {
    CCellNodeBase* node = GetFocusedNode();
    if (node == nullptr || !IsCellListCommandEnabled(list_cmd::kDelete, node))
        return;
    // Found again after the question: its row may have been listed anew meanwhile.
    const NodeHandle asked = NodeHandle::Of(node);
    if (theGlobal.MessageBoxByText(DeleteQuestion(*node), MB_YESNO) != IDYES || (node = asked.Resolve()) == nullptr)
        return;
    if (m_Model->IsTempNode(node)) {
        // A row of a listing: the list gives it up and it goes with its row.
        const std::unique_ptr<CCellNodeBase> released = m_Model->ReleaseTempNode(node);
        m_Model->RemoveRow(m_Model->FindRow(node));
        SyncRows();
        return;
    }
    const NodeHandle handle = NodeHandle::Of(node);
    if (m_Document.DeleteNode(node, this, CCellDoc::RefusalNotice::kTellUser) != CCellDoc::RemoveResult::kRemoved)
        return;
    for (std::size_t i = 0; i < m_Model->GetRowCount(); ++i)
        if (m_Model->Rows()[i].node == handle) {
            m_Model->RemoveRow(static_cast<long>(i));
            break;
        }
    SyncRows();
}

void CCellListView::HoldOrRelease(bool hold) {
    auto* scheduled = dynamic_cast<CScheduleFileNode*>(GetFocusedNode());
    if (scheduled == nullptr || !IsCellListCommandEnabled(hold ? list_cmd::kHold : list_cmd::kRelease, scheduled))
        return;
    scheduled->SetStatus(hold ? 2 : 3);
    const long row = m_Model->FindRow(scheduled);
    m_Model->RefreshScheduleRow(row);
    if (row >= 0)
        RefreshItem(row);
    m_Document.UpdateNode(scheduled, HINT_MODIFIED, this);
}

void CCellListView::ShowFocusedProperties() {
    CCellNodeBase* node = GetFocusedNode();
    if (node == nullptr || !IsCellListCommandEnabled(list_cmd::kProperties, node))
        return;
    const NodeHandle handle = NodeHandle::Of(node);
    // Its row, its tree item and the information pane show a name the sheet changed.
    const bool finished = ShowNodePropertiesFromPane(m_Document, node);
    node = handle.Resolve();
    if (node == nullptr)
        return;  // the node went while the sheet was open
    // A cancelled sheet changed nothing the document stores (a name its page wrote anyway was
    // told above): the document stays unchanged, as after the tree's Properties.
    if (!finished)
        return;
    CCellNodeBase* updated = node;
    if (dynamic_cast<CLiveFileNode*>(node) == nullptr && dynamic_cast<CCellChildNodeBase*>(node) != nullptr &&
        node->GetParent() != nullptr)
        updated = node->GetParent();
    // A schedule file's row shows the command, copies and status its sheet set; the hint for its
    // schedule alone leaves the row as it was.
    if (updated != node)
        m_Document.UpdateNode(node, HINT_MODIFIED, nullptr);
    m_Document.UpdateNode(updated, HINT_MODIFIED, nullptr);
}

std::unique_ptr<wxMenu> CCellListView::CreateContextMenu() {
    CCellNodeBase* node = GetFocusedNode();
    if (node == nullptr)
        return nullptr;
    auto items = BuildNodeContextMenu(*node);
    if (!items)
        return nullptr;
    // A Task chosen from the menu sends this file.
    if (node->GetAncestorOfType(CELLNODE_MACHINE) != nullptr)
        m_Document.SetListContextNode(node);
    ApplyMenuPermissions(&*items);
    auto menu = std::make_unique<wxMenu>();
    std::vector<uint32_t> greyed;
    AppendNodeContextItems(*menu, *items, greyed);
    if (menu->GetMenuItemCount() == 0)
        return nullptr;
    return menu;
}

void CCellListView::ShowContextMenu(const wxPoint& pos) {
    std::unique_ptr<wxMenu> menu = CreateContextMenu();
    if (menu != nullptr)
        PopupMenu(menu.get(), pos);
    // A Task chosen from the menu has run by now; one chosen later must not send this row's file.
    m_Document.SetListContextNode(nullptr);
}

void CCellListView::SortByColumn(int column) {
    if (m_Model->SortByColumn(column))
        SyncRows();
}

void CCellListView::SaveColumnWidths() {
    Refresh();
    SaveCellListColumnWidths(m_ShownLayout, m_HeaderCtrl.GetWidths());
}

// ---- Events -------------------------------------------------------------------------------------------------

void CCellListView::OnItemFocused(wxListEvent& event) {
    event.Skip();
    // A negative index is the focus leaving the rows (they are going): nothing is chosen.
    if (m_Quiet || event.GetIndex() < 0)
        return;
    CCellNodeBase* node = m_Model->GetRowNode(static_cast<std::size_t>(event.GetIndex()));
    m_WaitingTimer.Stop();
    m_WaitingRow = {};
    if (node == nullptr)
        return;
    // Showing a zip entry may ask for its password in a modal box, which would take the second
    // half of a double-click: a clicked entry waits out the double-click time, and a double-click
    // shows it first and then opens it.
    if (m_Pressing && node->GetNodeType() == CELLNODE_ZIPFILE) {
        const int wait = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC, this);
        m_WaitingRow = NodeHandle::Of(node);
        m_WaitingTimer.StartOnce(wait > 0 ? wait : 500);
        return;
    }
    m_Document.UpdateNode(node, HINT_SELECT_CHILD_ITEM, this);
}

void CCellListView::ShowWaitingRow() {
    m_WaitingTimer.Stop();
    CCellNodeBase* node = m_WaitingRow.Resolve();
    m_WaitingRow = {};
    if (node != nullptr)
        m_Document.UpdateNode(node, HINT_SELECT_CHILD_ITEM, this);
}

void CCellListView::OnItemActivated(wxListEvent&) {
    ShowWaitingRow();
    ActivateFocusedRow();
}

void CCellListView::OnItemRightClick(wxListEvent& event) {
    if (event.GetIndex() >= 0 && event.GetIndex() != GetFocusedRow())
        SetItemState(event.GetIndex(), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ShowContextMenu(event.GetPoint());
}

void CCellListView::OnBeginLabelEdit(wxListEvent& event) {
    const CCellNodeBase* node = m_Model->GetRowNode(static_cast<std::size_t>(std::max(0L, event.GetIndex())));
    if (!m_RenameRequested || !CanEditNodeLabel(node)) {
        event.Veto();
        return;
    }
    m_LabelEditing = true;
}

void CCellListView::OnEndLabelEdit(wxListEvent& event) {
    m_LabelEditing = false;
    // The model holds the text: the control's own copy is never written.
    event.Veto();
    CCellNodeBase* node = m_Model->GetRowNode(static_cast<std::size_t>(std::max(0L, event.GetIndex())));
    if (event.IsEditCancelled() || node == nullptr || !RenameNode(m_Document, *node, ToUtf8(event.GetLabel()), this))
        return;
    m_Model->RenameRow(event.GetIndex());
    RefreshItem(event.GetIndex());
}

void CCellListView::OnColumnClick(wxListEvent& event) { SortByColumn(event.GetColumn()); }

void CCellListView::OnColumnEndDrag(wxListEvent& event) {
    event.Skip();
    // The header sets the new width after the event.
    CallAfter([this] { SaveColumnWidths(); });
}

void CCellListView::OnKeyDown(wxKeyEvent& event) {
    if (m_LabelEditing) {
        event.Skip();
        return;
    }
    // Del and F2 are the Edit menu's Delete and Rename: they act on the pane last clicked, which
    // may be the tree when the focus stayed here (no window manager moves it).
    if (!SendDeleteRenameKey(*this, event.GetKeyCode(), list_cmd::kDeleteAlt, list_cmd::kRenameAlt))
        event.Skip();
}
